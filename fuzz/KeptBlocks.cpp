// Linked into the fuzz targets that decode. The decoder allocates its 3 MiB window on every call; the
// allocator maps such a block afresh each time and unmaps it on release (AddressSanitizer also poisons
// all of it), which would cost more than most decodes. So operator new[] and delete[] keep released
// large blocks and hand them out again: the decoder makes the same allocations as ever, and the
// sanitizer still guards each block's ends.

#include <cstdlib>
#include <new>

namespace {

struct KeptBlock {
    void* block = nullptr;
    size_t size = 0;
    bool inUse = false;
};

constexpr size_t kKeptFrom = size_t{1} << 20;
// Fixed slots: the cache itself must not allocate. A decode holds one large block at a time.
KeptBlock gKept[4];

void* NewArray(size_t size)
{
    if (size >= kKeptFrom) {
        for (KeptBlock& kept : gKept) {
            if (kept.block && !kept.inUse && kept.size == size) {
                kept.inUse = true;
                return kept.block;
            }
        }
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    if (size >= kKeptFrom) {
        for (KeptBlock& kept : gKept) {
            if (!kept.block) {
                kept = {block, size, true};
                break;
            }
        }
    }
    return block;
}

void DeleteArray(void* block) noexcept
{
    for (KeptBlock& kept : gKept) {
        if (block && kept.block == block) {
            kept.inUse = false;
            return;
        }
    }
    std::free(block);
}

} // namespace

void* operator new[](size_t size)
{
    return NewArray(size);
}

void operator delete[](void* block) noexcept
{
    DeleteArray(block);
}

void operator delete[](void* block, size_t) noexcept
{
    DeleteArray(block);
}
