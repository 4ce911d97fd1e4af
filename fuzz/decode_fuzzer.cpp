// Feeds arbitrary bytes to the decoder as a payload. A refusal of a malformed payload and a short
// source are the expected outcomes of bad input; any other exception, a sanitizer report, or an
// accepted payload whose output differs from the plain reference decoder is a finding.

#include "DecodePayload.h"
#include "ReferenceDecoder.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

class CollectingStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }

    int32_t Write(const void* buffer, int32_t count) override
    {
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }

    std::vector<uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    // A packed size far beyond the input only makes the decoder allocate a buffer that the read then
    // fails to fill (a unit test covers it). Under AddressSanitizer a gigabyte allocation costs
    // seconds, which would starve the search, so such inputs are skipped.
    constexpr int64_t kPackedSlack = 0x10000;
    if (size >= 8) {
        int32_t packedSize;
        std::memcpy(&packedSize, data + 4, sizeof packedSize);
        if (packedSize > static_cast<int64_t>(size) + kPackedSlack)
            return 0;
    }
#ifdef QX_LIBFUZZER
    // Outputs past the first flush take milliseconds each, and inputs that make them beget more of
    // them: left alone they take nearly all of the run. Only one input in 32 of those (chosen by a
    // hash, so a finding replays) is decoded; the rest return at once. The replay decodes every input.
    constexpr int32_t kLargeOutput = 1 << 18;
    if (size >= 12) {
        int32_t unpackedSize;
        std::memcpy(&unpackedSize, data + 8, sizeof unpackedSize);
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 16777619u;
        if (unpackedSize > kLargeOutput && hash % 32 != 0)
            return 0;
    }
#endif
    TCustomMemoryStream source(data, static_cast<int32_t>(size));
    CollectingStream destination;
    try {
        DecodePayload(source, destination);
    } catch (const EPayloadError&) {
        return 0;
    } catch (const EReadError&) {
        return 0;
    }
    if (destination.bytes != ReferenceDecode(std::vector<uint8_t>(data, data + size)))
        std::abort();
    return 0;
}
