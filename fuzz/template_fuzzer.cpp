// Feeds arbitrary bytes to the PE reader as an updater's template, and rewrites what it accepts. A
// refusal (pe::ImageError) is the expected outcome of bad input; any other exception, a sanitizer report
// (the template is a buffer of exactly its size, so that AddressSanitizer sees a read past its end), a
// rewritten program whose resources read back other than the template's with the new SCR2 or whose
// version strings differ from the template's, or one holding a byte that comes from neither the
// template nor the new resource section is a finding; so is a version resource whose version, once set,
// reads back otherwise or changes when set again.

#include "PeImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "template fuzzer: %s\n", what);
    std::abort();
}

// A little-endian field of a program the writer accepted or made, which must lie within it.
uint32_t Field(std::span<const uint8_t> bytes, size_t at, size_t size)
{
    if (at > bytes.size() || size > bytes.size() - at)
        Finding("a header field of an accepted or made program lies past its end");
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | bytes[at + i];
    return value;
}

// Where a program's headers keep what the writer may change, read by the format's offsets alone, apart
// from the reader under test.
struct HeaderFields {
    size_t Resources;                // offset of the resource section's IMAGE_SECTION_HEADER
    std::vector<size_t> Changeable;  // offsets of the 32-bit fields the writer sets
};

HeaderFields FieldsOf(std::span<const uint8_t> program)
{
    const size_t fileHeader = Field(program, 0x3C, 4) + 4;
    const size_t optionalHeader = fileHeader + 20;
    const size_t directories = optionalHeader + (Field(program, optionalHeader, 2) == 0x10B ? 96 : 112);
    const size_t sectionTable = optionalHeader + Field(program, fileHeader + 16, 2);
    const uint32_t resourcesRva = Field(program, directories + 2 * 8, 4);
    HeaderFields fields{0, {}};
    // PointerToSymbolTable; SizeOfInitializedData, SizeOfImage, CheckSum; the resource directory's
    // size, the certificate table's address and size, the base relocations' address.
    fields.Changeable = {fileHeader + 8,           optionalHeader + 8,      optionalHeader + 56,
                         optionalHeader + 64,      directories + 2 * 8 + 4, directories + 4 * 8,
                         directories + 4 * 8 + 4, directories + 5 * 8};
    bool found = false;
    for (size_t s = 0, sections = Field(program, fileHeader + 2, 2); s < sections; ++s) {
        const size_t header = sectionTable + s * 40;
        if (!found && Field(program, header + 12, 4) == resourcesRva) {
            fields.Resources = header;
            found = true;
        }
        // VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData
        for (size_t field = 8; field <= 20; field += 4)
            fields.Changeable.push_back(header + field);
    }
    if (!found)
        Finding("an accepted program has no resource section");
    return fields;
}

// Every byte of made is accounted for: before the resource section, the template's, bar the header
// fields the writer sets; in the section, the tree and then the resources' data (after) with zeros
// between and after them; past it, the template's bytes that followed its resource section.
void CheckBytesAccountedFor(std::span<const uint8_t> image, std::span<const uint8_t> made,
                            const std::vector<pe::Resource>& after)
{
    const HeaderFields fields = FieldsOf(image);
    const size_t start = Field(image, fields.Resources + 20, 4);
    const size_t oldEnd = start + Field(image, fields.Resources + 16, 4);
    if (Field(made, fields.Resources + 20, 4) != start)
        Finding("the made program's resource section starts elsewhere");
    const size_t end = start + Field(made, fields.Resources + 16, 4);
    if (oldEnd > image.size() || end > made.size() || made.size() - end > image.size() - oldEnd)
        Finding("the made program holds more than the template had to give");

    std::vector<bool> changeable(start, false);
    for (size_t field : fields.Changeable) {
        for (size_t i = field; i < field + 4 && i < start; ++i)
            changeable[i] = true;
    }
    for (size_t i = 0; i < start; ++i) {
        if (made[i] != image[i] && !changeable[i])
            Finding("a byte before the resource section is not the template's");
    }

    std::vector<std::span<const uint8_t>> data;
    for (const pe::Resource& r : after)
        data.push_back(r.Data);
    std::ranges::sort(data, {}, [](std::span<const uint8_t> d) { return d.data(); });
    const uint8_t* zerosFrom = data.empty() ? made.data() + end : data.front().data();
    for (std::span<const uint8_t> d : data) {
        if (d.data() < made.data() + start || d.data() + d.size() > made.data() + end)
            Finding("a resource's data lies outside the made resource section");
        if (std::any_of(zerosFrom, d.data(), [](uint8_t b) { return b != 0; }))
            Finding("a byte between the resources' data is neither zero nor theirs");
        zerosFrom = std::max(zerosFrom, d.data() + d.size());
    }
    if (std::any_of(zerosFrom, made.data() + end, [](uint8_t b) { return b != 0; }))
        Finding("a byte after the resources' data is not zero");

    if (!std::equal(made.begin() + static_cast<ptrdiff_t>(end), made.end(),
                    image.begin() + static_cast<ptrdiff_t>(oldEnd)))
        Finding("a byte after the resource section is not what followed it in the template");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size: the replay's buffer may be larger.
    const std::vector<uint8_t> image(data, data + size);
    const std::u16string name = u"SCR2";
    // The new SCR2's size comes from the input's last byte, up to 15 KiB: enough for what follows the
    // resource section to move by several file and section alignments.
    const std::vector<uint8_t> payload(size == 0 ? 3 : 3 + 61 * size_t{data[size - 1]}, 'n');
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
        Finding("the made program's resources are not the template's with the new SCR2");
    // The version strings, which the Linux updater reads from a publisher's program, are the template's.
    try {
        if (pe::ReadVersionStrings(before) != pe::ReadVersionStrings(after))
            Finding("the made program's version strings are not the template's");
    } catch (const pe::ImageError&) {
    }
    // A version set in a version resource that the writer accepts reads back as set, and setting it
    // again changes nothing.
    const pe::Version version {1, 22, 333, 4444};
    for (const pe::Resource& r : before) {
        if (r.Path[0].IsText || r.Path[0].Id != pe::RT_VERSION)
            continue;
        std::vector<uint8_t> set;
        try {
            set = pe::SetVersion(r.Data, version);
        } catch (const pe::ImageError&) {
            continue;
        }
        pe::Resource changed = r;
        changed.Data = set;
        try {
            for (const pe::VersionString& string : pe::ReadVersionStrings(std::span(&changed, 1))) {
                if ((string.Key == u"FileVersion" || string.Key == u"ProductVersion") && string.Value != u"1.22.333.4444")
                    Finding("a version string set does not read back");
            }
            if (pe::SetVersion(set, version) != set)
                Finding("setting a version twice changes the resource");
        } catch (const pe::ImageError&) {
            Finding("a version resource with its version set reads back damaged");
        }
    }
    CheckBytesAccountedFor(image, made, after);
    return 0;
}
