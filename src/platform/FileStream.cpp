#include "FileStream.h"

#include "Exceptions.h"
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

TFileStream::TFileStream(const AnsiString& fileName, TFileMode)
{
    MappedPath mapped = MapWindowsPath(fileName);
    fullPath_ = mapped.fullPath;
    if (mapped.error != 0)
        Refuse(mapped.error);
    path_ = mapped.hostPath;
    // Through a symbolic link, the file it names is the one replaced.
    if (char* real = realpath(path_.c_str(), nullptr)) {
        path_ = real;
        std::free(real);
    }

    // Never truncate: the earlier content stays until Commit().
    target_ = UniqueFd(open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    createdTarget_ = target_.Valid();
    if (!target_.Valid() && errno == EEXIST)
        target_ = UniqueFd(open(path_.c_str(), O_RDWR | O_CLOEXEC));
    if (!target_.Valid())
        Refuse(errno);

    struct stat st {};
    if (fstat(target_.Get(), &st) != 0)
        Refuse(errno);
    // The read-only attribute is the owner's missing write bit; root would be let through by open().
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
        Refuse(EACCES);
    if (int error = LockExclusively(target_.Get()); error != 0)
        Refuse(error);
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;

    temp_ = CreateTempBeside(path_, tempPath_);
    if (!temp_.Valid())
        Refuse(errno);
}

TFileStream::~TFileStream()
{
    Abandon();
}

// Only fmCreate exists: the stream is written, never read.
int32_t TFileStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    // A partly written block counts as none: the new file is thrown away on any failure.
    if (count <= 0 || !WriteAll(temp_.Get(), static_cast<const char*>(buffer), static_cast<size_t>(count)))
        return 0;
    return count;
}

void TFileStream::Commit()
{
    if (fchmod(temp_.Get(), mode_) != 0)
        Refuse(errno);
    // Only root may give the file away; for everyone else it is theirs already.
    if (fchown(temp_.Get(), owner_, group_) != 0 && errno != EPERM)
        Refuse(errno);
    if (fsync(temp_.Get()) != 0 || temp_.Close() != 0) {
        Abandon();
        throw EWriteError();
    }
    if (rename(tempPath_.c_str(), path_.c_str()) != 0)
        Refuse(errno);
    tempPath_.clear();
    createdTarget_ = false;
    SyncDirectoryOf(path_);
}

void TFileStream::Refuse(int error)
{
    Abandon();
    throw EFCreateError(FormatMessage("ファイル \"%s\" を作成できません。%s", {fullPath_, SystemErrorText(error)}));
}

void TFileStream::Abandon() noexcept
{
    temp_.Close();
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (createdTarget_) {
        // Remove the file this stream created, and not one that took its name meanwhile.
        struct stat ours {}, onDisk {};
        if (fstat(target_.Get(), &ours) == 0 && stat(path_.c_str(), &onDisk) == 0 &&
            ours.st_dev == onDisk.st_dev && ours.st_ino == onDisk.st_ino)
            unlink(path_.c_str());
        createdTarget_ = false;
    }
    target_.Close();
}
