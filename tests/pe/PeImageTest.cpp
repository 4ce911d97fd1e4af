// The PE reader's lookups of what an updater carries: a resource by type and name, and the strings of
// the version resource, on two small programs and damaged copies of the one with version strings; and
// the version set in a version resource.

#include "PeImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Both 64-bit programs made with mingw-w64 from a C function and a resource script, with the RCDATA
// resources SCR2 and TFORM1; only the second has a version resource (CompanyName Brenvik, ProductName
// Quenvale, in one table, then a VarFileInfo).
const std::string Template = QX_SOURCE_DIR "/tests/data/updater_template.exe";
const std::string Versioned = QX_SOURCE_DIR "/tests/data/updater_with_version.exe";

std::vector<uint8_t> ReadProgram(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Where a UTF-16 text first lies in the program.
size_t Find(const std::vector<uint8_t>& program, std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    const auto at = std::search(program.begin(), program.end(), bytes.begin(), bytes.end());
    EXPECT_NE(at, program.end());
    return static_cast<size_t>(at - program.begin());
}

void Put16(std::vector<uint8_t>& program, size_t at, uint16_t value)
{
    program[at] = static_cast<uint8_t>(value);
    program[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t Get16(const std::vector<uint8_t>& program, size_t at)
{
    return static_cast<uint16_t>(program[at] | program[at + 1] << 8);
}

// A block's header (wLength, wValueLength, wType) lies just before its key.
constexpr size_t kHeader = 6;

} // namespace

TEST(PeResources, FoundByTypeAndNameWithoutRegardToCase)
{
    const std::vector<uint8_t> program = ReadProgram(Template);
    const std::vector<pe::Resource> resources = pe::ReadResources(program);

    const pe::Resource* scr2 = pe::FindNamedResource(resources, pe::RT_RCDATA, u"SCR2");
    ASSERT_NE(scr2, nullptr);
    EXPECT_TRUE(pe::IsResource(*scr2, pe::RT_RCDATA, u"SCR2"));
    EXPECT_EQ(pe::FindNamedResource(resources, pe::RT_RCDATA, u"scr2"), scr2);
    EXPECT_NE(pe::FindNamedResource(resources, pe::RT_RCDATA, u"TFORM1"), nullptr);
    EXPECT_EQ(pe::FindNamedResource(resources, pe::RT_RCDATA, u"SCR"), nullptr);
    EXPECT_EQ(pe::FindNamedResource(resources, pe::RT_VERSION, u"SCR2"), nullptr);
}

TEST(PeVersionStrings, ReadInOrderAndNoneWithoutAVersionResource)
{
    const std::vector<uint8_t> versioned = ReadProgram(Versioned);
    const std::vector<pe::VersionString> expected{{u"CompanyName", u"Brenvik"}, {u"ProductName", u"Quenvale"}};
    EXPECT_EQ(pe::ReadVersionStrings(pe::ReadResources(versioned)), expected);
    EXPECT_TRUE(pe::ReadVersionStrings(pe::ReadResources(ReadProgram(Template))).empty());
}

TEST(PeVersionStrings, DamagedBlocksAreRefusedAndAValueEndsWithItsBlock)
{
    const std::vector<uint8_t> original = ReadProgram(Versioned);
    const size_t root = Find(original, u"VS_VERSION_INFO") - kHeader;
    const size_t info = Find(original, u"StringFileInfo") - kHeader;
    const size_t company = Find(original, u"CompanyName") - kHeader;
    const struct {
        const char* name;
        size_t at;
        uint16_t value;  // as wLength, or as wValueLength when at is past a header's start
        bool refused;
    } rows[] = {
        {"the whole resource longer than its data", root, 0xFFF0, true},
        {"a table longer than the resource", info, static_cast<uint16_t>(Get16(original, root) + 4), true},
        {"a block shorter than its header", info, 4, true},
        {"a key without its end", company, static_cast<uint16_t>(kHeader + 8), true},
        // Counted in bytes where units were meant: the value still ends with its block.
        {"a value counted past its block", company + 2, 0x100, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> program = original;
        Put16(program, row.at, row.value);
        const std::vector<pe::Resource> resources = pe::ReadResources(program);
        if (row.refused) {
            EXPECT_THROW(pe::ReadVersionStrings(resources), pe::ImageError);
        } else {
            EXPECT_EQ(pe::ReadVersionStrings(resources).at(0), (pe::VersionString{u"CompanyName", u"Brenvik"}));
        }
    }
}

namespace {

// A 64-bit program made as the two above, its version resource as qxupdate.exe's (1.0.0.0 in its fixed
// part and in the strings FileVersion and ProductVersion, between CompanyName and ProductName), and a
// manifest.
const std::string WithVersion = QX_SOURCE_DIR "/tests/data/updater_versioned.exe";

std::span<const uint8_t> VersionResource(const std::vector<pe::Resource>& resources)
{
    for (const pe::Resource& r : resources) {
        if (!r.Path[0].IsText && r.Path[0].Id == pe::RT_VERSION)
            return r.Data;
    }
    ADD_FAILURE() << "no version resource";
    return {};
}

// The file's and the product's version in the fixed part, which follows the top block's key.
std::array<uint32_t, 4> FixedVersions(std::span<const uint8_t> version)
{
    const std::vector<uint8_t> bytes(version.begin(), version.end());
    const size_t fixed = Find(bytes, u"VS_VERSION_INFO") + 2 * 16 + 2; // the key, its NUL, the boundary
    std::array<uint32_t, 4> numbers {};
    for (size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = Get16(bytes, fixed + 8 + 4 * i) | uint32_t {Get16(bytes, fixed + 10 + 4 * i)} << 16;
    return numbers;
}

} // namespace

TEST(PeSetVersion, SetsTheFixedPartAndTheStringsAndKeepsTheRest)
{
    const std::vector<uint8_t> program = ReadProgram(WithVersion);
    const std::vector<pe::Resource> resources = pe::ReadResources(program);
    const std::span<const uint8_t> original = VersionResource(resources);
    // The template's own version gives its own bytes back.
    const std::vector<uint8_t> same = pe::SetVersion(original, {1, 0, 0, 0});
    EXPECT_TRUE(std::ranges::equal(same, original));

    const struct {
        pe::Version version;
        std::u16string text;
    } rows[] = {
        {{1, 0, 0, 0}, u"1.0.0.0"},
        {{2, 10, 300, 4000}, u"2.10.300.4000"},      // longer strings: every block that holds them grows
        {{65535, 65535, 65535, 65535}, u"65535.65535.65535.65535"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        const std::vector<uint8_t> set = pe::SetVersion(original, row.version);
        const std::vector<uint8_t> made = pe::RewriteResources(program, [&](std::vector<pe::Resource>& all) {
            for (pe::Resource& r : all) {
                if (r.Data.data() == original.data())
                    r.Data = set;
            }
        });
        const std::vector<pe::Resource> read = pe::ReadResources(made);
        const std::vector<pe::VersionString> expected {
            {u"CompanyName", u"Brenvik"}, {u"FileVersion", row.text}, {u"ProductName", u"Quenvale"}, {u"ProductVersion", row.text}};
        EXPECT_EQ(pe::ReadVersionStrings(read), expected);
        const uint32_t ms = uint32_t {row.version[0]} << 16 | row.version[1];
        const uint32_t ls = uint32_t {row.version[2]} << 16 | row.version[3];
        EXPECT_EQ(FixedVersions(VersionResource(read)), (std::array<uint32_t, 4> {ms, ls, ms, ls}));
        // What follows the strings (VarFileInfo and its Translation) is the template's.
        const std::span<const uint8_t> now = VersionResource(read);
        EXPECT_TRUE(std::ranges::equal(now.last(68), original.last(68)));
    }

    // A fixed part that is not one is refused, as are the damaged blocks ReadVersionStrings refuses.
    std::vector<uint8_t> noFixedPart(original.begin(), original.end());
    Put16(noFixedPart, Find(noFixedPart, u"VS_VERSION_INFO") + 2 * 16 + 2, 0);
    EXPECT_THROW(pe::SetVersion(noFixedPart, {1, 2, 3, 4}), pe::ImageError);
    std::vector<uint8_t> cut(original.begin(), original.end());
    Put16(cut, 0, static_cast<uint16_t>(cut.size() + 4));
    EXPECT_THROW(pe::SetVersion(cut, {1, 2, 3, 4}), pe::ImageError);
}
