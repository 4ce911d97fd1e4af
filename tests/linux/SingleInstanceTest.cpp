// The named mutex between processes: one owner at a time, released by Release or by the owner's
// end, and kept in a directory that only its user can reach.

#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch directory with XDG_RUNTIME_DIR and TMPDIR pointing where each test wants them.
class NamedMutexTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qx-mutex-XXXXXX").string();
        root = mkdtemp(pattern.data());
        runtime = root + "/run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        fs::remove_all(root);
    }

    std::string FallbackDir() const { return root + "/qxupdate-" + std::to_string(getuid()); }

    std::string root;
    std::string runtime;
};

TEST_F(NamedMutexTest, OneOwnerAtATimeUntilReleased)
{
    TNamedMutex first("WQV_SETUP", "qxupdate");
    ASSERT_TRUE(first.Owned());
    EXPECT_TRUE(fs::exists(runtime + "/WQV_SETUP.lock"));

    // Another owner is the expected refusal: nothing is said.
    testing::internal::CaptureStderr();
    TNamedMutex second("WQV_SETUP", "qxupdate");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(second.Owned());
    TNamedMutex other("OTHER", "qxupdate");
    EXPECT_TRUE(other.Owned());

    first.Release();
    EXPECT_FALSE(first.Owned());
    TNamedMutex third("WQV_SETUP", "qxupdate");
    EXPECT_TRUE(third.Owned());
}

TEST_F(NamedMutexTest, KilledOwnerLetsGo)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TNamedMutex held("WQV_SETUP", "qxupdate");
        char owned = held.Owned() ? '1' : '0';
        (void)!write(ready[1], &owned, 1);
        pause();
        _exit(0);
    }
    char owned = 0;
    ASSERT_EQ(read(ready[0], &owned, 1), 1);
    ASSERT_EQ(owned, '1');
    EXPECT_FALSE(TNamedMutex("WQV_SETUP", "qxupdate").Owned());

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(TNamedMutex("WQV_SETUP", "qxupdate").Owned());
    close(ready[0]);
    close(ready[1]);
}

TEST_F(NamedMutexTest, WithoutAPrivateRuntimeDirUsesAPrivateDirUnderTmp)
{
    for (bool unset : {true, false}) {
        SCOPED_TRACE(unset ? "unset" : "writable by others");
        if (unset)
            unsetenv("XDG_RUNTIME_DIR");
        else
            fs::permissions(runtime, fs::perms::all, fs::perm_options::replace);

        TNamedMutex mutex("WQV_SETUP", "qxupdate");
        EXPECT_TRUE(mutex.Owned());
        struct stat info {};
        ASSERT_EQ(lstat(FallbackDir().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::exists(FallbackDir() + "/WQV_SETUP.lock"));
        fs::remove_all(FallbackDir());
    }
}

// A refusal other than another owner says why in one line that names the place.
void ExpectOneLineNaming(const std::string& err, const std::string& place)
{
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
    EXPECT_NE(err.find(place), std::string::npos) << err;
}

TEST_F(NamedMutexTest, FallbackDirThatIsNotOursIsRefused)
{
    unsetenv("XDG_RUNTIME_DIR");
    std::string elsewhere = root + "/elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);

    struct Case {
        const char* what;
        void (*make)(const std::string& dir, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"symbolic link", [](const std::string& dir, const std::string& target) { fs::create_directory_symlink(target, dir); }},
        {"open to others", [](const std::string& dir, const std::string&) {
             fs::create_directory(dir);
             fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
         }},
        {"a plain file", [](const std::string& dir, const std::string&) { std::ofstream{dir}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(FallbackDir(), elsewhere);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(TNamedMutex("WQV_SETUP", "qxupdate").Owned());
        ExpectOneLineNaming(testing::internal::GetCapturedStderr(), FallbackDir());
        EXPECT_FALSE(fs::exists(elsewhere + "/WQV_SETUP.lock"));
        fs::remove_all(FallbackDir());
    }

    if (getuid() == 0) {
        // Owned by someone else: only root can make such a directory in a test.
        fs::create_directory(FallbackDir());
        fs::permissions(FallbackDir(), fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(chown(FallbackDir().c_str(), 12345, 12345), 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(TNamedMutex("WQV_SETUP", "qxupdate").Owned());
        ExpectOneLineNaming(testing::internal::GetCapturedStderr(), FallbackDir());
    }
}

} // namespace
