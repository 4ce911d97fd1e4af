#include "PayloadCheck.h"

#include "PayloadFormat.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

// Passes reads on and keeps a copy of the first bytes read: the header that the decoder takes. A payload
// that must claim its sum is refused as soon as its header is whole without the mark: the decoder reads
// the header before it writes anything.
class HeaderTap : public TStream {
public:
    HeaderTap(TStream& source, bool sumRequired)
        : source_(source)
        , sumRequired_(sumRequired)
    {
    }

    int32_t Read(void* buffer, int32_t count) override
    {
        const int32_t got = source_.Read(buffer, count);
        const size_t room = payload::kHeaderSize - taken_;
        const size_t copied = got > 0 ? std::min(room, static_cast<size_t>(got)) : 0;
        std::memcpy(header_ + taken_, buffer, copied);
        taken_ += copied;
        if (sumRequired_ && copied > 0 && Header() && !payload::IsSummed(header_))
            throw EPayloadError();
        return got;
    }

    int32_t Write(const void*, int32_t) override { return 0; }

    // The header, once the decoder has read it whole.
    const uint8_t* Header() const { return taken_ == payload::kHeaderSize ? header_ : nullptr; }

private:
    TStream& source_;
    const bool sumRequired_;
    uint8_t header_[payload::kHeaderSize] = {};
    size_t taken_ = 0;
};

// DecodePayload with the sum of the bytes that destination took, added up as they go by (nothing is
// read twice) and compared at the end when the payload claims one.
void DecodeSummingAlong(TStream& source, TStream& destination, bool sumRequired)
{
    HeaderTap tappedSource(source, sumRequired);
    uLong sum = crc32(0, nullptr, 0);
    TWriteOnlyStream summedDestination([&](const void* buffer, int32_t count) {
        const int32_t stored = destination.Write(buffer, count);
        if (stored > 0)
            sum = crc32(sum, static_cast<const Bytef*>(buffer), static_cast<uInt>(stored));
        return stored;
    });
    DecodePayload(tappedSource, summedDestination);
    const uint8_t* header = tappedSource.Header();
    if (header && payload::IsSummed(header)) {
        const auto carried = static_cast<uint32_t>(payload::GetInt32(header + payload::kSumOffset));
        const auto computed = static_cast<uint32_t>(sum);
        if (carried != computed)
            throw EPayloadSumError(carried, computed);
    }
}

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
    DecodeSummingAlong(source, destination, false);
}

void DecodeSummedPayload(TStream& source, TStream& destination)
{
    DecodeSummingAlong(source, destination, true);
}
