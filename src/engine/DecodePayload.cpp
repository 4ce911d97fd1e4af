#include "DecodePayload.h"

#include <cstring>
#include <memory>

// The format, the window and the flush are described in doc/payload_format.md.

namespace {

constexpr int32_t kHeaderSize = 16;
constexpr int32_t kPackedSizeOffset = 4;
constexpr int32_t kUnpackedSizeOffset = 8;
// Zeroed bytes behind the packed stream. A flag byte fetched after the last group's eighth token may
// come from here; the literal-run copy also reads into it (never past it, never using what it reads).
constexpr int32_t kSpareRoom = 0x100;
constexpr int32_t kWindowSize = 0x300000;
// When the window position reaches kFlushAt, the oldest kFlushBlock bytes go to the destination and
// the rest moves down. What stays is always more history than the greatest match distance.
constexpr int32_t kFlushAt = 0x200000;
constexpr int32_t kFlushBlock = 0x100000;
constexpr int32_t kLongestToken = 0x1000;
// Match copies move whole 16-byte chunks and a literal run of 9 to 40 bytes moves 48, so a token may
// write up to this many bytes past its end; the window has room for it and later tokens overwrite them.
constexpr int32_t kCopyOverrun = 48 - 9;
static_assert(kFlushAt + kLongestToken + kCopyOverrun <= kWindowSize);
// The literal run's 48-byte copy reads as far past the packed stream.
static_assert(kCopyOverrun <= kSpareRoom);

int32_t ReadInt32(const uint8_t* p)
{
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(v);
}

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
    const int32_t packedSize = ReadInt32(header + kPackedSizeOffset);
    const int32_t unpackedSize = ReadInt32(header + kUnpackedSizeOffset);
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
        if ((flags & 0x80) == 0) {
            work[pos] = in[inPos++];
            length = 1;
        } else if (const uint32_t e = in[inPos++]; (e & 0x83) == 0x03) {
            // A literal run. It is at most 40 bytes and ends inside the packed stream, so the three
            // chunks read stay inside the spare room.
            length = static_cast<int32_t>(e >> 2) + 9;
            if (available - 1 < length)
                Refuse();
            Copy16(work + pos, in + inPos);
            Copy16(work + pos + 16, in + inPos + 16);
            Copy16(work + pos + 32, in + inPos + 32);
            inPos += length;
        } else {
            int32_t distance;
            if ((e & 0x80) == 0) {
                distance = static_cast<int32_t>(e >> 2) + 1;
                length = static_cast<int32_t>(e & 0x03) + 2;
            } else if ((e & 0x40) == 0) {
                if (available < 2)
                    Refuse();
                const uint32_t f = in[inPos++];
                distance = static_cast<int32_t>(((e & 0x3F) << 4) + (f >> 4)) + 1;
                length = static_cast<int32_t>(f & 0x0F) + 3;
            } else {
                if (available < 3)
                    Refuse();
                const uint32_t f = in[inPos++];
                const uint32_t h = in[inPos++];
                distance = static_cast<int32_t>(((e << 8) + f) & 0x3FFF) + 1;
                length = h < 0xFE ? static_cast<int32_t>(h) + 3 : h == 0xFE ? 0x400 : 0x1000;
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
        if (++bit == 8) {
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
