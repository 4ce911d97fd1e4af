// The file stream's system calls on Linux. The Windows path names a file of the Wine prefix; the
// target is claimed with locks, and the new file takes its place by rename.

#include "FileReplacement.h"

#include "PosixFile.h"
#include "WinePath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each errno value as the refusal that Windows reports in its place: a folder at the target, like a
// file that may not be written, is a denied access.
SystemError ErrnoError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {SystemErrorKind::NotFound};
    case EACCES:
    case EPERM:
    case EISDIR:
        return {SystemErrorKind::AccessDenied};
    case ENOSPC:
    case EDQUOT:
        return {SystemErrorKind::DiskFull};
    case EEXIST:
        return {SystemErrorKind::AlreadyExists};
    case EROFS:
        return {SystemErrorKind::ReadOnlyMedium};
    case ENAMETOOLONG:
        return {SystemErrorKind::NameTooLong};
    case EINVAL:
    case EILSEQ:
        return {SystemErrorKind::BadName};
    case EIO:
        return {SystemErrorKind::IoError};
    default:
        return {SystemErrorKind::Other, static_cast<uint32_t>(error)};
    }
}

// Takes the file for this process alone. Programs that guard a file take either kind of lock, and an
// open-file-description lock also meets the record locks of other processes.
std::optional<SystemError> LockExclusively(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0)
        return errno == EAGAIN || errno == EACCES ? SystemError{SystemErrorKind::InUse} : ErrnoError(errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? SystemError{SystemErrorKind::InUse} : ErrnoError(errno);
    return std::nullopt;
}

} // namespace

struct FileReplacement::Handles {
    AnsiString fullPath;
    // The host path of the target, links resolved.
    std::string path;
    // The claimed file, when there was one: locked, so nobody else writes it meanwhile.
    UniqueFd target;
    struct stat claimed {};
    ReplacementFile file;
};

FileReplacement::FileReplacement()
    : handles_(std::make_unique<Handles>())
{
}

FileReplacement::~FileReplacement() = default;

const AnsiString& FileReplacement::FullPath() const
{
    return handles_->fullPath;
}

std::optional<SystemError> FileReplacement::Claim(const AnsiString& fileName)
{
    Handles& h = *handles_;
    MappedPath mapped = MapWindowsPath(fileName);
    h.fullPath = mapped.fullPath;
    if (mapped.error != 0)
        return ErrnoError(mapped.error);
    h.path = mapped.hostPath;
    // Wine writes through a symbolic link to the file it names, keeping the link; so do we.
    if (char* real = realpath(h.path.c_str(), nullptr)) {
        h.path = real;
        std::free(real);
    }

    // An existing file is never truncated.
    h.target = UniqueFd(open(h.path.c_str(), O_RDWR | O_CLOEXEC));
    if (!h.target.Valid()) {
        int error = errno;
        struct stat link {};
        // A link that leads nowhere is no place to create the file.
        if (error != ENOENT || (lstat(h.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            return ErrnoError(error);
        return std::nullopt;
    }
    if (fstat(h.target.Get(), &h.claimed) != 0)
        return ErrnoError(errno);
    // The read-only attribute is the owner's missing write bit; root would be let through by open().
    if (!S_ISREG(h.claimed.st_mode) || (h.claimed.st_mode & S_IWUSR) == 0)
        return ErrnoError(EACCES);
    // Wine keeps its sharing modes to itself, but the game running under Wine has its file open.
    if (OpenInAnotherProcess(h.claimed))
        return SystemError{SystemErrorKind::InUse};
    return LockExclusively(h.target.Get());
}

void FileReplacement::RemoveLeftovers()
{
    RemoveLeftoversBeside(handles_->path);
}

std::optional<SystemError> FileReplacement::Create()
{
    if (int error = handles_->file.Create(handles_->path); error != 0)
        return ErrnoError(error);
    return std::nullopt;
}

bool FileReplacement::Write(const void* buffer, size_t count)
{
    return WriteAll(handles_->file.Fd(), static_cast<const char*>(buffer), count);
}

bool FileReplacement::Flush()
{
    // The new file takes the permissions and owner of the one it replaces here: rename keeps its own.
    return handles_->file.Flush(handles_->target.Valid() ? &handles_->claimed : nullptr) == 0;
}

std::optional<SystemError> FileReplacement::PutInPlace()
{
    if (int error = handles_->file.Rename(); error != 0)
        return ErrnoError(error);
    return std::nullopt;
}

void FileReplacement::Abandon() noexcept
{
    handles_->file.Abandon();
    handles_->target.Close();
}
