// Buffers for large pieces of work, on each system (where they lie is the Linux backend's own test).

#include "LargeBuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>

namespace {

constexpr size_t LargePage = size_t{2} << 20;

// Both ends of a buffer are there to be written, on either side of the large page's size; a size
// that cannot be had is refused as new refuses it.
TEST(LargeBuffer, HoldsItsSizeOrRefuses)
{
    for (size_t size : {size_t{2}, LargePage - 1, LargePage, LargePage + 1, size_t{0x500003}}) {
        const LargeBuffer buffer(size);
        buffer.Data()[0] = 1;
        buffer.Data()[size - 1] = 2;
        EXPECT_EQ(buffer.Data()[0] + buffer.Data()[size - 1], 3) << size;
    }
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer ends the process on an allocation it cannot make instead of raising.
    for (size_t size : {std::numeric_limits<size_t>::max() / 2, std::numeric_limits<size_t>::max() - 1})
        EXPECT_THROW(LargeBuffer{size}, std::bad_alloc) << size;
#endif
}

} // namespace
