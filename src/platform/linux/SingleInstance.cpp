#include "SingleInstance.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real directory (not a link to one) owned by us that no other user can write to.
bool IsPrivateDirectory(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> LockDirectory(const char* programName)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateDirectory(runtime))
        return std::string(runtime);

    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" + programName + "-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);  // it may exist already; the check below decides
    if (!IsPrivateDirectory(dir))
        return std::nullopt;
    return dir;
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
    std::optional<std::string> dir = LockDirectory(programName);
    if (!dir)
        return;
    std::string path = *dir + "/" + AnsiToUtf8(name) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
