// The Linux backend's buffers for large pieces of work: from 2 MiB on, where the kernel can back them
// with its large pages.

#include "LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The kernel backs only aligned 2 MiB ranges with large pages: a buffer that could use them starts on
// one (new[] gives 16-byte alignment). Under AddressSanitizer every buffer comes from new[].
TEST(LargeBuffer, StartsOnALargePageFromItsSizeOn)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "every buffer comes from new[] under AddressSanitizer";
#endif
    constexpr size_t LargePage = size_t{2} << 20;
    for (size_t size : {LargePage, LargePage + 1, size_t{0x500003}}) {
        const LargeBuffer buffer(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % LargePage, 0u) << size;
    }
}

} // namespace
