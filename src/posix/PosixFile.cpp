#include "PosixFile.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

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

std::string TempDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}
