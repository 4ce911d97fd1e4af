#pragma once
// The payload's own check: a payload marked as summed (see PayloadFormat.h and doc/payload_format.md)
// carries the CRC-32 of its unpacked bytes, which is compared with the sum of what the decoder wrote.

#include "DecodePayload.h"

#include <cstdint>
#include <span>

// A summed payload whose unpacked bytes do not give the sum it carries: damaged after it was made.
// The user reads the same message as for any other damaged payload.
class EPayloadSumError : public EPayloadError {
public:
    EPayloadSumError(uint32_t carried, uint32_t computed);

    uint32_t Carried;
    uint32_t Computed;
};

// The CRC-32 of bytes (zlib's, as in PNG and gzip).
uint32_t Crc32(std::span<const uint8_t> bytes);

// DecodePayload, and then, for a summed payload, the check of what destination took: a mismatch raises
// EPayloadSumError after the last write. The destination is meant to keep the bytes aside until then
// (a file stream's Commit comes after this returns). Unsummed payloads are decoded as they are, as the
// format allows.
void DecodeCheckedPayload(TStream& source, TStream& destination);

// DecodeCheckedPayload for a payload that must claim its sum, as every payload that qxpack makes does:
// one without the mark (or with a damaged mark) raises EPayloadError as soon as its header has been
// read, before anything is written to destination.
void DecodeSummedPayload(TStream& source, TStream& destination);
