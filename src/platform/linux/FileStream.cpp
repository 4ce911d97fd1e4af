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
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() { Abandon(); }

    [[noreturn]] void Refuse(int error);
    void Abandon() noexcept;

    AnsiString fullPath;
    std::string path;
    std::string tempPath;
    UniqueFd target;
    UniqueFd temp;
    bool createdTarget = false;
    // Permissions and owner of the file that is replaced.
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
};

TFileStream::TFileStream(const AnsiString& fileName, TFileMode)
    : replacement_(std::make_unique<Replacement>())
{
    Replacement& r = *replacement_;
    MappedPath mapped = MapWindowsPath(fileName);
    r.fullPath = mapped.fullPath;
    if (mapped.error != 0)
        r.Refuse(mapped.error);
    r.path = mapped.hostPath;
    // Through a symbolic link, the file it names is the one replaced.
    if (char* real = realpath(r.path.c_str(), nullptr)) {
        r.path = real;
        std::free(real);
    }

    // Never truncate: the earlier content stays until Commit().
    r.target = UniqueFd(open(r.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    r.createdTarget = r.target.Valid();
    if (!r.target.Valid() && errno == EEXIST)
        r.target = UniqueFd(open(r.path.c_str(), O_RDWR | O_CLOEXEC));
    if (!r.target.Valid())
        r.Refuse(errno);

    struct stat st {};
    if (fstat(r.target.Get(), &st) != 0)
        r.Refuse(errno);
    // The read-only attribute is the owner's missing write bit; root would be let through by open().
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
        r.Refuse(EACCES);
    if (int error = LockExclusively(r.target.Get()); error != 0)
        r.Refuse(error);
    r.mode = st.st_mode & 07777;
    r.owner = st.st_uid;
    r.group = st.st_gid;

    r.temp = CreateTempBeside(r.path, r.tempPath);
    if (!r.temp.Valid())
        r.Refuse(errno);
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
    if (count <= 0 || !WriteAll(replacement_->temp.Get(), static_cast<const char*>(buffer), static_cast<size_t>(count)))
        return 0;
    return count;
}

void TFileStream::Commit()
{
    Replacement& r = *replacement_;
    if (fchmod(r.temp.Get(), r.mode) != 0)
        r.Refuse(errno);
    // Only root may give the file away; for everyone else it is theirs already.
    if (fchown(r.temp.Get(), r.owner, r.group) != 0 && errno != EPERM)
        r.Refuse(errno);
    if (fsync(r.temp.Get()) != 0 || r.temp.Close() != 0) {
        r.Abandon();
        throw EWriteError();
    }
    if (rename(r.tempPath.c_str(), r.path.c_str()) != 0)
        r.Refuse(errno);
    r.tempPath.clear();
    r.createdTarget = false;
    SyncDirectoryOf(r.path);
}

void TFileStream::Replacement::Refuse(int error)
{
    Abandon();
    throw EFCreateError(FormatMessage("ファイル \"%s\" を作成できません。%s", {fullPath, SystemErrorText(error)}));
}

void TFileStream::Replacement::Abandon() noexcept
{
    temp.Close();
    if (!tempPath.empty()) {
        unlink(tempPath.c_str());
        tempPath.clear();
    }
    if (createdTarget) {
        // Remove the file this stream created, and not one that took its name meanwhile.
        struct stat ours {}, onDisk {};
        if (fstat(target.Get(), &ours) == 0 && stat(path.c_str(), &onDisk) == 0 &&
            ours.st_dev == onDisk.st_dev && ours.st_ino == onDisk.st_ino)
            unlink(path.c_str());
        createdTarget = false;
    }
    target.Close();
}
