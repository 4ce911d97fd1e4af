// The install-location lookup over real and hand-made user.reg files, and the creation of the
// missing key.

#include "Exceptions.h"
#include "InstallLocation.h"
#include "PosixFile.h"
#include "RegistryData.h"
#include "RegistryFile.h"
#include "TestPrefix.h"
#include "WinePrefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace {

const fs::path Fixtures = fs::path(QX_TEST_DATA) / "wine-user-reg";

struct LookupCase {
    const char* userReg;  // a fixture's file name, or the text of a hand-made file
    const char* installDir;  // nullptr when the lookup raises
    const char* error = nullptr;
};

void PrintTo(const LookupCase& c, std::ostream* out)
{
    *out << std::string(c.userReg).substr(0, 60);
}

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, GivesTheGameDirectoryOrRaises)
{
    const LookupCase& c = GetParam();
    TestPrefix prefix;
    if (std::string(c.userReg).ends_with(".reg"))
        fs::copy_file(Fixtures / c.userReg, prefix.UserReg());
    else
        WriteFile(prefix.UserReg(), c.userReg);

    EXPECT_EQ(LookupOrError(), c.installDir ? c.installDir : c.error);
}

const char* const WrongType = "'GameDir' のデータ型が不正です";
const char* const ReadFailed = "'GameDir' の取得に失敗しました";

INSTANTIATE_TEST_SUITE_P(SavedByWine, Lookup, testing::Values(
    LookupCase{"reg-sz.reg", "C:\\Games\\Quenvale\\"},
    LookupCase{"reg-sz-no-separator.reg", "C:\\Games\\Quenvale\\"},
    LookupCase{"reg-sz-empty.reg", ""},
    LookupCase{"reg-sz-japanese.reg", "C:\\ゲーム\\クエンベール\\"},
    LookupCase{"reg-expand-sz.reg", "%ProgramFiles%\\Quenvale\\"},
    LookupCase{"reg-dword.reg", nullptr, WrongType},
    LookupCase{"reg-binary.reg", nullptr, WrongType},
    LookupCase{"reg-multi-sz.reg", nullptr, WrongType},
    LookupCase{"key-missing.reg", ""},
    LookupCase{"subkey-missing.reg", ""},
    LookupCase{"value-missing.reg", ""}));

#define QUENVALE_KEY "WINE REGISTRY Version 2\n\n[Software\\\\Brenvik\\\\Quenvale] 1797312772\n#time=1dd8c55ba91d1ee\n"

INSTANTIATE_TEST_SUITE_P(HandMade, Lookup, testing::Values(
    LookupCase{QUENVALE_KEY R"("GameDir"="\0")" "\n", ""},
    LookupCase{QUENVALE_KEY R"("GameDir"="C:\\Games\\\0D:\\Other\\")" "\n", "C:\\Games\\"},
    LookupCase{"WINE REGISTRY Version 2\n\n[software\\\\BRENVIK\\\\quenvale] 1\n\"gamedir\"=\"C:\\\\X\\\\\"\n", "C:\\X\\"},
    // A REG_SZ as raw UTF-16LE bytes, over a continuation line.
    LookupCase{QUENVALE_KEY "\"GameDir\"=hex(1):43,00,3a,00,5c,00,\\\n  51,00,5c,00,00,00\n", "C:\\Q\\"},
    // Size 0 gives "" whatever the type.
    LookupCase{QUENVALE_KEY "\"GameDir\"=hex:\n", ""},
    // 'ソ' is 0x83 0x5C in code page 932: its trail byte is no closing separator.
    LookupCase{QUENVALE_KEY R"("GameDir"="C:\\\x30bd")" "\n", "C:\\ソ\\"},
    LookupCase{QUENVALE_KEY R"("GameDir"="C:/Games/")" "\n", "C:/Games/"},
    // No code page 932 form: a character outside it, a lone surrogate.
    LookupCase{QUENVALE_KEY R"("GameDir"="C:\\\xd83c\xdf0e\\")" "\n", nullptr, ReadFailed},
    LookupCase{QUENVALE_KEY R"("GameDir"="C:\\\xd83c\\")" "\n", nullptr, ReadFailed},
    // Files that are not registries read as a key that cannot be opened.
    LookupCase{"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brenvik\\Quenvale]\n\"GameDir\"=\"C:\\\\X\\\\\"\n", ""},
    LookupCase{QUENVALE_KEY "\"GameDir\"=\"C:\\\\Games\n", ""},
    LookupCase{QUENVALE_KEY "\"GameDir\"=hex:4g\n", ""},
    LookupCase{"", ""}));

std::string FixtureText(const char* name)
{
    return ReadFile(Fixtures / name);
}

TEST(KeyCreation, AddsTheMissingKeyWhereWineKeepsItAndKeepsEveryOtherByte)
{
    TestPrefix prefix;
    const std::string before = FixtureText("key-missing.reg");
    WriteFile(prefix.UserReg(), before);
    fs::permissions(prefix.UserReg(), fs::perms(0640));

    EXPECT_EQ(LookupInstallDir(), "");

    const std::string after = ReadFile(prefix.UserReg());
    // Wine sorts Brenvik before Microsoft under Software; the fixtures that have the key agree.
    size_t at = before.find("[Software\\\\Microsoft\\\\Internet Explorer\\\\Main]");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GT(after.size(), before.size());
    size_t added = after.size() - before.size();
    EXPECT_EQ(after.substr(0, at), before.substr(0, at));
    EXPECT_EQ(after.substr(at + added), before.substr(at));
    EXPECT_TRUE(std::regex_match(after.substr(at, added), std::regex("\\[Software\\\\\\\\Brenvik\\] [0-9]+\n#time=[0-9a-f]+\n\n")))
        << after.substr(at, added);
    EXPECT_EQ(ModeOf(prefix.UserReg()), 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix.Root()), fs::directory_iterator()), 1);

    // Once there, the key is found and the file is left alone.
    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_EQ(ReadFile(prefix.UserReg()), after);
}

TEST(KeyCreation, LeavesTheFileAloneWhenTheKeyExists)
{
    // Wine writes no line for a key that has subkeys but no values: the subkey tells it exists.
    for (const std::string& text : {FixtureText("reg-sz.reg"),
                                   std::string("WINE REGISTRY Version 2\n\n[software\\\\brenvik\\\\Quenvale] 1\n"),
                                   std::string("garbage")}) {
        TestPrefix prefix;
        WriteFile(prefix.UserReg(), text);
        LookupInstallDir();
        EXPECT_EQ(ReadFile(prefix.UserReg()), text);
    }
}

TEST(KeyCreation, CreatesNothingWithoutAPrefix)
{
    TestPrefix prefix;
    fs::path missing = prefix.Root() / "missing";
    setenv("WINEPREFIX", missing.c_str(), 1);
    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_FALSE(fs::exists(missing));

    setenv("WINEPREFIX", prefix.Root().c_str(), 1);
    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_FALSE(fs::exists(prefix.UserReg()));
}

TEST(KeyCreation, WritesNothingWhileWineserverHoldsThePrefix)
{
    TestPrefix prefix;
    const std::string before = FixtureText("key-missing.reg");
    WriteFile(prefix.UserReg(), before);

    fs::path lockFile = WineServerLockFile(prefix.Root());
    bool madeRoot = !fs::exists(lockFile.parent_path().parent_path());
    fs::create_directories(lockFile.parent_path());
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_EQ(ReadFile(prefix.UserReg()), before);

    close(fd);
    // With the lock gone the server has ended: the key is written.
    LookupInstallDir();
    EXPECT_NE(ReadFile(prefix.UserReg()), before);

    fs::remove_all(lockFile.parent_path());
    if (madeRoot)
        fs::remove(lockFile.parent_path().parent_path());
}

TEST(KeyCreation, InsertsInWinesOrder)
{
    const std::string text = "WINE REGISTRY Version 2\n\n"
                             "[Software\\\\Apple] 1\n#time=1\n\n"
                             "[Software\\\\Apple\\\\Sub] 1\n#time=1\n\n"
                             "[Software\\\\microsoft] 1\n#time=1\n\"A\"=\"b\"\n";
    const std::vector<RegKey> keys = ParseRegistryFile(text).value();
    struct {
        std::u16string path;
        size_t before;  // the index of the key that follows the new one; keys.size() for the end
    } cases[] = {
        {u"Software\\Brenvik", 2},
        {u"Software\\Apple\\Zed", 2},
        {u"Software\\Apple Pie", 2},  // the separator sorts first: Apple's subkeys come before "Apple Pie"
        {u"Software\\Aardvark", 0},
        {u"Software\\Apple\\Sub\\Deeper", 2},
        {u"Software\\Zoo", 3},
        {u"Zzz", 3},
    };
    for (const auto& c : cases) {
        std::string result = AddKey(text, keys, c.path, 1797312767);
        std::vector<RegKey> reread = ParseRegistryFile(result).value();
        ASSERT_EQ(reread.size(), keys.size() + 1);
        EXPECT_EQ(reread[c.before].path, c.path) << "before index " << c.before;
        EXPECT_EQ(reread[c.before].values.size(), 0u);
        EXPECT_NE(result.find("] 1797312767\n#time=1dd8c55b"), std::string::npos);
    }
}

TEST(KeyCreation, GivesUpWhenTheFileChangedMeanwhile)
{
    TestPrefix prefix;
    WriteFile(prefix.UserReg(), "saved by wine\n");
    EXPECT_FALSE(ReplaceFileIfUnchanged(prefix.UserReg(), "what we read\n", "ours\n"));
    EXPECT_EQ(ReadFile(prefix.UserReg()), "saved by wine\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix.Root()), fs::directory_iterator()), 1);

    EXPECT_TRUE(ReplaceFileIfUnchanged(prefix.UserReg(), "saved by wine\n", "ours\n"));
    EXPECT_EQ(ReadFile(prefix.UserReg()), "ours\n");
}

} // namespace
