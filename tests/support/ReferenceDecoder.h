#pragma once
// A plain decoder with unlimited memory, for the tests and the fuzzer to compare the real one against.
// Format: doc/payload_format.md.

#include <cstdint>
#include <vector>

// Decodes a well-formed payload into one growing vector, byte by byte.
inline std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& payload)
{
    auto get32 = [&](size_t at) {
        return static_cast<int32_t>(uint32_t{payload.at(at)} | uint32_t{payload.at(at + 1)} << 8 |
                                    uint32_t{payload.at(at + 2)} << 16 | uint32_t{payload.at(at + 3)} << 24);
    };
    const int32_t packedSize = get32(4);
    const int32_t unpackedSize = get32(8);
    size_t in = 16;
    auto next = [&]() { return in < 16u + static_cast<size_t>(packedSize) ? payload.at(in++) : uint8_t{0}; };
    std::vector<uint8_t> out;
    uint32_t flags = next();
    int bit = 0;
    while (static_cast<int64_t>(out.size()) < unpackedSize) {
        if ((flags & 0x80) == 0) {
            out.push_back(payload.at(in++));
        } else {
            const uint32_t e = payload.at(in++);
            size_t distance = 0;
            size_t length = 0;
            if (e < 0x80 && (e & 3) == 3) {
                for (uint32_t i = 0; i < (e >> 2) + 9; ++i)
                    out.push_back(payload.at(in++));
            } else if (e < 0x80) {
                distance = (e >> 2) + 1;
                length = (e & 3) + 2;
            } else if (e < 0xC0) {
                const uint32_t f = payload.at(in++);
                distance = ((e & 0x3F) << 4 | f >> 4) + 1;
                length = (f & 0x0F) + 3;
            } else {
                const uint32_t f = payload.at(in++);
                const uint32_t h = payload.at(in++);
                distance = ((e & 0x3F) << 8 | f) + 1;
                length = h == 0xFF ? 0x1000 : h == 0xFE ? 0x400 : h + 3;
            }
            for (size_t i = 0; i < length; ++i)
                out.push_back(out.at(out.size() - distance));
        }
        flags <<= 1;
        if (++bit == 8) {
            flags = next();
            bit = 0;
        }
    }
    return out;
}
