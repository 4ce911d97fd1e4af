#pragma once
// Test helper: a token writer that makes payloads by hand. Format: doc/payload_format.md.

#include "PayloadFormat.h"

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
        if (bytes.size() < payload::kRunMinLength || bytes.size() > payload::kRunMaxLength)
            throw std::invalid_argument("run length");
        Token(true);
        stream_.push_back(static_cast<uint8_t>((bytes.size() - payload::kRunMinLength) << 2 | payload::kRunTag));
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
        produced_ += static_cast<int64_t>(bytes.size());
        return *this;
    }

    // A match in the shortest form that can carry it.
    PayloadBuilder& Match(int32_t distance, int32_t length)
    {
        using namespace payload;
        const int32_t d = distance - 1;
        if (distance <= kShortMaxDistance && length >= kShortMinLength && length <= kShortMaxLength)
            return Coded({static_cast<uint8_t>(d << 2 | (length - kShortMinLength))}, length);
        if (distance <= kMediumMaxDistance && length >= kMediumMinLength && length <= kMediumMaxLength)
            return Coded({static_cast<uint8_t>(kMediumTag | d >> 4),
                          static_cast<uint8_t>((d & 0x0F) << 4 | (length - kMediumMinLength))},
                         length);
        int32_t h = length == kLongLength4096 ? kLongCode4096
                    : length == kLongLength1024 ? kLongCode1024
                                                : length - kLongMinLength;
        if (distance > kLongMaxDistance || h < 0 || h > 0xFF || LongLength(static_cast<uint32_t>(h)) != length)
            throw std::invalid_argument("match form");
        return Coded({static_cast<uint8_t>(kLongTag | d >> 8), static_cast<uint8_t>(d & 0xFF), static_cast<uint8_t>(h)},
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
        std::vector<uint8_t> header(payload::kHeaderSize, 0xA5);
        payload::PutInt32(header.data() + payload::kPackedSizeOffset, packedSize);
        payload::PutInt32(header.data() + payload::kUnpackedSizeOffset, unpackedSize);
        return header;
    }

private:
    void Token(bool coded) { groups_.BeginToken(stream_, coded); }

    std::vector<uint8_t> stream_;
    payload::FlagGroups groups_;
    int64_t produced_ = 0;
};
