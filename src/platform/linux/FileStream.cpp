#include "FileStream.h"

#include "Exceptions.h"
#include "PosixFile.h"
#include "SystemError.h"
#include "WinePath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the file for this stream alone. Programs that guard a file take either kind of lock, and an
// open-file-description lock also meets the record locks of other processes: 0 or an errno value.
int LockExclusively(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0)
        return errno == EAGAIN || errno == EACCES ? ErrorSharingViolation : errno;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? ErrorSharingViolation : errno;
    return 0;
}

} // namespace

struct TFileStream::Replacement {
    [[noreturn]] void Refuse(int error);

    AnsiString fullPath;
    // The claimed file, when there was one: locked, so nobody else writes it meanwhile.
    UniqueFd target;
    struct stat claimed {};
    ReplacementFile file;
};

TFileStream::TFileStream(const AnsiString& fileName, TFileMode)
    : replacement_(std::make_unique<Replacement>())
{
    Replacement& r = *replacement_;
    MappedPath mapped = MapWindowsPath(fileName);
    r.fullPath = mapped.fullPath;
    if (mapped.error != 0)
        r.Refuse(mapped.error);
    std::string path = mapped.hostPath;
    // Through a symbolic link, the file it names is the one replaced.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }

    // A missing file is not created here: it appears only whole, in Commit(), so that a run cut short
    // leaves no empty file where there was none. An existing one is never truncated.
    r.target = UniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (r.target.Valid()) {
        if (fstat(r.target.Get(), &r.claimed) != 0)
            r.Refuse(errno);
        // The read-only attribute is the owner's missing write bit; root would be let through by open().
        if (!S_ISREG(r.claimed.st_mode) || (r.claimed.st_mode & S_IWUSR) == 0)
            r.Refuse(EACCES);
        if (int error = LockExclusively(r.target.Get()); error != 0)
            r.Refuse(error);
    } else {
        int error = errno;
        struct stat link {};
        // A link that leads nowhere is no place to create the file.
        if (error != ENOENT || (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            r.Refuse(error);
    }

    // The target is ours now: what runs cut short before us left beside it goes.
    RemoveLeftoversBeside(path);
    // Where the folder is missing or not writable, this gives the reason that creating the target would.
    if (int error = r.file.Create(path); error != 0)
        r.Refuse(error);
}

TFileStream::~TFileStream() = default;

// Only fmCreate exists: the stream is written, never read.
int32_t TFileStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    // A partly written block counts as none: the new file is thrown away on any failure.
    if (count <= 0 || !WriteAll(replacement_->file.Fd(), static_cast<const char*>(buffer), static_cast<size_t>(count)))
        return 0;
    return count;
}

void TFileStream::Commit()
{
    Replacement& r = *replacement_;
    if (r.file.Flush(r.target.Valid() ? &r.claimed : nullptr) != 0) {
        r.file.Abandon();
        throw EWriteError();
    }
    if (int error = r.file.Rename(); error != 0)
        r.Refuse(error);
}

void TFileStream::Replacement::Refuse(int error)
{
    file.Abandon();
    target.Close();
    throw EFCreateError(FormatMessage("ファイル \"%s\" を作成できません。%s", {fullPath, SystemErrorText(error)}));
}
