#include "PayloadCheck.h"

#include "PayloadFormat.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

// Passes reads on and keeps a copy of the first bytes read: the header that the decoder takes.
class HeaderTap : public TStream {
public:
    explicit HeaderTap(TStream& source)
        : source_(source)
    {
    }

    int32_t Read(void* buffer, int32_t count) override
    {
        const int32_t got = source_.Read(buffer, count);
        const size_t room = payload::kHeaderSize - taken_;
        const size_t copied = got > 0 ? std::min(room, static_cast<size_t>(got)) : 0;
        std::memcpy(header_ + taken_, buffer, copied);
        taken_ += copied;
        return got;
    }

    int32_t Write(const void*, int32_t) override { return 0; }

    // The header, once the decoder has read it whole.
    const uint8_t* Header() const { return taken_ == payload::kHeaderSize ? header_ : nullptr; }

private:
    TStream& source_;
    uint8_t header_[payload::kHeaderSize] = {};
    size_t taken_ = 0;
};

// Passes writes on and sums the bytes the destination took, as they go by: nothing is read twice.
class SummingStream : public TStream {
public:
    explicit SummingStream(TStream& destination)
        : destination_(destination)
    {
    }

    int32_t Read(void*, int32_t) override { return 0; }

    int32_t Write(const void* buffer, int32_t count) override
    {
        const int32_t stored = destination_.Write(buffer, count);
        if (stored > 0)
            sum_ = crc32(sum_, static_cast<const Bytef*>(buffer), static_cast<uInt>(stored));
        return stored;
    }

    uint32_t Sum() const { return static_cast<uint32_t>(sum_); }

private:
    TStream& destination_;
    uLong sum_ = crc32(0, nullptr, 0);
};

} // namespace

EPayloadSumError::EPayloadSumError(uint32_t carried, uint32_t computed)
    : Carried(carried)
    , Computed(computed)
{
}

uint32_t Crc32(std::span<const uint8_t> bytes)
{
    uLong sum = crc32(0, nullptr, 0);
    // zlib takes at most 4 GiB less one byte a call.
    constexpr size_t kStep = size_t{1} << 30;
    for (size_t at = 0; at < bytes.size(); at += kStep) {
        const size_t n = std::min(kStep, bytes.size() - at);
        sum = crc32(sum, bytes.data() + at, static_cast<uInt>(n));
    }
    return static_cast<uint32_t>(sum);
}

void DecodeCheckedPayload(TStream& source, TStream& destination)
{
    HeaderTap tappedSource(source);
    SummingStream summedDestination(destination);
    DecodePayload(tappedSource, summedDestination);
    const uint8_t* header = tappedSource.Header();
    if (header && payload::IsSummed(header)) {
        const auto carried = static_cast<uint32_t>(payload::GetInt32(header + payload::kSumOffset));
        if (carried != summedDestination.Sum())
            throw EPayloadSumError(carried, summedDestination.Sum());
    }
}
