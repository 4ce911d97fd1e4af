#include "PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
        ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

UniqueFd CreateTempBeside(const std::string& target, std::string& tempPath)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = dir + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    UniqueFd fd(mkostemp(buffer.data(), O_CLOEXEC));
    if (fd.Valid())
        tempPath = buffer.data();
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SyncDirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        fsync(fd.Get());
}

bool ReplaceFileIfUnchanged(const std::string& path, const std::string& expected, const std::string& replacement)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::string tempPath;
    UniqueFd fd = CreateTempBeside(path, tempPath);
    if (!fd.Valid())
        return false;
    bool ok = WriteAll(fd.Get(), replacement.data(), replacement.size()) && fchmod(fd.Get(), st.st_mode & 07777) == 0 &&
              (fchown(fd.Get(), st.st_uid, st.st_gid) == 0 || errno == EPERM) && fsync(fd.Get()) == 0 && fd.Close() == 0;
    // Checked as late as possible: from here to the rename is the only window left for a lost update.
    ok = ok && ReadWholeFile(path) == expected;
    ok = ok && rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncDirectoryOf(path);
    return true;
}
