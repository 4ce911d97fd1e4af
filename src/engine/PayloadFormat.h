#pragma once
// The payload's layout, token forms and window, named as doc/payload_format.md names them. The decoder,
// the packer, `qxpack info` and the tests' payload builders all take them from here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace payload {

// The header: four bytes the decoder does not look at, then three little-endian 32-bit fields.
constexpr size_t kHeaderSize = 16;
constexpr size_t kMarkerOffset = 0;
constexpr size_t kMarkerSize = 4;
constexpr size_t kPackedSizeOffset = 4;
constexpr size_t kUnpackedSizeOffset = 8;
constexpr size_t kReservedOffset = 12;

// The first four bytes of the payloads we make. A payload marked kSummedMarker carries the CRC-32
// (zlib's) of its unpacked bytes in the reserved field; in any other payload that field means nothing.
// The updater installs only a payload marked kSummedMarker (DecodeSummedPayload, PayloadCheck.h).
constexpr char kPlainMarker[] = "QXP1";
constexpr char kSummedMarker[] = "QXP2";
constexpr size_t kSumOffset = kReservedOffset;

// A group: one flag byte, then up to eight tokens. The first token's bit is the most significant; a set
// bit marks a coded token.
constexpr int kGroupTokens = 8;
constexpr uint8_t kFirstTokenFlag = 0x80;

// Lays tokens out in groups as they are appended to a packed stream: a flag byte is opened before the
// first token of each group, so none follows the last token, not even after a full group.
class FlagGroups {
public:
    // Call before appending the token's bytes to stream.
    void BeginToken(std::vector<uint8_t>& stream, bool coded)
    {
        if (inGroup_ == kGroupTokens) {
            flagAt_ = stream.size();
            stream.push_back(0);
            inGroup_ = 0;
        }
        if (coded)
            stream[flagAt_] = static_cast<uint8_t>(stream[flagAt_] | kFirstTokenFlag >> inGroup_);
        ++inGroup_;
    }

private:
    size_t flagAt_ = 0;
    int inGroup_ = kGroupTokens;
};

// The form of a coded token is told by its code byte e.
constexpr uint8_t kMatchBit = 0x80;  // clear: literal run or short match
constexpr uint8_t kLongBit = 0x40;   // with kMatchBit: clear medium, set long
constexpr uint8_t kRunMask = 0x83;   // e & kRunMask == kRunTag: literal run
constexpr uint8_t kRunTag = 0x03;
constexpr uint8_t kMediumTag = 0x80;
constexpr uint8_t kLongTag = 0xC0;

// literal run: e = 0nnnnn11, n = length - kRunMinLength
constexpr int32_t kRunMinLength = 9;
constexpr int32_t kRunMaxLength = 40;

// short match: e = 0 D4..D0 L1 L0
constexpr int32_t kShortMaxDistance = 32;
constexpr int32_t kShortMinLength = 2;
constexpr int32_t kShortMaxLength = 4;
constexpr uint8_t kShortLengthMask = 0x03;

// medium match: e = 1 0 D9..D4, f = D3..D0 L3..L0
constexpr int32_t kMediumMaxDistance = 1024;
constexpr int32_t kMediumMinLength = 3;
constexpr int32_t kMediumMaxLength = 18;
constexpr uint8_t kMediumDistanceMask = 0x3F; // of e
constexpr uint8_t kMediumLengthMask = 0x0F;   // of f

// long match: e = 1 1 D13..D8, f = D7..D0, h = length code
constexpr int32_t kLongMaxDistance = 16384;
constexpr uint8_t kLongDistanceMask = 0x3F; // of e
constexpr int32_t kLongMinLength = 3;
constexpr int32_t kLongMaxPlainLength = 256; // h = 0x00..0xFD: h + kLongMinLength
constexpr uint8_t kLongCode1024 = 0xFE;
constexpr uint8_t kLongCode4096 = 0xFF;
constexpr int32_t kLongLength1024 = 1024;
constexpr int32_t kLongLength4096 = 4096;

constexpr int32_t kMaxDistance = kLongMaxDistance;
constexpr int32_t kLongestToken = kLongLength4096;

constexpr int32_t LongLength(uint32_t h)
{
    return h == kLongCode4096 ? kLongLength4096
           : h == kLongCode1024 ? kLongLength1024
                                : static_cast<int32_t>(h) + kLongMinLength;
}

// The decoder's memory: the packed stream is read whole into a buffer with zeroed spare room behind it,
// and the output passes through a window. When the write position reaches kFlushAt, the oldest
// kFlushBlock bytes go to the destination and the rest moves down, so what stays is always more
// history than the greatest distance.
constexpr int32_t kSpareRoom = 0x100;
constexpr int32_t kWindowSize = 0x300000;
constexpr int32_t kFlushAt = 0x200000;
constexpr int32_t kFlushBlock = 0x100000;
static_assert(kFlushAt + kLongestToken <= kWindowSize);
static_assert(kFlushAt - kFlushBlock >= kMaxDistance);

inline int32_t GetInt32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

inline void PutInt32(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline bool IsSummed(const uint8_t* header)
{
    for (size_t i = 0; i < kMarkerSize; ++i) {
        if (header[kMarkerOffset + i] != static_cast<uint8_t>(kSummedMarker[i]))
            return false;
    }
    return true;
}

} // namespace payload
