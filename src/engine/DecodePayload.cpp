#include "DecodePayload.h"

#include "PayloadFormat.h"

#include <cstring>
#include <memory>

// The format, the window and the flush are described in doc/payload_format.md.

using namespace payload;

namespace {

// Match copies move whole 16-byte chunks and a literal run of 9 to 40 bytes moves 48, so a token may
// write up to this many bytes past its end; the window has room for it and later tokens overwrite them.
constexpr int32_t kCopyOverrun = 48 - kRunMinLength;
static_assert(kFlushAt + kLongestToken + kCopyOverrun <= kWindowSize);
// The literal run's 48-byte copy reads as far past the packed stream.
static_assert(kCopyOverrun <= kSpareRoom);

void Copy16(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 16);
}

// Appends a match of the given distance and length at out. Copying goes forward, so a distance
// shorter than the length repeats the last `distance` bytes. Whole chunks are copied only when the
// chunk's source lies entirely before the chunk being written, which gives the same bytes as a
// byte-by-byte copy.
void CopyMatch(uint8_t* out, int32_t distance, int32_t length)
{
    const uint8_t* from = out - distance;
    if (distance >= 16) {
        for (int32_t i = 0; i < length; i += 16)
            Copy16(out + i, from + i);
    } else if (distance == 1) {
        std::memset(out, from[0], static_cast<size_t>(length));
    } else {
        for (int32_t i = 0; i < length; ++i)
            out[i] = from[i];
    }
}

// The single exit for malformed payloads.
[[noreturn]] void Refuse()
{
    throw EPayloadError();
}

} // namespace

EPayloadError::EPayloadError()
    : Exception("パッチデータが壊れています")
{
}

void DecodePayload(TStream& source, TStream& destination)
{
    uint8_t header[kHeaderSize];
    source.ReadBuffer(header, kHeaderSize);
    const int32_t packedSize = GetInt32(header + kPackedSizeOffset);
    const int32_t unpackedSize = GetInt32(header + kUnpackedSizeOffset);
    if (packedSize < 0)
        Refuse();

    // Not value-initialised: a huge packed size from a short source must fail in ReadBuffer without
    // first touching gigabytes of memory.
    const size_t inputSize = static_cast<size_t>(packedSize) + kSpareRoom;
    auto input = std::make_unique_for_overwrite<uint8_t[]>(inputSize);
    std::memset(input.get() + packedSize, 0, kSpareRoom);
    auto window = std::make_unique_for_overwrite<uint8_t[]>(kWindowSize);
    source.ReadBuffer(input.get(), packedSize);

    const uint8_t* in = input.get();
    uint8_t* work = window.get();
    int32_t inPos = 0;
    int32_t pos = 0;
    // 64 bits: a last token may carry the count past the greatest 32-bit value.
    int64_t produced = 0;
    int32_t bit = 0;
    uint32_t flags = in[inPos++];

    while (produced < unpackedSize) {
        // Every token starts with a byte of the packed stream: the literal byte or the code byte e.
        const int32_t available = packedSize - inPos;
        if (available < 1)
            Refuse();
        int32_t length;
        if ((flags & kFirstTokenFlag) == 0) {
            work[pos] = in[inPos++];
            length = 1;
        } else if (const uint32_t e = in[inPos++]; (e & kRunMask) == kRunTag) {
            // A literal run. It is at most 40 bytes and ends inside the packed stream, so the three
            // chunks read stay inside the spare room.
            length = static_cast<int32_t>(e >> 2) + kRunMinLength;
            if (available - 1 < length)
                Refuse();
            Copy16(work + pos, in + inPos);
            Copy16(work + pos + 16, in + inPos + 16);
            Copy16(work + pos + 32, in + inPos + 32);
            inPos += length;
        } else {
            int32_t distance;
            if ((e & kMatchBit) == 0) {
                distance = static_cast<int32_t>(e >> 2) + 1;
                length = static_cast<int32_t>(e & kShortLengthMask) + kShortMinLength;
            } else if ((e & kLongBit) == 0) {
                if (available < 2)
                    Refuse();
                const uint32_t f = in[inPos++];
                distance = static_cast<int32_t>(((e & kMediumDistanceMask) << 4) + (f >> 4)) + 1;
                length = static_cast<int32_t>(f & kMediumLengthMask) + kMediumMinLength;
            } else {
                if (available < 3)
                    Refuse();
                const uint32_t f = in[inPos++];
                const uint32_t h = in[inPos++];
                distance = static_cast<int32_t>((e & kLongDistanceMask) << 8 | f) + 1;
                length = LongLength(h);
            }
            // Before the first flush the window holds every byte produced; afterwards it holds more
            // history than any distance, so this only ever refuses early matches.
            if (distance > pos)
                Refuse();
            CopyMatch(work + pos, distance, length);
        }
        pos += length;
        produced += length;

        flags <<= 1;
        if (++bit == kGroupTokens) {
            // Taken even when no token follows; then it may come from the spare room.
            flags = in[inPos++];
            bit = 0;
        }

        if (pos >= kFlushAt) {
            destination.WriteBuffer(work, kFlushBlock);
            std::memmove(work, work + kFlushBlock, static_cast<size_t>(pos - kFlushBlock));
            pos -= kFlushBlock;
        }
    }
    destination.WriteBuffer(work, pos);
}
