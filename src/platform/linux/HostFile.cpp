// Host files on Linux: paths are the system's own, a name such as /dev/stdout or /dev/fd/3 stands for
// a descriptor the program holds, and the new file of an output takes its place by rename. SIGINT,
// SIGTERM and SIGHUP remove it first.

#include "HostFile.h"

#include "PosixFile.h"
#include "ProgramPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::runtime_error FileError(const char* what, const std::string& path, int error)
{
    return std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(error));
}

// The new file being written, for the handler of SIGINT, SIGTERM and SIGHUP to remove: a fixed
// buffer, as a signal handler may only use async-signal-safe calls. Changed only with those signals
// blocked.
char gTempName[PATH_MAX];
volatile sig_atomic_t gTempNamed = 0;

extern "C" void RemoveTempAndDie(int signal)
{
    if (gTempNamed)
        unlink(gTempName);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Holds off SIGINT, SIGTERM and SIGHUP for its lifetime.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;
};

// The descriptor that a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/3 stands for, or -1.
// Opening such a name again would start a new description: at offset 0, without the O_APPEND of
// `>> log`, and truncating the file behind it.
int DescriptorNamed(const fs::path& path)
{
    const std::string name = path.lexically_normal().string();
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string& dir : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                   std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(getpid()) + "/fd/"}) {
        if (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
            name.find_first_not_of("0123456789", dir.size()) == std::string::npos && name.size() - dir.size() < 9)
            return std::stoi(name.substr(dir.size()));
    }
    return -1;
}

// Follows OUTPUT's symbolic links as far as a descriptor name or the end of the chain.
fs::path FollowLinks(fs::path path, int& descriptor)
{
    for (int hop = 0; hop < 40; ++hop) {
        descriptor = DescriptorNamed(fs::absolute(path));
        std::error_code error;
        if (descriptor >= 0 || !fs::is_symlink(path, error))
            return path;
        fs::path next = fs::read_symlink(path, error);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// The identity of the regular file that fd is open on; nothing for anything else.
std::optional<HostFileId> RegularFileId(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return HostFileId {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

} // namespace

void InstallInterruptHandling()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

struct HostInput::Handles {
    std::string name;
    UniqueFd fd;
};

HostInput::HostInput(const std::string& path)
    : handles_(std::make_unique<Handles>())
{
    handles_->name = path == "-" ? "standard input" : path;
    const int descriptor = path == "-" ? 0 : DescriptorNamed(fs::absolute(path));
    handles_->fd = UniqueFd(descriptor >= 0 ? dup(descriptor) : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handles_->fd.Valid())
        throw FileError(descriptor >= 0 ? "cannot read" : "cannot open", handles_->name, errno);
}

HostInput::~HostInput() = default;

const std::string& HostInput::Name() const
{
    return handles_->name;
}

int64_t HostInput::BytesLeft() const
{
    struct stat status;
    const int fd = handles_->fd.Get();
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return std::max<int64_t>(status.st_size - std::max<off_t>(at, 0), 0);
}

size_t HostInput::Read(void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            Uninterrupted([&] { return read(handles_->fd.Get(), static_cast<char*>(buffer) + done, count - done); });
        if (n < 0)
            throw FileError("cannot read", handles_->name, errno);
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::optional<HostFileId> HostInput::FileId() const
{
    return RegularFileId(handles_->fd.Get());
}

struct HostOutput::Handles {
    std::string path;   // OUTPUT as the user named it
    std::string name;   // what messages call it
    std::string target; // the file to replace; empty when written in place
    UniqueFd inPlace;
    bool toStandardOutput = false;
    ReplacementFile replacement; // made at the first write
    bool replacesFile = false;
    struct stat replaced {};
    mode_t newFilePermissions = 0666;

    // The descriptor written: in place, or the new file, made first when there is none yet.
    int Fd();
};

int HostOutput::Handles::Fd()
{
    if (target.empty())
        return inPlace.Get();
    if (replacement.Fd() >= 0)
        return replacement.Fd();
    // Held until the signal handler knows the new file's name, which must fit its buffer.
    InterruptsHeld held;
    RemoveLeftoversBeside(target, HostOutputMark);
    if (int created = replacement.Create(target, HostOutputMark); created != 0)
        throw FileError("cannot create a file beside", target, created);
    if (replacement.Path().size() >= sizeof gTempName) {
        replacement.Abandon();
        throw FileError("cannot create", replacement.Path(), ENAMETOOLONG);
    }
    std::strcpy(gTempName, replacement.Path().c_str());
    gTempNamed = 1;
    return replacement.Fd();
}

HostOutput::HostOutput(const std::string& path)
    : handles_(std::make_unique<Handles>())
{
    Handles& h = *handles_;
    h.path = path;
    h.name = path == "-" ? "standard output" : path;
    int descriptor = -1;
    const fs::path end = path == "-" ? fs::path(path) : FollowLinks(path, descriptor);
    if (path == "-" || descriptor >= 0) {
        h.toStandardOutput = path == "-" || descriptor == 1;
        h.inPlace = UniqueFd(dup(path == "-" ? 1 : descriptor));
        if (!h.inPlace.Valid())
            throw FileError("cannot write", path, errno);
        return;
    }
    std::error_code error;
    const fs::file_status status = fs::status(end, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        h.inPlace = UniqueFd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!h.inPlace.Valid())
            throw FileError("cannot open", path, errno);
        return;
    }
    h.target = (fs::exists(status) ? fs::canonical(end) : end).string();
    h.replacesFile = fs::exists(status) && stat(h.target.c_str(), &h.replaced) == 0;
}

HostOutput::~HostOutput()
{
    if (handles_->replacement.Fd() < 0)
        return;
    InterruptsHeld held;
    handles_->replacement.Abandon();
    gTempNamed = 0;
}

const std::string& HostOutput::Name() const
{
    return handles_->name;
}

std::optional<HostFileId> HostOutput::FileId() const
{
    const Handles& h = *handles_;
    if (h.target.empty())
        return RegularFileId(h.inPlace.Get());
    if (!h.replacesFile)
        return std::nullopt;
    return HostFileId {static_cast<uint64_t>(h.replaced.st_dev), static_cast<uint64_t>(h.replaced.st_ino)};
}

void HostOutput::Write(const void* buffer, size_t count)
{
    if (!WriteAll(handles_->Fd(), static_cast<const char*>(buffer), count))
        throw FileError("cannot write", handles_->path, errno);
}

void HostOutput::Commit()
{
    Handles& h = *handles_;
    if (h.target.empty()) {
        if (int error = h.inPlace.Close(); error != 0)
            throw FileError("cannot write", h.path, error);
        return;
    }
    h.Fd();
    // The replaced file's permissions and owner carry over; a new one gets those of a new file.
    if (int error = h.replacement.Flush(h.replacesFile ? &h.replaced : nullptr, h.newFilePermissions); error != 0)
        throw FileError("cannot write", h.replacement.Path(), error);
    InterruptsHeld held;
    if (int error = h.replacement.Rename(); error != 0)
        throw FileError("cannot replace", h.target, error);
    gTempNamed = 0;
}

bool HostOutput::ToStandardOutput() const
{
    return handles_->toStandardOutput;
}

bool HostOutput::WritesInPlace() const
{
    return handles_->target.empty();
}

void HostOutput::NewFileLike(const HostInput& model)
{
    struct stat status;
    if (fstat(model.handles_->fd.Get(), &status) == 0 && S_ISREG(status.st_mode))
        handles_->newFilePermissions = status.st_mode & 0777;
}

std::string HostOutput::HandOverNewFile()
{
    // Kept open, and so locked: no other run takes it for a leftover meanwhile.
    handles_->Fd();
    return handles_->replacement.Path();
}

void HostOutput::DiscardNewFile()
{
    InterruptsHeld held;
    handles_->replacement.Abandon();
    gTempNamed = 0;
}

std::optional<std::string> MissingFolderOf(const std::string& path)
{
    std::error_code error;
    const fs::path folder = fs::absolute(path).parent_path();
    if (path == "-" || fs::is_directory(folder, error))
        return std::nullopt;
    return folder.string();
}

std::string DefaultTemplatePath()
{
    return (ProgramPath().parent_path() / "../share/qxpack/qxupdate.exe").lexically_normal().string();
}

std::string ShellWord(const std::string& path)
{
    std::string word = "'";
    for (char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

int RunShellCommand(const std::string& command)
{
    // The signals qxpack ignores are the command's to take as usual.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    const int error = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw FileError("cannot start", "/bin/sh", error);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
