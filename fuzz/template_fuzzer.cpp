// Feeds arbitrary bytes to the PE reader as an updater's template, and rewrites what it accepts. A
// refusal (pe::ImageError) is the expected outcome of bad input; any other exception, a sanitizer report,
// or a rewritten program whose resources read back other than the template's with the new SCR2 is a
// finding.

#include "PeImage.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> image(data, size);
    const std::u16string name = u"SCR2";
    const uint8_t payload[] = {'n', 'e', 'w'};
    std::vector<pe::Resource> before;
    std::vector<uint8_t> made;
    try {
        before = pe::ReadResources(image);
        made = pe::ReplaceResource(image, pe::RT_RCDATA, name, payload);
    } catch (const pe::ImageError&) {
        return 0;
    }
    // The rewritten program reads back whole: the same tree, the new data where SCR2 was.
    const std::vector<pe::Resource> after = pe::ReadResources(made);
    const bool same = std::ranges::equal(before, after, [&](const pe::Resource& b, const pe::Resource& a) {
        const auto expected = pe::IsResource(b, pe::RT_RCDATA, name) ? std::span<const uint8_t>(payload) : b.Data;
        return a.Path == b.Path && a.CodePage == b.CodePage && std::ranges::equal(a.Data, expected);
    });
    if (!same)
        std::abort();
    return 0;
}
