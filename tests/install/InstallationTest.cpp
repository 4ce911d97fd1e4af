// The installation of a linked payload into a file of a Wine prefix, with the resources and the
// Windows paths under it.

#include "DecodePayload.h"
#include "Exceptions.h"
#include "FileStream.h"
#include "InstallLocation.h"
#include "Installation.h"
#include "PayloadCheck.h"
#include "PosixFile.h"
#include "Product.h"
#include "Resources.h"
#include "TestPayloads.h"
#include "TestPrefix.h"
#include "WinePath.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/file.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const AnsiString Target = "C:\\Games\\Quenvale\\qx_scr2.mbl";

class Installation : public testing::Test {
protected:
    Installation()
    {
        dir_ = prefix_.MakeGameFolder();
    }

    fs::path File() const { return dir_ / "qx_scr2.mbl"; }

    // Every name in the game directory: a leftover temporary file shows here.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    template <typename E>
    std::string MessageOf(const AnsiString& resource, const AnsiString& target)
    {
        try {
            ExtractPayload(resource, target);
        } catch (const E& e) {
            return e.Message;
        }
        return "no exception";
    }

    TestPrefix prefix_;
    fs::path dir_;
};

using Names = std::vector<std::string>;

std::string CannotCreate(const AnsiString& path, const AnsiString& reason)
{
    return "ファイル \"" + path + "\" を作成できません。" + reason;
}

TEST_F(Installation, CreatesTheTarget)
{
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

TEST_F(Installation, ReplacesTheFileInTheDirectoryTheRegistryNames)
{
    // The real user.reg of a prefix whose game is at C:\Games\Quenvale\.
    fs::copy_file(fs::path(QX_TEST_DATA) / "wine-user-reg" / "reg-sz.reg", prefix_.UserReg());
    WriteFile(File(), "the earlier release");
    EXPECT_TRUE(ExtractPayload("GOOD", LookupInstallDir() + TargetFileName));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

TEST_F(Installation, ReplacesALongerTargetWholeAndKeepsItsPermissions)
{
    WriteFile(File(), std::string(100000, 'o'));
    fs::permissions(File(), fs::perms(0640));
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ReadFile(File()), GoodContent);
    EXPECT_EQ(ModeOf(File()), 0640u);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

// A refusal leaves the game folder as it found it.
struct Refusal {
    const char* name;
    AnsiString resource;
    AnsiString target;
    // Prepares the game folder; returns a descriptor to keep open during the installation, or -1.
    int (*prepare)(const fs::path& file);
    std::string message;
};

int Nothing(const fs::path&)
{
    return -1;
}

int OldFile(const fs::path& file)
{
    WriteFile(file, "old");
    return -1;
}

int ReadOnlyFile(const fs::path& file)
{
    OldFile(file);
    fs::permissions(file, fs::perms(0444));
    return -1;
}

// Each way another program may guard the file, on a description of its own.
template <int Lock(int fd)>
int HeldFile(const fs::path& file)
{
    OldFile(file);
    int fd = open(file.c_str(), O_RDWR);
    if (Lock(fd) != 0)
        throw std::runtime_error("cannot lock the test file");
    return fd;
}

int RecordLock(int fd)
{
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &l);
}

int ReadLock(int fd)
{
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &l);
}

int SharedFlock(int fd)
{
    return flock(fd, LOCK_SH);
}

std::vector<Refusal> Refusals()
{
    const std::string held = CannotCreate(Target, "別のプログラムがこのファイルを使用しているため、アクセスできません。");
    const std::string missing = "NOPE リソースが見つかりません";
    return {
        {"ReadOnlyTarget", "GOOD", Target, ReadOnlyFile, CannotCreate(Target, "アクセスが拒否されました。")},
        {"RecordLock", "GOOD", Target, HeldFile<RecordLock>, held},
        {"ReadLock", "GOOD", Target, HeldFile<ReadLock>, held},
        {"SharedFlock", "GOOD", Target, HeldFile<SharedFlock>, held},
        // The full path is named, made as Windows makes it.
        {"MissingDirectory", "GOOD", "C:\\Games\\.\\Quenvale\\..\\Missing\\qx_scr2.mbl", Nothing,
         CannotCreate("C:\\Games\\Missing\\qx_scr2.mbl", "指定されたパスが見つかりません。")},
        {"MissingDrive", "GOOD", "D:\\qx_scr2.mbl", Nothing,
         CannotCreate("D:\\qx_scr2.mbl", "指定されたパスが見つかりません。")},
        // The resource is looked up before the target is touched.
        {"MissingResource", "NOPE", Target, Nothing, missing},
        {"MissingResourceBeforeReadOnlyTarget", "NOPE", Target, ReadOnlyFile, missing},
    };
}

class Refused : public Installation, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithItsMessageAndTheFolderUntouched)
{
    const Refusal& refusal = GetParam();
    const int held = refusal.prepare(File());
    const Names before = Listing();
    EXPECT_EQ(MessageOf<Exception>(refusal.resource, refusal.target), refusal.message);
    if (held >= 0)
        close(held);
    EXPECT_EQ(Listing(), before);
    if (!before.empty()) {
        EXPECT_EQ(ReadFile(File()), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Installation, Refused, testing::ValuesIn(Refusals()),
                         [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

// Wine writes through a symbolic link to the file it names; so do we, and the link stays.
TEST_F(Installation, WritesThroughALinkedTarget)
{
    const fs::path real = prefix_.Root() / "elsewhere.mbl";
    WriteFile(real, "old");
    fs::create_symlink(real, File());
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(fs::read_symlink(File()), real);
    EXPECT_EQ(ReadFile(real), GoodContent);
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

// A run killed in the middle of the decode, with and without an earlier file: it leaves no empty
// target, and the next run removes what it left.
TEST_F(Installation, ARunCutShortLeavesNoEmptyTargetAndTheNextRunClearsUp)
{
    for (bool earlierFile : {false, true}) {
        SCOPED_TRACE(earlierFile ? "earlier file" : "no earlier file");
        fs::remove(File());
        if (earlierFile)
            WriteFile(File(), "old");
        pid_t child = fork();
        if (child == 0) {
            try {
                TFileStream stream(Target, fmCreate);
                stream.Write("partial", 7);
                raise(SIGKILL);
            } catch (...) {
            }
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(fs::exists(File()), earlierFile);
        if (earlierFile) {
            EXPECT_EQ(ReadFile(File()), "old");
        }
        EXPECT_EQ(Listing().size(), earlierFile ? 2u : 1u) << "the killed run's temporary file";

        EXPECT_TRUE(ExtractPayload("GOOD", Target));
        EXPECT_EQ(ReadFile(File()), GoodContent);
        EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
    }
}

TEST_F(Installation, LeavesTheFileOfAWriterAtWorkAlone)
{
    ReplacementFile other;
    ASSERT_EQ(other.Create(File().string()), 0);
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_TRUE(fs::exists(other.Path()));
}

TEST_F(Installation, AFailedDecodeKeepsTheEarlierFile)
{
    // BROKEN fails after a first block has been written.
    EXPECT_EQ(MessageOf<EPayloadError>("BROKEN", Target), "パッチデータが壊れています");
    EXPECT_EQ(Listing(), Names{}) << "a target made for the installation goes again";

    WriteFile(File(), "old");
    EXPECT_EQ(MessageOf<EPayloadError>("BROKEN", Target), "パッチデータが壊れています");
    EXPECT_EQ(ReadFile(File()), "old");
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

class Summed : public Installation, public testing::WithParamInterface<SumCase> {};

// Every damaged payload of the table decodes to the end; only its sum tells, and the game's file stays.
TEST_P(Summed, ReplacesTheFileOnlyWhenTheSumHolds)
{
    const SumCase& row = GetParam();
    TResourceStream payload(HInstance, row.name, RT_RCDATA);
    TMemoryStream decoded;
    ASSERT_NO_THROW(DecodePayload(payload, decoded));

    WriteFile(File(), "old");
    if (row.holds) {
        EXPECT_TRUE(ExtractPayload(row.name, Target));
        EXPECT_EQ(ReadFile(File()), GoodContent);
    } else {
        EXPECT_EQ(MessageOf<EPayloadSumError>(row.name, Target), "パッチデータが壊れています");
        EXPECT_EQ(ReadFile(File()), "old");
    }
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

INSTANTIATE_TEST_SUITE_P(Installation, Summed, testing::ValuesIn(SumCases),
                         [](const testing::TestParamInfo<SumCase>& row) { return std::string(row.param.name); });

TEST_F(Installation, AFailedWriteKeepsTheEarlierFile)
{
    // A file size limit stands in for a full disk: BROKEN's first 1 MiB block does not fit.
    WriteFile(File(), "old");
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64 << 10;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message = MessageOf<EWriteError>("BROKEN", Target);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(message, "ストリームへの書き込みエラー");
    EXPECT_EQ(ReadFile(File()), "old");
    EXPECT_EQ(Listing(), Names{"qx_scr2.mbl"});
}

TEST_F(Installation, FindsJapaneseDirectories)
{
    // 'ソ' is 0x83 0x5C in code page 932: its trail byte must not split the name.
    // Names on disk are UTF-8; the program's literals are code page 932.
    fs::path japanese = prefix_.Root() / "drive_c" / u8"ゲーム" / u8"ソフト";
    fs::create_directories(japanese);
    EXPECT_TRUE(ExtractPayload("GOOD", "C:\\ゲーム\\ソフト\\qx_scr2.mbl"));
    EXPECT_EQ(ReadFile(japanese / "qx_scr2.mbl"), GoodContent);
}

TEST_F(Installation, MatchesExistingNamesWithoutRegardToCase)
{
    fs::rename(dir_, dir_.parent_path() / "QUENVALE");
    dir_ = dir_.parent_path() / "QUENVALE";
    WriteFile(dir_ / "QX_SCR2.MBL", "old");
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ReadFile(dir_ / "QX_SCR2.MBL"), GoodContent);
    EXPECT_EQ(Listing(), Names{"QX_SCR2.MBL"});

    // Beyond ASCII too: Greek capitals on disk, small letters in the name.
    fs::create_directories(prefix_.Root() / "drive_c" / u8"ΑΒΓ");
    EXPECT_TRUE(ExtractPayload("GOOD", "C:\\αβγ\\qx_scr2.mbl"));
    EXPECT_EQ(ReadFile(prefix_.Root() / "drive_c" / u8"ΑΒΓ" / "qx_scr2.mbl"), GoodContent);
}

TEST(WindowsPath, IsMadeFullAsWindowsMakesIt)
{
    struct {
        AnsiString given;
        AnsiString full;
    } cases[] = {
        {"C:\\Games\\Quenvale\\qx_scr2.mbl", "C:\\Games\\Quenvale\\qx_scr2.mbl"},
        {"c:/games//quenvale/./x\\..\\qx_scr2.mbl", "c:\\games\\quenvale\\qx_scr2.mbl"},
        {"\\Games\\qx_scr2.mbl", "C:\\Games\\qx_scr2.mbl"},
        {"C:\\..\\..\\qx_scr2.mbl", "C:\\qx_scr2.mbl"},
        {"C:\\ゲーム\\ソフト\\", "C:\\ゲーム\\ソフト\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapWindowsPath(c.given).fullPath, c.full) << c.given;
}

TEST(LinkedResources, AreFoundByTypeAndByNameWithoutRegardToCase)
{
    std::optional<std::span<const uint8_t>> good = FindResourceData(HInstance, "good", RT_RCDATA);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->size(), 16u + 4 + 28 + 3);  // header, four flag bytes, 28 literals, a three-byte match
    EXPECT_FALSE(FindResourceData(HInstance, "GOOD", RT_GROUP_ICON));
    EXPECT_FALSE(FindResourceData(HInstance, "GOO", RT_RCDATA));

    TResourceStream stream(HInstance, "Good", RT_RCDATA);
    EXPECT_EQ(stream.Size(), static_cast<int32_t>(good->size()));
    EXPECT_EQ(stream.Position(), 0);
    uint8_t byte = 1;
    EXPECT_EQ(stream.Write(&byte, 1), 0);
}

} // namespace
