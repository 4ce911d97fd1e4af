#pragma once
// The decoder benchmarks' destination.

#include "Stream.h"

#include <cstring>
#include <stdexcept>
#include <vector>

// A destination that copies into a buffer sized in advance, as LZ4 writes into its output buffer.
class SinkStream : public TStream {
public:
    explicit SinkStream(std::vector<uint8_t>& buffer)
        : buffer_(buffer)
    {
    }

    int32_t Read(void*, int32_t) override { return 0; }

    int32_t Write(const void* data, int32_t count) override
    {
        if (position_ + static_cast<size_t>(count) > buffer_.size())
            throw std::runtime_error("output larger than expected");
        std::memcpy(buffer_.data() + position_, data, static_cast<size_t>(count));
        position_ += static_cast<size_t>(count);
        return count;
    }

private:
    std::vector<uint8_t>& buffer_;
    size_t position_ = 0;
};
