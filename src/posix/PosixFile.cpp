#include "PosixFile.h"

#include "FileReplacement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    Close();
}

int UniqueFd::Release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::Close()
{
    if (fd_ < 0)
        return 0;
    int rc = close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = Uninterrupted([&] { return read(fd.Get(), buffer, sizeof buffer); });
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = Uninterrupted([&] { return write(fd, data, size); });
        if (n < 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// The folder of path, with its closing '/' ("" for the current one), and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The permissions that open() gives a new file asked for with permissions: those less the umask.
mode_t NewFileMode(mode_t permissions)
{
    mode_t mask = umask(0);
    umask(mask);
    return permissions & ~mask;
}

// Makes a rename in the directory of path durable. Failures are ignored: the rename has happened.
void SyncDirectoryOf(const std::string& path)
{
    std::string dir = SplitPath(path).first;
    UniqueFd fd(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        fsync(fd.Get());
}

} // namespace

int ReplacementFile::Create(const std::string& target, std::string_view mark)
{
    Abandon();
    auto [dir, name] = SplitPath(target);
    std::string pattern = dir + ReplacementPrefix(name, mark) + std::string(ReplacementSuffixLength, 'X');
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    UniqueFd fd(mkostemp(buffer.data(), O_CLOEXEC));
    if (!fd.Valid())
        return errno;
    // Held until the file is renamed or removed: RemoveLeftoversBeside leaves it alone meanwhile.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        unlink(buffer.data());
        return error;
    }
    target_ = target;
    path_ = buffer.data();
    fd_ = std::move(fd);
    return 0;
}

int ReplacementFile::Flush(const struct stat* replaced, mode_t permissions)
{
    replaceExisting_ = replaced != nullptr;
    if (fchmod(fd_.Get(), replaced ? replaced->st_mode & 07777 : NewFileMode(permissions)) != 0)
        return errno;
    // Only root may give a file away; for everyone else the replaced file is theirs already.
    if (replaced && fchown(fd_.Get(), replaced->st_uid, replaced->st_gid) != 0 && errno != EPERM)
        return errno;
    return fsync(fd_.Get()) == 0 ? 0 : errno;
}

int ReplacementFile::Rename()
{
    int rc = replaceExisting_ ? rename(path_.c_str(), target_.c_str())
                              : renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    // A filesystem without the no-replace form.
    if (rc != 0 && !replaceExisting_ && errno == EINVAL)
        rc = rename(path_.c_str(), target_.c_str());
    if (rc != 0)
        return errno;
    path_.clear();
    fd_.Close();
    SyncDirectoryOf(target_);
    return 0;
}

void ReplacementFile::Abandon() noexcept
{
    // Removed while still locked, so that no cleaner takes it for a leftover first.
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
    fd_.Close();
}

void RemoveLeftoversBeside(const std::string& target, std::string_view mark)
{
    auto [dir, name] = SplitPath(target);
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.empty() ? "." : dir.c_str()), closedir);
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder.get())) {
        std::string_view candidate = entry->d_name;
        if (!IsReplacementName(candidate, name, mark))
            continue;
        std::string path = dir + std::string(candidate);
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {};
        if (!fd.Valid() || fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid() ||
            flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file we hold, not one that took its name meanwhile.
        struct stat onDisk {};
        if (lstat(path.c_str(), &onDisk) == 0 && onDisk.st_dev == held.st_dev && onDisk.st_ino == held.st_ino)
            unlink(path.c_str());
    }
}

bool ReadAllAt(int fd, char* buffer, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = Uninterrupted([&] { return pread(fd, buffer, size, at); });
        if (n <= 0)
            return false;
        buffer += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool WriteAllAt(int fd, const char* buffer, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = Uninterrupted([&] { return pwrite(fd, buffer, size, at); });
        if (n < 0)
            return false;
        buffer += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool CopyRange(int source, off_t from, off_t to, int target)
{
    char buffer[1 << 16];
    while (from < to) {
        const size_t want = static_cast<size_t>(std::min<off_t>(to - from, sizeof buffer));
        const ssize_t n = Uninterrupted([&] { return pread(source, buffer, want, from); });
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(target, buffer, static_cast<size_t>(n)))
            return false;
        from += n;
    }
    return true;
}

bool OpenInAnotherProcess(const struct stat& file)
{
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return false;
    const std::string self = std::to_string(getpid());
    while (const dirent* process = readdir(proc.get())) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9' || process->d_name == self)
            continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd/";
        std::unique_ptr<DIR, int (*)(DIR*)> list(opendir(fds.c_str()), closedir);
        if (!list)
            continue;
        while (const dirent* fd = readdir(list.get())) {
            struct stat held {};
            if (fd->d_name[0] != '.' && stat((fds + fd->d_name).c_str(), &held) == 0 && held.st_dev == file.st_dev &&
                held.st_ino == file.st_ino)
                return true;
        }
    }
    return false;
}

std::string TempDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}
