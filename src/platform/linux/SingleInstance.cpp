// The named mutex on Linux: a lock file held with flock, which the kernel lets go of when the process
// ends. It lies in $XDG_RUNTIME_DIR when that is a directory of ours that nobody else may write to,
// else in a private directory of the program's under the temporary directory (TMPDIR, default /tmp):
// <programName>-<uid>, mode 0700. A directory that is not ours, or a symbolic link in its place, makes
// the mutex unobtainable there. When the mutex cannot be had for another reason than another owner,
// the reason is told in one line on standard error.
#include "SingleInstance.h"

#include "Exceptions.h"
#include "PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What keeps path from being a private directory of ours: a real directory (not a link to one), owned
// by us, that no other user can write to. "" when it is one.
std::string WhyNotPrivate(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return path + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return path + " is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    if (info.st_uid != getuid())
        return path + " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " can be written by other users";
    return "";
}

// The folder of the lock file, or why there is none.
std::optional<std::string> LockDirectory(const char* programName, std::string& why)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && WhyNotPrivate(runtime).empty())
        return std::string(runtime);

    std::string dir = TempDirectory() + "/" + programName + "-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);  // it may exist already; the check below decides
    why = WhyNotPrivate(dir);
    if (!why.empty())
        return std::nullopt;
    return dir;
}

// Another copy that holds the lock is the expected refusal and goes unsaid; anything else that keeps
// us from the lock is told in one line, as the program shows nothing.
void TellWhy(const char* programName, const std::string& why)
{
    std::fprintf(stderr, "%s: cannot take the lock that keeps a second copy from starting: %s\n", programName, why.c_str());
}

} // namespace

// The locked file; closing it lets go of the lock.
struct TNamedMutex::Hold {
    explicit Hold(int file) : fd(file) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // The file stays: removing it would let a second process lock a new file of the same name while
    // a third still holds the old one.
    ~Hold() { close(fd); }
    const int fd;
};

TNamedMutex::TNamedMutex(const AnsiString& name, const char* programName)
{
    std::string why;
    std::optional<std::string> dir = LockDirectory(programName, why);
    if (!dir) {
        TellWhy(programName, why);
        return;
    }
    std::string path = *dir + "/" + AnsiToUtf8(name) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        TellWhy(programName, path + ": " + std::strerror(errno));
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            TellWhy(programName, path + ": " + std::strerror(errno));
        close(fd);
        return;
    }
    held_ = std::make_unique<Hold>(fd);
}

TNamedMutex::~TNamedMutex()
{
    Release();
}

void TNamedMutex::Release()
{
    held_.reset();
}
