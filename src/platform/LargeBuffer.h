#pragma once
// Memory for one large buffer, such as a payload's whole packed stream, released with its owner. Its
// contents start undefined. Fresh memory costs a page fault at each page's first touch; where the
// system offers large pages, a large buffer is backed by them, which takes a few hundred times fewer
// faults. Memory that cannot be had raises std::bad_alloc, as new does.

#include <cstddef>
#include <cstdint>

class LargeBuffer {
public:
    explicit LargeBuffer(size_t size);
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* Data() const { return data_; }

private:
    uint8_t* data_;
    // The size asked for: from it the Linux backend knows whether it mapped the memory and how much to
    // unmap (the Windows backend frees with delete[], which needs no size).
    size_t size_;
};
