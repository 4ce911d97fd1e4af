#pragma once
// The producer of payloads: a 16-byte header and a packed token stream that DecodePayload expands.
// The format is described in doc/payload_format.md.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

enum class PackLevel {
    Fast, // greedy parse with one step of look-ahead
    Best, // the smallest stream the token forms allow, but for rare cases named in Packer.cpp
};

// Called now and then with the number of input bytes parsed so far and the input's size.
using PackProgress = std::function<void(size_t done, size_t total)>;

// The whole payload for input: header ("QXP2", PackedSize, UnpackedSize, CRC-32 of input) and packed
// stream.
// Raises Exception for an input or a packed stream that does not fit the header's signed 32-bit sizes.
std::vector<uint8_t> PackPayload(std::span<const uint8_t> input, PackLevel level,
                                 const PackProgress& progress = {});
