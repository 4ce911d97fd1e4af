#include "LargeBuffer.h"

#include <new>
#include <sys/mman.h>

namespace {

// The kernel backs only whole, aligned 2 MiB ranges with its transparent large pages. A smaller
// buffer could not use one and comes from new[].
constexpr size_t kLargePage = size_t{2} << 20;

#ifdef __SANITIZE_ADDRESS__
// Under AddressSanitizer every buffer comes from new[], whose ends the sanitizer guards; the rest of
// a mapped large page would let a read past the end go unseen.
constexpr bool kMapLargeBuffers = false;
#else
constexpr bool kMapLargeBuffers = true;
#endif

bool Mapped(size_t size)
{
    return kMapLargeBuffers && size >= kLargePage;
}

// What a mapped buffer takes: whole large pages.
size_t MappedSize(size_t size)
{
    return (size + kLargePage - 1) & ~(kLargePage - 1);
}

} // namespace

LargeBuffer::LargeBuffer(size_t size)
    : size_(size)
{
    if (!Mapped(size)) {
        data_ = new uint8_t[size];
        return;
    }
    if (size > SIZE_MAX - 2 * kLargePage)
        throw std::bad_alloc();
    const size_t rounded = MappedSize(size);
    // A large page's worth more is mapped so that an aligned range can be cut out of it; the rest is
    // given back at once. Nothing is touched here: the pages come as the buffer is first written.
    const size_t extra = rounded + kLargePage;
    void* mapping = mmap(nullptr, extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    auto* const start = static_cast<uint8_t*>(mapping);
    auto* const aligned = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1));
    if (aligned > start)
        munmap(start, static_cast<size_t>(aligned - start));
    const uint8_t* const end = start + extra;
    if (aligned + rounded < end)
        munmap(aligned + rounded, static_cast<size_t>(end - (aligned + rounded)));
    // Only advice: where the system has no large pages to give (or gives them to nobody), the buffer
    // works the same on small ones.
    madvise(aligned, rounded, MADV_HUGEPAGE);
    data_ = aligned;
}

LargeBuffer::~LargeBuffer()
{
    if (Mapped(size_))
        munmap(data_, MappedSize(size_));
    else
        delete[] data_;
}
