// The install-location lookup over GameDir values written into the registry, by type and content,
// and the creation of the maker's missing key: the same rules on every system.

#include "RegistryData.h"
#include "TestGame.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct ValueCase {
    const char* name;
    RegistryType type;
    std::string data;
    const char* installDir;  // nullptr when the lookup raises
    const char* error = nullptr;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<ValueCase> ValueCases()
{
    return {
        {"Text", Sz, StoredText(u"C:\\Games\\Quenvale\\"), "C:\\Games\\Quenvale\\"},
        {"TextWithoutSeparator", Sz, StoredText(u"C:\\Games\\Quenvale"), "C:\\Games\\Quenvale\\"},
        {"EmptyText", Sz, StoredText(u""), ""},
        // 'ソ' is 0x83 0x5C in code page 932: its trail byte is no closing separator.
        {"JapaneseText", Sz, StoredText(u"C:\\ゲーム\\ソ"), "C:\\ゲーム\\ソ\\"},
        {"ExpandableTextUnexpanded", ExpandSz, StoredText(u"C:\\Games\\%USERNAME%\\"), "C:\\Games\\%USERNAME%\\"},
        {"TextWithParentFolder", Sz, StoredText(u"C:\\Games\\..\\Quenvale\\"), "C:\\Games\\..\\Quenvale\\"},
        {"TextWithForwardSlashes", Sz, StoredText(u"c:/Games/Quenvale/"), "c:/Games/Quenvale/"},
        {"NetworkPath", Sz, StoredText(u"\\\\server\\share\\Quenvale\\"), "\\\\server\\share\\Quenvale\\"},
        {"ExtendedLengthPath", Sz, StoredText(u"\\\\?\\C:\\Games\\Quenvale"), "\\\\?\\C:\\Games\\Quenvale\\"},
        // A value that names no folder by itself would be taken from the folder the program started in.
        {"RelativeText", Sz, StoredText(u"Games\\Quenvale\\"), ""},
        {"DriveWithoutRoot", Sz, StoredText(u"C:Games\\Quenvale\\"), ""},
        {"RootOfTheCurrentDrive", Sz, StoredText(u"\\Games\\Quenvale\\"), ""},
        {"ExpandableDriveUnexpanded", ExpandSz, StoredText(u"%SystemDrive%\\Games\\Quenvale\\"), ""},
        {"JapaneseRelativeText", Sz, StoredText(u"ゲーム\\ソフト\\"), ""},
        {"TextUpToItsFirstNul", Sz, StoredText(std::u16string(u"C:\\Games\\\0D:\\Other\\", 18)), "C:\\Games\\"},
        {"TextWithoutClosingNul", Sz, "C\0:\0\\\0"s, "C:\\"},
        // Size 0 gives "" whatever the type.
        {"NoBytes", Dword, "", ""},
        {"Dword", Dword, "\1\0\0\0"s, nullptr, WrongType},
        {"Binary", Binary, "C\0:\0\\\0\0\0"s, nullptr, WrongType},
        {"MultiText", MultiSz, StoredText(u"C:\\Games\\") + std::string(2, '\0'), nullptr, WrongType},
        // No code page 932 form: a character outside it (no look-alike stands in), a lone surrogate.
        {"CharacterOutsideCodePage932", Sz, StoredText(u"C:\\Caf\u00e9\\"), nullptr, ReadFailed},
        {"CharacterBeyondTheBasicPlane", Sz, StoredText(u"C:\\\U0001F30E\\"), nullptr, ReadFailed},
        {"LoneSurrogate", Sz, StoredText(u"C:\\\xd83c\\"), nullptr, ReadFailed},
    };
}

class GameDirValue : public testing::TestWithParam<ValueCase> {};

TEST_P(GameDirValue, GivesTheGameDirectoryOrRaises)
{
    const ValueCase& c = GetParam();
    TestGame game;
    game.SetGameDir(c.type, c.data);
    EXPECT_EQ(LookupOrError(), c.installDir ? c.installDir : c.error);
}

INSTANTIATE_TEST_SUITE_P(Registry, GameDirValue, testing::ValuesIn(ValueCases()),
                         [](const testing::TestParamInfo<ValueCase>& row) { return row.param.name; });

TEST(MakerKey, IsCreatedEmptyWhenMissingAndReadsAsNoDirectory)
{
    TestGame game;
    EXPECT_FALSE(game.MakerKeyIsEmpty());
    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_TRUE(game.MakerKeyIsEmpty());
    EXPECT_EQ(LookupInstallDir(), "");
}

} // namespace
