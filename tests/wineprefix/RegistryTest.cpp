// The install-location lookup over real and hand-made user.reg files, and the creation of the
// missing key.

#include "Exceptions.h"
#include "InstallLocation.h"
#include "RegistryData.h"
#include "RegistryReader.h"
#include "TestPrefix.h"
#include "UserRegistry.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

INSTANTIATE_TEST_SUITE_P(SavedByWine, Lookup, testing::Values(
    LookupCase{"reg-sz.reg", "C:\\Games\\Quenvale\\"},
    LookupCase{"reg-sz-no-separator.reg", "C:\\Games\\Quenvale\\"},
    LookupCase{"reg-sz-empty.reg", ""},
    LookupCase{"reg-sz-japanese.reg", "C:\\ゲーム\\クエンベール\\"},
    // Unexpanded, %ProgramFiles%\Quenvale\ names no folder by itself.
    LookupCase{"reg-expand-sz.reg", ""},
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
    LookupCase{QUENVALE_KEY R"("GameDir"=str(2):"C:\\Games\\%USERNAME%\\")" "\n", "C:\\Games\\%USERNAME%\\"},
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

// Whether after is key-missing.reg (before) with the maker's key added where Wine keeps it, and every
// other byte kept.
testing::AssertionResult KeyAddedToKeyMissingFixture(const std::string& before, const std::string& after)
{
    // Wine sorts Brenvik before Microsoft under Software; the fixtures that have the key agree.
    size_t at = before.find("[Software\\\\Microsoft\\\\Internet Explorer\\\\Main]");
    if (at == std::string::npos || after.size() <= before.size())
        return testing::AssertionFailure() << "no key added";
    size_t added = after.size() - before.size();
    if (after.substr(0, at) != before.substr(0, at) || after.substr(at + added) != before.substr(at))
        return testing::AssertionFailure() << "other bytes changed";
    if (!std::regex_match(after.substr(at, added), std::regex("\\[Software\\\\\\\\Brenvik\\] [0-9]+\n#time=[0-9a-f]+\n\n")))
        return testing::AssertionFailure() << "added " << after.substr(at, added);
    return testing::AssertionSuccess();
}

TEST(KeyCreation, AddsTheMissingKeyWhereWineKeepsItAndKeepsEveryOtherByte)
{
    TestPrefix prefix;
    const std::string before = FixtureText("key-missing.reg");
    WriteFile(prefix.UserReg(), before);
    fs::permissions(prefix.UserReg(), fs::perms(0640));

    EXPECT_EQ(LookupInstallDir(), "");

    const std::string after = ReadFile(prefix.UserReg());
    EXPECT_TRUE(KeyAddedToKeyMissingFixture(before, after));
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

// Where wineserver keeps the lock of a prefix: "server-<device>-<inode>" in hex.
std::string ServerDirName(const fs::path& prefix)
{
    struct stat st {};
    stat(prefix.c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

// Points TMPDIR at dir for the life of the object.
class TempDirOverride {
public:
    explicit TempDirOverride(const fs::path& dir)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        fs::create_directories(dir);
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDirOverride()
    {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

struct ServerLayoutCase {
    const char* what;
    const char* nameFile;  // the content of <prefix>/wineserver; nullptr for none
    bool upstreamRoot;  // the lock in /tmp/.wine-<uid>/, else in the temporary directory under nameFile
    bool lockHeld;
    bool keyWritten;
};

void PrintTo(const ServerLayoutCase& c, std::ostream* out)
{
    *out << c.what;
}

class ServerLayout : public testing::TestWithParam<ServerLayoutCase> {};

TEST_P(ServerLayout, KeyIsWrittenOnlyWhenNoWineserverCanHoldThePrefix)
{
    const ServerLayoutCase& c = GetParam();
    TestPrefix prefix;
    TempDirOverride tmp(prefix.Root() / "tmp");
    const std::string before = FixtureText("key-missing.reg");
    WriteFile(prefix.UserReg(), before);
    if (c.nameFile)
        WriteFile(prefix.Root() / "wineserver", c.nameFile);

    fs::path root = c.upstreamRoot ? fs::path("/tmp/.wine-" + std::to_string(getuid())) : prefix.Root() / "tmp" / "wine-qxtest";
    bool madeRoot = !fs::exists(root);
    fs::path serverDir = root / ServerDirName(prefix.Root());
    fs::create_directories(serverDir);
    int fd = open((serverDir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (c.lockHeld) {
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    }

    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_EQ(ReadFile(prefix.UserReg()) != before, c.keyWritten);

    close(fd);
    fs::remove_all(serverDir);
    // Only when empty: /tmp/.wine-<uid>/ is shared with the other rows run at the same time, and with
    // any Wine of the user's.
    std::error_code inUse;
    if (madeRoot)
        fs::remove(root, inUse);
}

INSTANTIATE_TEST_SUITE_P(KeyCreation, ServerLayout, testing::Values(
    ServerLayoutCase{"upstream Wine, running", nullptr, true, true, false},
    ServerLayoutCase{"upstream Wine, ended", nullptr, true, false, true},
    ServerLayoutCase{"Debian's Wine, running", "wine-qxtest", false, true, false},
    ServerLayoutCase{"Debian's Wine, ended", "wine-qxtest", false, false, true},
    // The folder it names is gone, as after a restart, and no process works in it.
    ServerLayoutCase{"Debian's Wine, folder elsewhere", "wine-elsewhere", false, true, true},
    ServerLayoutCase{"a name we cannot follow", "../wine-qxtest", false, true, false}));

// A wineserver of a temporary folder we do not know, caught while it loads or saves the registry: it
// then works in the prefix, not in its server folder, and is known by the lock it keeps open.
TEST(KeyCreation, WritesNothingWhileAWineserverWorksInThePrefix)
{
    TestPrefix prefix;
    TempDirOverride tmp(prefix.Root() / "tmp");
    const std::string before = FixtureText("key-missing.reg");
    WriteFile(prefix.UserReg(), before);
    WriteFile(prefix.Root() / "wineserver", "wine-qxtest");
    fs::path serverDir = prefix.Root() / "elsewhere" / "wine-qxtest" / ServerDirName(prefix.Root());
    fs::create_directories(serverDir);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int fd = open((serverDir / "lock").c_str(), O_RDWR | O_CREAT, 0600);
        bool held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 && chdir(prefix.Root().c_str()) == 0;
        char byte = held ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, 1);

    EXPECT_EQ(LookupInstallDir(), "");
    EXPECT_EQ(ReadFile(prefix.UserReg()), before);

    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
}

// Runs `wineserver -p` on the current prefix with Debian's Wine's server folder under tmp, and ends
// it at the end (`wineserver -k` takes two seconds).
class RealWineserver {
public:
    RealWineserver(const fs::path& prefix, const fs::path& tmp)
    {
        fs::create_directories(tmp);
        std::string command = "TMPDIR='" + tmp.string() + "' '" QX_WINESERVER "' -p";
        // It returns once the server holds its lock.
        if (std::system(command.c_str()) != 0)
            return;
        std::string lockFile = (tmp / ReadFile(prefix / "wineserver") / ServerDirName(prefix) / "lock").string();
        lock_ = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~RealWineserver()
    {
        if (pid_t pid = Holder(); pid > 0) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 500 && Holder() > 0; ++i)
                usleep(10000);
        }
        if (lock_ >= 0)
            close(lock_);
    }

    // The process that holds the lock of the server, 0 when none does.
    pid_t Holder() const
    {
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        if (lock_ < 0 || fcntl(lock_, F_GETLK, &query) != 0 || query.l_type == F_UNLCK)
            return 0;
        return query.l_pid;
    }

private:
    int lock_ = -1;
};

TEST(KeyCreation, WritesNothingWhileARealWineserverServesThePrefix)
{
    if (std::string(QX_WINESERVER).empty())
        GTEST_SKIP() << "Wine is not installed";
    // Wine started with our temporary directory, and with another one.
    for (bool sameTempDir : {true, false}) {
        SCOPED_TRACE(sameTempDir ? "same temporary directory" : "another temporary directory");
        TestPrefix prefix;
        const std::string before = FixtureText("key-missing.reg");
        WriteFile(prefix.UserReg(), before);
        std::optional<TempDirOverride> tmp;
        if (sameTempDir)
            tmp.emplace(prefix.Root() / "tmp");
        RealWineserver server(prefix.Root(), prefix.Root() / "tmp");
        ASSERT_GT(server.Holder(), 0);

        EXPECT_EQ(LookupInstallDir(), "");
        EXPECT_EQ(ReadFile(prefix.UserReg()), before);
    }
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
        RegLines lines(text);
        std::string result = AddKey(text, ScanRegistryFile(lines, c.path).value(), c.path, 1797312767);
        std::vector<RegKey> reread = ParseRegistryFile(result).value();
        ASSERT_EQ(reread.size(), keys.size() + 1);
        EXPECT_EQ(reread[c.before].path, c.path) << "before index " << c.before;
        EXPECT_EQ(reread[c.before].values.size(), 0u);
        EXPECT_NE(result.find("] 1797312767\n#time=1dd8c55b"), std::string::npos);
    }
}

TEST(KeyCreation, GivesUpWhenTheFileChangedMeanwhile)
{
    // Wine saves by renaming a new file over the old one; another program may write in place. A file
    // with a second name is written in place, and gives up just the same.
    for (auto [renamed, hardLink] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
        SCOPED_TRACE(std::string(renamed ? "renamed" : "written in place") + (hardLink ? ", hard link" : ""));
        TestPrefix prefix;
        WriteFile(prefix.UserReg(), "as read\n");
        const fs::path other = prefix.Root().parent_path() / "other.reg";
        if (hardLink)
            fs::create_hard_link(prefix.UserReg(), other);
        int fd = open(prefix.UserReg().c_str(), O_RDONLY);
        struct stat read {};
        ASSERT_EQ(fstat(fd, &read), 0);
        if (renamed) {
            WriteFile(prefix.Root() / "saved", "saved by wine\n");
            fs::rename(prefix.Root() / "saved", prefix.UserReg());
        } else {
            WriteFile(prefix.UserReg(), "saved by wine\n");
        }
        EXPECT_FALSE(InsertIntoFileIfUnchanged(prefix.UserReg(), fd, read, 3, "ours "));
        close(fd);
        EXPECT_EQ(ReadFile(prefix.UserReg()), "saved by wine\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(prefix.Root()), fs::directory_iterator()), 1);

        fd = open(prefix.UserReg().c_str(), O_RDONLY);
        ASSERT_EQ(fstat(fd, &read), 0);
        EXPECT_TRUE(InsertIntoFileIfUnchanged(prefix.UserReg(), fd, read, 6, "ours "));
        close(fd);
        EXPECT_EQ(ReadFile(prefix.UserReg()), "saved ours by wine\n");
        if (hardLink && !renamed) {
            EXPECT_EQ(ReadFile(other), "saved ours by wine\n");
        }
    }
}

// A file far larger than one read: lines and values cross the pieces it is read in.
TEST(KeyCreation, ReadsALargeFileInPieces)
{
    // Keys that sort before the game's key (Apps), and after it (Vendors).
    auto filler = [](const std::string& name) {
        std::string keys;
        for (int i = 0; keys.size() < 300000; ++i)
            keys += "\n[Software\\\\" + name + std::to_string(100000 + i) + "] 1\n\"State\"=hex:00,01,02,03,\\\n  04,05\n";
        return keys;
    };
    const std::string game = "\n[Software\\\\Brenvik\\\\Quenvale] 1\n\"GameDir\"=\"C:\\\\Games\\\\\"\n";
    const std::string header = "WINE REGISTRY Version 2\n";
    TestPrefix prefix;
    WriteFile(prefix.UserReg(), header + filler("Apps\\\\") + game + filler("Vendors\\\\"));
    EXPECT_EQ(LookupInstallDir(), "C:\\Games\\");

    const std::string before = header + filler("Apps\\\\") + filler("Vendors\\\\");
    WriteFile(prefix.UserReg(), before);
    EXPECT_EQ(LookupInstallDir(), "");
    const std::string after = ReadFile(prefix.UserReg());
    RegLines lines(before);
    const RegScan scan = ScanRegistryFile(lines, u"Software\\Brenvik").value();
    EXPECT_EQ(scan.insertAt, header.size() + filler("Apps\\\\").size() + 1);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, scan.insertAt), before.substr(0, scan.insertAt));
    EXPECT_EQ(after.substr(scan.insertAt + after.size() - before.size()), before.substr(scan.insertAt));
    EXPECT_TRUE(after.substr(scan.insertAt).starts_with("[Software\\\\Brenvik] "));
}

// Lines that end with CR LF get a key whose lines end so too.
TEST(KeyCreation, KeepsTheFilesLineEnds)
{
    std::string crlf;
    for (char c : FixtureText("key-missing.reg")) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    TestPrefix prefix;
    WriteFile(prefix.UserReg(), crlf);
    EXPECT_EQ(LookupInstallDir(), "");
    const std::string after = ReadFile(prefix.UserReg());
    ASSERT_GT(after.size(), crlf.size());
    for (size_t at = after.find('\n'); at != std::string::npos; at = after.find('\n', at + 1))
        ASSERT_EQ(after[at - 1], '\r') << "a bare LF at " << at;
    EXPECT_TRUE(KeyExists(ParseRegistryFile(after).value(), u"Software\\Brenvik"));
}

// The names in folder, each with what it is: a link with where it leads, or the file's inode.
std::map<std::string, std::string> Entries(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        entries[entry.path().filename()] =
            S_ISLNK(st.st_mode) ? "link to " + fs::read_symlink(entry.path()).string() : "inode " + std::to_string(st.st_ino);
    }
    return entries;
}

enum class UserRegKind { PlainFile, Link, HardLink };

struct SharedFileCase {
    const char* name;
    UserRegKind kind;
    const char* fixture;
    const char* installDir;  // what the lookup reads through the name user.reg
    bool keyAdded;
};

void PrintTo(const SharedFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class SharedFile : public testing::TestWithParam<SharedFileCase> {};

// A prefix may share its user.reg: the key goes into the file the prefix uses, and every name of it
// stays, as Wine's own server keeps them.
TEST_P(SharedFile, KeepsEveryNameOfTheRegistryFile)
{
    const SharedFileCase& c = GetParam();
    TestPrefix prefix;
    const fs::path shared = prefix.Root().parent_path() / "shared";
    fs::create_directory(shared);
    const std::string before = FixtureText(c.fixture);
    const fs::path file = c.kind == UserRegKind::PlainFile ? prefix.UserReg() : shared / "user.reg";
    WriteFile(file, before);
    fs::permissions(file, fs::perms(0640));
    if (c.kind == UserRegKind::Link)
        fs::create_symlink(file, prefix.UserReg());
    else if (c.kind == UserRegKind::HardLink)
        fs::create_hard_link(file, prefix.UserReg());
    const auto prefixEntries = Entries(prefix.Root());
    const auto sharedEntries = Entries(shared);

    EXPECT_EQ(LookupInstallDir(), c.installDir);

    const std::string after = ReadFile(file);
    if (c.keyAdded) {
        EXPECT_TRUE(KeyAddedToKeyMissingFixture(before, after));
    } else {
        EXPECT_TRUE(after == before) << "the file changed";
    }
    EXPECT_TRUE(ReadFile(prefix.UserReg()) == after) << "user.reg is another file";
    EXPECT_EQ(ModeOf(file), 0640u);
    // A link stays the same link, and a file with two names stays one file; a file with one name
    // may be replaced beside itself, and nothing of ours is left there.
    if (c.kind != UserRegKind::PlainFile) {
        EXPECT_EQ(Entries(prefix.Root()), prefixEntries);
    }
    if (c.kind == UserRegKind::HardLink) {
        EXPECT_EQ(Entries(shared), sharedEntries);
    }
    EXPECT_EQ(Entries(prefix.Root()).size(), prefixEntries.size());
    EXPECT_EQ(Entries(shared).size(), sharedEntries.size());
}

INSTANTIATE_TEST_SUITE_P(KeyCreation, SharedFile, testing::Values(
    SharedFileCase{"LinkKeyMissing", UserRegKind::Link, "key-missing.reg", "", true},
    SharedFileCase{"LinkKeyPresent", UserRegKind::Link, "reg-sz.reg", "C:\\Games\\Quenvale\\", false},
    SharedFileCase{"HardLink", UserRegKind::HardLink, "key-missing.reg", "", true},
    SharedFileCase{"PlainFile", UserRegKind::PlainFile, "key-missing.reg", "", true}),
    [](const testing::TestParamInfo<SharedFileCase>& row) { return std::string(row.param.name); });

// A file with more than one name is written in place; a full disk (a file size limit stands in for
// one) must find it before any old byte has moved.
TEST(KeyCreation, AHardLinkedFileThatCannotGrowStaysAsItWas)
{
    TestPrefix prefix;
    const fs::path other = prefix.Root().parent_path() / "other.reg";
    const std::string before = FixtureText("key-missing.reg");
    WriteFile(other, before);
    fs::create_hard_link(other, prefix.UserReg());

    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit full = saved;
    full.rlim_cur = before.size();
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &full);
    const std::string dir = LookupInstallDir();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(dir, "");
    EXPECT_EQ(ReadFile(other), before);
    EXPECT_EQ(fs::hard_link_count(other), 2u);
}

// A file with more than one name gets the bytes that the save by rename writes for a file with one,
// whatever its size beside the pieces its tail moves in, and wherever the key goes.
TEST(KeyCreation, WritesAFileWithSeveralNamesInPlaceAsTheRenameWrites)
{
    constexpr size_t piece = InPlacePiece;
    const std::string insertion = "[Software\\\\Brenvik] 1797312767\n#time=1dd8c55b\n\n";
    struct {
        size_t size;
        size_t at;
    } cases[] = {
        {piece - 100, 30}, {piece - 100, piece - 130},
        {piece, 30}, {piece, piece - 20}, {piece, piece - insertion.size() / 2},
        {piece + 1, 30}, {piece + 1, piece + 1},
        {5 * piece + 123, 30}, {5 * piece + 123, 5 * piece + 100}, {5 * piece + 123, 2 * piece - 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", key at " + std::to_string(c.at));
        // Every line numbered, so that a byte moved by the wrong amount shows.
        std::string before;
        for (size_t line = 0; before.size() < c.size; ++line)
            before += "line " + std::to_string(line) + "\n";
        before.resize(c.size);

        std::string written[2];
        for (bool hardLink : {false, true}) {
            TestPrefix prefix;
            WriteFile(prefix.UserReg(), before);
            const fs::path other = prefix.Root().parent_path() / "other.reg";
            if (hardLink)
                fs::create_hard_link(prefix.UserReg(), other);
            const int fd = open(prefix.UserReg().c_str(), O_RDONLY);
            struct stat read {};
            ASSERT_EQ(fstat(fd, &read), 0);
            EXPECT_TRUE(InsertIntoFileIfUnchanged(prefix.UserReg(), fd, read, c.at, insertion));
            close(fd);
            written[hardLink] = ReadFile(prefix.UserReg());
            if (hardLink) {
                EXPECT_EQ(fs::hard_link_count(other), 2u);
                EXPECT_TRUE(ReadFile(other) == written[hardLink]) << "the other name shows another file";
            }
        }
        EXPECT_TRUE(written[false] == before.substr(0, c.at) + insertion + before.substr(c.at)) << "renamed";
        EXPECT_TRUE(written[true] == written[false]) << "written in place";
    }
}

struct UnusableCase {
    const char* name;
    void (*make)(const fs::path& userReg);
    bool toldWhy;  // one line on stderr says why
    std::string why = "";  // what that line holds besides the file's name
};

void PrintTo(const UnusableCase& c, std::ostream* out)
{
    *out << c.name;
}

// What a lookup in a child process gave, and what it wrote on stderr; "killed" when the child did
// not end by itself within the time bound and the memory cap.
struct ChildLookup {
    std::string result;
    std::string errors;
};

ChildLookup LookupInChild(const fs::path& errorFile)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {"no pipe", ""};
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errors, STDERR_FILENO);
        alarm(10);
        // 256 MiB more than the child has mapped now (a sanitizer's shadow memory included).
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit cap {};
        cap.rlim_cur = cap.rlim_max = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256 << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(2);
        try {
            const std::string result = LookupOrError();
            (void)!write(pipeFds[1], result.data(), result.size());
        } catch (...) {
            _exit(3);  // out of memory, say: the test's own run goes on in the parent only
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result = "killed";
    return {result, ReadFile(errorFile)};
}

class UnusableRegistry : public testing::TestWithParam<UnusableCase> {};

// A user.reg that never ends, or blocks, is no registry: the lookup gives "" at once, within a small
// memory cap, writes nothing, and says why.
TEST_P(UnusableRegistry, IsNoRegistryAndIsNotReadWithoutEnd)
{
    const UnusableCase& c = GetParam();
    TestPrefix prefix;
    c.make(prefix.UserReg());
    const auto entries = Entries(prefix.Root());

    const ChildLookup lookup = LookupInChild(prefix.Root().parent_path() / "stderr");

    EXPECT_EQ(lookup.result, "");
    if (c.toldWhy) {
        EXPECT_NE(lookup.errors.find(prefix.UserReg().string() + ": "), std::string::npos) << lookup.errors;
        EXPECT_NE(lookup.errors.find(c.why), std::string::npos) << lookup.errors;
        EXPECT_EQ(std::count(lookup.errors.begin(), lookup.errors.end(), '\n'), 1) << lookup.errors;
        EXPECT_TRUE(lookup.errors.ends_with('\n')) << lookup.errors;
    } else {
        EXPECT_EQ(lookup.errors, "");
    }
    EXPECT_EQ(Entries(prefix.Root()), entries);
}

INSTANTIATE_TEST_SUITE_P(KeyCreation, UnusableRegistry, testing::Values(
    UnusableCase{"LinkToDevZero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, true},
    UnusableCase{"LinkToDevUrandom", [](const fs::path& file) { fs::create_symlink("/dev/urandom", file); }, true},
    UnusableCase{"FifoWithoutWriter", [](const fs::path& file) { mkfifo(file.c_str(), 0600); }, true},
    UnusableCase{"Folder", [](const fs::path& file) { fs::create_directory(file); }, true},
    UnusableCase{"LinkToItself", [](const fs::path& file) { fs::create_symlink("user.reg", file); }, true},
    // Sparse: no disk, and no time to make it. Its one line would be read whole.
    UnusableCase{"LargerThanARegistry", [](const fs::path& file) { WriteFile(file, ""); fs::resize_file(file, MaxUserRegSize + 1); },
                 true, std::to_string(MaxUserRegSize + 1) + " bytes, more than the " + std::to_string(MaxUserRegSize)},
    // A regular file whose content has no end: read no further than its size (0).
    UnusableCase{"LinkToProcPagemap", [](const fs::path& file) { fs::create_symlink("/proc/self/pagemap", file); }, false}),
    [](const testing::TestParamInfo<UnusableCase>& row) { return std::string(row.param.name); });

} // namespace
