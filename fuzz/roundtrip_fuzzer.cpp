// Packs arbitrary bytes at both levels and decodes each payload as the updater does, which takes only a
// payload that claims its sum and checks it: anything but the same bytes back, an exception (a sum that
// does not hold among them) or a sanitizer report is a finding. A packer fault would otherwise ship a
// payload that decodes to the wrong bytes in silence.

#include "Packer.h"
#include "PayloadCheck.h"

#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input(data, data + size);
    for (PackLevel level : {PackLevel::Fast, PackLevel::Best}) {
        const std::vector<uint8_t> payload = PackPayload(std::span<const uint8_t>(input), level);
        TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
        TMemoryStream destination;
        DecodeSummedPayload(source, destination);
        if (destination.Bytes() != input || source.Position() != source.Size())
            std::abort();
    }
    return 0;
}
