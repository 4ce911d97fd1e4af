// The PE reader's lookups of what an updater carries: a resource by type and name, and the strings of
// the version resource, on two small programs and damaged copies of the one with version strings.

#include "PeImage.h"

#include <gtest/gtest.h>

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
