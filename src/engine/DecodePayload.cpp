#include "DecodePayload.h"

#include "LargeBuffer.h"
#include "PayloadFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

// The format, the window and the flush are described in doc/payload_format.md.

using namespace payload;

namespace {

// Tokens are copied in whole 16-byte chunks (one or two for most, a literal run of more than 32 bytes
// as 48), so a token may write up to this many bytes past its end; the window has room for it and later
// tokens overwrite them.
constexpr int32_t kCopyOverrun = 48 - kRunMinLength;
static_assert(kFlushAt + kLongestToken + kCopyOverrun <= kWindowSize);
// A literal's copy reads as far past the packed stream.
static_assert(kCopyOverrun <= kSpareRoom);
// The most packed bytes the tokens of one group take: eight literal runs of the greatest length.
constexpr int32_t kGroupInput = kGroupTokens * (1 + kRunMaxLength);

// The ranges may overlap: a short match copies 16 bytes from as few as 1 byte back, of which only the
// first `length` (never more than the distance) count. memmove keeps that defined; for 16 bytes it is
// one load and one store, as memcpy would be.
void Copy16(uint8_t* to, const uint8_t* from)
{
    std::memmove(to, from, 16);
}

// How a token is read, for every flag bit and code byte, so that the loop decides the form without a
// branch. A token's distance and length travel packed in one word, the distance in the low half: the
// parts that e, f and h give add up without carrying into each other.
struct TokenForm {
    uint32_t base;      // what the flag bit and e give; a literal's distance is larger than any length
    uint16_t fRow;      // the row of kFParts that tells what f adds
    uint8_t advance;    // packed bytes the token takes
    uint8_t literalAt;  // where a literal run's bytes start behind its code byte
    int32_t match;      // -1 for a match, copied from the window; 0 for literals, from the packed stream
    uint32_t hPart;     // all ones for a long match, whose length h gives
};

constexpr uint32_t Packed(uint32_t distance, uint32_t length)
{
    return distance | length << 16;
}

constexpr uint16_t kNoF = 0;
constexpr uint16_t kMediumF = 256;
constexpr uint16_t kLongF = 512;

// A token's kind: its flag bit (kFirstTokenFlag of the flags as they stand) and its first byte.
constexpr uint32_t kKinds = 512;

constexpr uint32_t Kind(uint32_t flags, uint32_t e)
{
    return (flags & kFirstTokenFlag) << 1 | e;
}

constexpr TokenForm MakeForm(uint32_t kind)
{
    constexpr uint32_t kNoDistance = 0x8000;
    static_assert(kNoDistance > kMaxDistance && kNoDistance > kRunMaxLength);
    const uint32_t e = kind & 0xFF;
    if (kind == Kind(0, e))
        return {Packed(kNoDistance, 1), kNoF, 1, 0, 0, 0};
    if ((e & kRunMask) == kRunTag) {
        const uint32_t length = (e >> 2) + kRunMinLength;
        return {Packed(kNoDistance, length), kNoF, static_cast<uint8_t>(1 + length), 1, 0, 0};
    }
    if ((e & kMatchBit) == 0)
        return {Packed((e >> 2) + 1, (e & kShortLengthMask) + kShortMinLength), kNoF, 1, 0, -1, 0};
    if ((e & kLongBit) == 0)
        return {Packed(((e & kMediumDistanceMask) << 4) + 1, kMediumMinLength), kMediumF, 2, 0, -1, 0};
    return {Packed(((e & kLongDistanceMask) << 8) + 1, 0), kLongF, 3, 0, -1, UINT32_MAX};
}

constexpr auto kTokenForms = [] {
    std::array<TokenForm, kKinds> forms{};
    for (uint32_t kind = 0; kind < kKinds; ++kind)
        forms[kind] = MakeForm(kind);
    return forms;
}();

// The packed bytes each kind of token takes, also in a table of their own: the next token's position
// waits for this one load, which the small entries make quick.
constexpr auto kAdvance = [] {
    std::array<uint8_t, kKinds> advance{};
    for (uint32_t kind = 0; kind < kKinds; ++kind)
        advance[kind] = kTokenForms[kind].advance;
    return advance;
}();

// What f adds to the distance and length: nothing, a medium match's parts, or a long match's
// distance bits.
constexpr auto kFParts = [] {
    std::array<uint32_t, 768> parts{};
    for (uint32_t f = 0; f < 256; ++f) {
        parts[kMediumF + f] = Packed(f >> 4, f & kMediumLengthMask);
        parts[kLongF + f] = Packed(f, 0);
    }
    return parts;
}();

// The long match's length by its code h.
constexpr auto kHParts = [] {
    std::array<uint32_t, 256> parts{};
    for (uint32_t h = 0; h < 256; ++h)
        parts[h] = Packed(0, static_cast<uint32_t>(LongLength(h)));
    return parts;
}();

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

// Decodes one token of the kind that the flag bit kFirstTokenFlag of flags tells, from in to out, and
// moves both on. kChecked: refuse a token that needs bytes at or beyond inEnd, or a match reaching before the start
// of the window. Unchecked, the caller has made sure that neither can happen.
template <bool kChecked>
void DecodeToken(const uint8_t*& in, uint8_t*& out, uint32_t flags, const uint8_t* inEnd, const uint8_t* work)
{
    // e, f and h are read whatever the form; the spare room holds them behind the last token.
    const uint32_t e = in[0];
    const uint32_t f = in[1];
    const uint32_t h = in[2];
    const uint32_t kind = Kind(flags, e);
    const int32_t advance = kAdvance[kind];
    const TokenForm& form = kTokenForms[kind];
    if (kChecked && advance > inEnd - in)
        Refuse();
    const uint32_t packed = form.base + kFParts[form.fRow + f] + (kHParts[h] & form.hPart);
    const auto distance = static_cast<int32_t>(packed & 0xFFFF);
    const auto length = static_cast<int32_t>(packed >> 16);
    if (kChecked && (distance & form.match) > out - work)
        Refuse();
    // Chosen without a branch: literal bytes and matches mix unpredictably.
    const auto matchFrom = reinterpret_cast<uintptr_t>(out - distance);
    const auto literalFrom = reinterpret_cast<uintptr_t>(in + form.literalAt);
    const auto pick = static_cast<uintptr_t>(static_cast<intptr_t>(form.match));
    const auto* from = reinterpret_cast<const uint8_t*>((matchFrom & pick) | (literalFrom & ~pick));
    // A chunk is loaded whole before it is stored, so its first `distance` bytes come out right; a second
    // chunk is copied only where its source lies wholly before it. Literals count as far away.
    if (length <= 16 && length <= distance) [[likely]] {
        Copy16(out, from);
    } else if (length <= 32 && distance >= 16) {
        Copy16(out, from);
        Copy16(out + 16, from + 16);
    } else if (form.match) {
        CopyMatch(out, distance, length);
    } else {
        Copy16(out, from);
        Copy16(out + 16, from + 16);
        Copy16(out + 32, from + 32);
    }
    in += advance;
    out += length;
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

    // Not initialised: a huge packed size from a short source must fail in ReadBuffer without first
    // touching gigabytes of memory. For a large payload the first touch of this buffer's pages is a
    // large part of the decode; LargeBuffer makes them fewer.
    const LargeBuffer input(static_cast<size_t>(packedSize) + kSpareRoom);
    std::memset(input.Data() + packedSize, 0, kSpareRoom);
    auto window = std::make_unique_for_overwrite<uint8_t[]>(kWindowSize);
    source.ReadBuffer(input.Data(), packedSize);

    const uint8_t* in = input.Data();
    const uint8_t* const inEnd = in + packedSize;
    uint8_t* const work = window.get();
    uint8_t* out = work;
    // Bytes already written; 64 bits, as a last token may carry the count past the greatest 32-bit value.
    int64_t flushed = 0;
    // Where in the window the output is complete, or where the window flushes first.
    auto stopAt = [&] { return work + std::min<int64_t>(unpackedSize - flushed, kFlushAt); };
    uint8_t* stop = stopAt();

    // Whether another token is due; flushes the window first when it is full.
    auto moreTokens = [&] {
        if (out < stop)
            return true;
        if (out - work >= kFlushAt) {
            destination.WriteBuffer(work, kFlushBlock);
            std::memmove(work, work + kFlushBlock, static_cast<size_t>(out - work - kFlushBlock));
            out -= kFlushBlock;
            flushed += kFlushBlock;
            stop = stopAt();
        }
        return out < stop;
    };

    // Group by group. The flag byte behind a group is taken even when no token follows; then it may
    // come from the spare room.
    for (;;) {
        uint32_t flags = *in++;
        // Most groups lie wholly inside the packed stream, start far enough into the window for every
        // distance and end before the window fills or the output is complete: then no token can be
        // refused and every one is due, so they go without checks.
        if (inEnd - in >= kGroupInput && out - work >= kMaxDistance && stop - out >= kGroupTokens * kLongestToken) {
            for (int k = 0; k < kGroupTokens; ++k, flags <<= 1)
                DecodeToken<false>(in, out, flags, inEnd, work);
            continue;
        }
        for (int k = 0; k < kGroupTokens; ++k, flags <<= 1) {
            if (!moreTokens())
                return destination.WriteBuffer(work, static_cast<int32_t>(out - work));
            DecodeToken<true>(in, out, flags, inEnd, work);
        }
    }
}
