#include "UserRegistry.h"

#include "PosixFile.h"
#include "WinePrefix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a socket";
}

// The program shows only that the game is not installed; the one line here tells the player why.
void TellWhyUnusable(const std::string& file, const std::string& why)
{
    std::fprintf(stderr, "%s: cannot read the registry %s: %s\n", program_invocation_short_name, file.c_str(),
                 why.c_str());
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

// A file whose bytes from offset at on move up to make room for an insertion, written in place.
class GrowingFile {
public:
    GrowingFile(RandomAccess& file, off_t at, const std::string& insertion, size_t piece)
        : file_(file), at_(at), insertion_(insertion), moved_(at + static_cast<off_t>(insertion.size())), buffer_(piece) {}

    // Writes at most a piece of the new content, [from, from + size), where it goes. It is made whole
    // before any of it is written: the old bytes it needs lie below from + size, so a writer that goes
    // from the end down reads only bytes that are still the old ones.
    bool Write(off_t from, size_t size)
    {
        // Those below moved_ come from the insertion, the rest from the old bytes they replace.
        const size_t fromInsertion = static_cast<size_t>(std::clamp<off_t>(moved_ - from, 0, static_cast<off_t>(size)));
        std::copy_n(insertion_.data() + (from - at_), fromInsertion, buffer_.data());
        const size_t fromOld = size - fromInsertion;
        const off_t oldAt = from + static_cast<off_t>(fromInsertion) - static_cast<off_t>(insertion_.size());
        return (fromOld == 0 || file_.ReadAt(buffer_.data() + fromInsertion, fromOld, oldAt)) &&
               file_.WriteAt(buffer_.data(), size, from);
    }

private:
    RandomAccess& file_;
    off_t at_;
    const std::string& insertion_;
    off_t moved_;  // where the old byte at at_ goes
    std::vector<char> buffer_;
};

// The registry file itself, by its descriptor.
class DescriptorAccess final : public RandomAccess {
public:
    explicit DescriptorAccess(int fd) : fd_(fd) {}
    bool ReadAt(char* buffer, size_t size, off_t at) override { return ReadAllAt(fd_, buffer, size, at); }
    bool WriteAt(const char* buffer, size_t size, off_t at) override { return WriteAllAt(fd_, buffer, size, at); }
    void Truncate(off_t size) override { (void)!ftruncate(fd_, size); }

private:
    int fd_;
};

// Inserts into the file itself, as Wine's server saves a registry file with more than one name: a
// new file renamed over one name would part it from the others.
bool InsertInPlaceIfUnchanged(const std::string& path, const struct stat& read, size_t offset,
                              const std::string& insertion)
{
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    if (!fd.Valid() || fstat(fd.Get(), &now) != 0 || !Unchanged(now, read))
        return false;
    DescriptorAccess file(fd.Get());
    return InsertInPlace(file, read.st_size, static_cast<off_t>(offset), insertion, InPlacePiece) &&
           fsync(fd.Get()) == 0;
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

// Reads keyPath from the registry file, leaving it open in fd with its status in read for an
// insertion. Nothing when the file is missing (why stays empty) or unusable (why says why).
std::optional<RegScan> ScanUserReg(const std::string& file, std::u16string_view keyPath, UniqueFd& fd,
                                   struct stat& read, std::string& why)
{
    // Without blocking: a FIFO without a writer would hold the open for ever.
    fd = UniqueFd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || fstat(fd.Get(), &read) != 0) {
        // No prefix, or a prefix without a registry yet: the game is simply not installed.
        if (errno != ENOENT && errno != ENOTDIR)
            why = std::strerror(errno);
        return std::nullopt;
    }
    // A device or a FIFO may never end, and a folder holds no lines.
    if (!S_ISREG(read.st_mode)) {
        why = std::string("it is ") + FileKind(read.st_mode) + ", not a regular file";
        return std::nullopt;
    }
    if (read.st_size > MaxUserRegSize) {
        why = "it holds " + std::to_string(read.st_size) + " bytes, more than the " + std::to_string(MaxUserRegSize) +
              " that a registry may hold";
        return std::nullopt;
    }
    // One pass that keeps only this key: a prefix's registry can be tens of megabytes.
    RegLines lines(fd.Get(), static_cast<size_t>(read.st_size));
    return ScanRegistryFile(lines, keyPath);
}

} // namespace

std::optional<RegScan> ReadUserKey(const std::string& prefix, std::u16string_view keyPath, std::string& why)
{
    UniqueFd fd;
    struct stat read {};
    std::optional<RegScan> scan = ScanUserReg(prefix + "/user.reg", keyPath, fd, read, why);
    if (!scan && why.empty() && fd.Valid())
        why = "it does not read as a Wine registry file";
    return scan;
}

std::optional<RegScan> OpenUserKey(const std::string& prefix, std::u16string_view keyPath)
{
    const std::string file = prefix + "/user.reg";
    UniqueFd fd;
    struct stat read {};
    std::string why;
    std::optional<RegScan> scan = ScanUserReg(file, keyPath, fd, read, why);
    if (!why.empty())
        TellWhyUnusable(file, why);
    if (!scan || scan->keyExists)
        return scan;
    // A running wineserver holds the registry in memory and saves it over the file: it would not see
    // our key, and would drop it at its next save.
    if (WineServerStateOf(prefix) == WineServerState::Stopped)
        InsertIntoFileIfUnchanged(file, fd.Get(), read, scan->insertAt, KeyInsertion(*scan, keyPath, std::time(nullptr)));
    return scan;
}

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

bool InsertInPlace(RandomAccess& file, off_t size, off_t at, const std::string& insertion, size_t piece)
{
    const off_t grow = static_cast<off_t>(insertion.size());
    const off_t step = static_cast<off_t>(piece);
    GrowingFile growing(file, at, insertion, piece);
    // The new end reads only old bytes below the old end.
    for (off_t from = size; from < size + grow; from += step) {
        if (!growing.Write(from, static_cast<size_t>(std::min(step, size + grow - from)))) {
            // Back to the old size: the old content is still whole below it.
            file.Truncate(size);
            return false;
        }
    }
    for (off_t end = size; end > at; end -= step) {
        const off_t from = std::max(at, end - step);
        if (!growing.Write(from, static_cast<size_t>(end - from)))
            return false;
    }
    return true;
}
