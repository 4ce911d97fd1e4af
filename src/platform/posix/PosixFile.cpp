#include "PosixFile.h"

#include "FileReplacement.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

namespace {

// The folder of path, with its closing '/' ("" for the current one), and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The permissions that open() gives a new file: 0666 less the umask.
mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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

int ReplacementFile::Flush(const struct stat* replaced)
{
    replaceExisting_ = replaced != nullptr;
    if (fchmod(fd_.Get(), replaced ? replaced->st_mode & 07777 : NewFileMode()) != 0)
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

namespace {

// Copies the bytes of source from offset from, up to offset to or to its end, to the end of target.
bool CopyRange(int source, off_t from, off_t to, int target)
{
    char buffer[1 << 16];
    while (from < to) {
        ssize_t n = pread(source, buffer, static_cast<size_t>(std::min<off_t>(to - from, sizeof buffer)), from);
        if (n < 0 && errno == EINTR)
            continue;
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

bool SameTimes(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file is still as it was read. Wine saves by renaming a new file over the old one; any
// write in place changes the times.
bool Unchanged(const struct stat& now, const struct stat& read)
{
    return now.st_dev == read.st_dev && now.st_ino == read.st_ino && now.st_size == read.st_size &&
           SameTimes(now.st_mtim, read.st_mtim) && SameTimes(now.st_ctim, read.st_ctim);
}

bool ReadAllAt(int fd, char* buffer, size_t size, off_t at)
{
    while (size > 0) {
        ssize_t n = pread(fd, buffer, size, at);
        if (n < 0 && errno == EINTR)
            continue;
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
        ssize_t n = pwrite(fd, buffer, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        buffer += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// A file whose bytes from offset at on move up to make room for an insertion, written in place.
class GrowingFile {
public:
    static constexpr size_t Piece = 1 << 16;

    GrowingFile(int fd, off_t at, const std::string& insertion)
        : fd_(fd), at_(at), insertion_(insertion), moved_(at + static_cast<off_t>(insertion.size())) {}

    // Writes at most Piece bytes of the new content, [from, from + size), where they go. They are
    // made whole before any is written: the old bytes they need lie below from + size, so a writer
    // that goes from the end down reads only bytes that are still the old ones.
    bool Write(off_t from, size_t size)
    {
        // Those below moved_ come from the insertion, the rest from the old bytes they replace.
        const size_t fromInsertion = static_cast<size_t>(std::clamp<off_t>(moved_ - from, 0, static_cast<off_t>(size)));
        std::copy_n(insertion_.data() + (from - at_), fromInsertion, buffer_.data());
        const off_t oldAt = from + static_cast<off_t>(fromInsertion) - static_cast<off_t>(insertion_.size());
        return ReadAllAt(fd_, buffer_.data() + fromInsertion, size - fromInsertion, oldAt) &&
               WriteAllAt(fd_, buffer_.data(), size, from);
    }

private:
    int fd_;
    off_t at_;
    const std::string& insertion_;
    off_t moved_;  // where the old byte at at_ goes
    std::vector<char> buffer_ = std::vector<char>(Piece);
};

// Inserts into the file itself, as Wine's server saves a registry file with more than one name: a
// new file renamed over one name would part it from the others. The new end is written first, so a
// full disk stops us before any byte of the old content has moved.
bool InsertInPlaceIfUnchanged(const std::string& path, const struct stat& read, size_t offset,
                              const std::string& insertion)
{
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    if (!fd.Valid() || fstat(fd.Get(), &now) != 0 || !Unchanged(now, read))
        return false;
    const off_t size = read.st_size;
    const off_t at = static_cast<off_t>(offset);
    const off_t grow = static_cast<off_t>(insertion.size());
    constexpr off_t piece = GrowingFile::Piece;
    GrowingFile file(fd.Get(), at, insertion);
    // The new end reads only old bytes below the old end.
    for (off_t from = size; from < size + grow; from += piece) {
        if (!file.Write(from, static_cast<size_t>(std::min(piece, size + grow - from)))) {
            // Back to the old size: the old content is still whole below it.
            (void)!ftruncate(fd.Get(), size);
            return false;
        }
    }
    for (off_t end = size; end > at; end -= piece) {
        const off_t from = std::max(at, end - piece);
        if (!file.Write(from, static_cast<size_t>(end - from)))
            return false;
    }
    return fsync(fd.Get()) == 0;
}

// Replaces the file by a new one renamed over it, so that nobody ever sees it half written.
bool ReplaceIfUnchanged(const std::string& path, int source, const struct stat& read, size_t offset,
                        const std::string& insertion)
{
    ReplacementFile file;
    const off_t at = static_cast<off_t>(offset);
    if (file.Create(path) != 0 || !CopyRange(source, 0, at, file.Fd()) ||
        !WriteAll(file.Fd(), insertion.data(), insertion.size()) ||
        !CopyRange(source, at, std::numeric_limits<off_t>::max(), file.Fd()) || file.Flush(&read) != 0)
        return false;
    // Checked as late as possible: from here to the rename is the only window left for a lost update.
    struct stat now {};
    if (stat(path.c_str(), &now) != 0 || !Unchanged(now, read))
        return false;
    return file.Rename() == 0;
}

} // namespace

bool InsertIntoFileIfUnchanged(const std::string& path, int source, const struct stat& read, size_t offset,
                               const std::string& insertion)
{
    // A link stays, and so does the file it names: the new content goes to that file.
    std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
    if (!real)
        return false;
    if (read.st_nlink > 1)
        return InsertInPlaceIfUnchanged(real.get(), read, offset, insertion);
    return ReplaceIfUnchanged(real.get(), source, read, offset, insertion);
}
