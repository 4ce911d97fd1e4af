// What the Linux file stream does on its own under an installation: Unix permissions, a linked
// target, a run killed in the middle and a full disk.

#include "Exceptions.h"
#include "FileStream.h"
#include "InstallationTest.h"
#include "TestPayloads.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST_F(Installation, KeepsThePermissionsOfTheReplacedFile)
{
    WriteFile(File(), "old");
    fs::permissions(File(), fs::perms(0640));
    EXPECT_TRUE(ExtractPayload("GOOD", Target));
    EXPECT_EQ(ModeOf(File()), 0640u);
}

// Wine writes through a symbolic link to the file it names; so do we, and the link stays.
TEST_F(Installation, WritesThroughALinkedTarget)
{
    const fs::path real = game_.Prefix().Root() / "elsewhere.mbl";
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

} // namespace
