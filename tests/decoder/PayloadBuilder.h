#pragma once
// Test helper: a token writer that makes payloads by hand. Format: doc/payload_format.md.

#include <cstdint>
#include <stdexcept>
#include <vector>

// Builds a packed stream token by token, opening a new flag byte before every ninth token (so after
// a last group of exactly eight tokens no flag byte follows), and keeps count of the bytes the tokens
// produce.
class PayloadBuilder {
public:
    PayloadBuilder& Literal(uint8_t byte)
    {
        Token(false);
        stream_.push_back(byte);
        produced_ += 1;
        return *this;
    }

    // A run of 9 to 40 literal bytes.
    PayloadBuilder& Run(const std::vector<uint8_t>& bytes)
    {
        if (bytes.size() < 9 || bytes.size() > 40)
            throw std::invalid_argument("run length");
        Token(true);
        stream_.push_back(static_cast<uint8_t>((bytes.size() - 9) << 2 | 0x03));
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
        produced_ += static_cast<int64_t>(bytes.size());
        return *this;
    }

    // A match in the shortest form that can carry it.
    PayloadBuilder& Match(int32_t distance, int32_t length)
    {
        const int32_t d = distance - 1;
        if (d < 32 && length >= 2 && length <= 4)
            return Coded({static_cast<uint8_t>(d << 2 | (length - 2))}, length);
        if (d < 1024 && length >= 3 && length <= 18)
            return Coded({static_cast<uint8_t>(0x80 | d >> 4), static_cast<uint8_t>((d & 0x0F) << 4 | (length - 3))},
                         length);
        int32_t h = length == 0x1000 ? 0xFF : length == 0x400 ? 0xFE : length - 3;
        if (d >= 0x4000 || h < 0 || h > 0xFF || (h >= 0xFE && length < 0x400))
            throw std::invalid_argument("match form");
        return Coded({static_cast<uint8_t>(0xC0 | d >> 8), static_cast<uint8_t>(d & 0xFF), static_cast<uint8_t>(h)},
                     length);
    }

    // A coded token given by its raw bytes; `produces` is what it adds to the output.
    PayloadBuilder& Coded(const std::vector<uint8_t>& bytes, int64_t produces)
    {
        Token(true);
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
        produced_ += produces;
        return *this;
    }

    int64_t Produced() const { return produced_; }
    const std::vector<uint8_t>& Stream() const { return stream_; }

    // Header plus stream, with the packed size of the stream and the given unpacked size.
    std::vector<uint8_t> Payload(int32_t unpackedSize) const
    {
        std::vector<uint8_t> payload = Header(static_cast<int32_t>(stream_.size()), unpackedSize);
        payload.insert(payload.end(), stream_.begin(), stream_.end());
        return payload;
    }

    std::vector<uint8_t> Payload() const { return Payload(static_cast<int32_t>(produced_)); }

    // The first four bytes and the reserved field hold junk: the decoder must not look at them.
    static std::vector<uint8_t> Header(int32_t packedSize, int32_t unpackedSize)
    {
        std::vector<uint8_t> header(16, 0xA5);
        Put32(header.data() + 4, packedSize);
        Put32(header.data() + 8, unpackedSize);
        return header;
    }

private:
    void Token(bool coded)
    {
        if (tokens_ % 8 == 0) {
            flagPos_ = stream_.size();
            stream_.push_back(0);
        }
        if (coded)
            stream_[flagPos_] |= static_cast<uint8_t>(0x80 >> (tokens_ % 8));
        ++tokens_;
    }

    static void Put32(uint8_t* p, int32_t value)
    {
        const auto v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<uint8_t> stream_;
    size_t flagPos_ = 0;
    int64_t tokens_ = 0;
    int64_t produced_ = 0;
};
