#include "WinePrefix.h"

#include "PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class LockState { Absent, Free, Held, Unreadable };

LockState ProbeLock(const std::string& lockFile)
{
    UniqueFd fd(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ENOENT || errno == ENOTDIR ? LockState::Absent : LockState::Unreadable;
    // Ask whether a write lock could be had: any lock that wineserver holds on the file says no.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (fcntl(fd.Get(), F_OFD_GETLK, &query) != 0)
        return LockState::Unreadable;
    return query.l_type == F_UNLCK ? LockState::Free : LockState::Held;
}

// The folders where the server directory of a prefix may lie; nothing when the prefix names one
// that we cannot read or that is no plain folder name.
std::optional<std::vector<std::string>> ServerRoots(const std::string& prefix)
{
    std::vector<std::string> roots{"/tmp/.wine-" + std::to_string(getuid())};
    std::string nameFile = prefix + "/wineserver";
    if (access(nameFile.c_str(), F_OK) != 0 && errno == ENOENT)
        return roots;
    std::optional<std::string> name = ReadWholeFile(nameFile);
    if (!name)
        return std::nullopt;
    while (!name->empty() && (name->back() == '\n' || name->back() == '\r'))
        name->pop_back();
    if (name->empty() || *name == "." || *name == ".." || name->find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    // Wine and we may have been started with different temporary directories.
    roots.push_back(TempDirectory() + "/" + *name);
    roots.push_back("/tmp/" + *name);
    return roots;
}

std::string_view LinkTarget(const std::string& link, char (&buffer)[4096])
{
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string_view(buffer, static_cast<size_t>(n)) : std::string_view();
}

// Whether one of the process's open files is a lock file, its path ending with lockSuffix, that is held.
bool HoldsServerLock(const std::string& process, const std::string& lockSuffix)
{
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir((process + "/fd").c_str()), closedir);
    if (!fds)
        return false;
    while (const dirent* entry = readdir(fds.get())) {
        std::string fd = process + "/fd/" + entry->d_name;
        char target[4096];
        if (LinkTarget(fd, target).ends_with(lockSuffix) && ProbeLock(fd) == LockState::Held)
            return true;
    }
    return false;
}

// Looks through our processes for a wineserver of serverDir that holds its lock: nothing when the
// process list cannot be read. A wineserver works in its server directory, and in the prefix while it
// loads or saves the registry; there it is known by the lock file it keeps open.
std::optional<bool> ServerProcessFound(const std::string& prefix, const std::string& serverDir)
{
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return std::nullopt;
    std::unique_ptr<char, void (*)(void*)> prefixPath(realpath(prefix.c_str(), nullptr), std::free);
    const std::string suffix = "/" + serverDir;
    while (const dirent* entry = readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::string process = std::string("/proc/") + entry->d_name;
        struct stat st {};
        if (stat(process.c_str(), &st) != 0 || st.st_uid != getuid())
            continue;
        char buffer[4096];
        std::string_view cwd = LinkTarget(process + "/cwd", buffer);
        if (cwd.ends_with(suffix) && ProbeLock(process + "/cwd/lock") == LockState::Held)
            return true;
        if (prefixPath && cwd == prefixPath.get() && HoldsServerLock(process, suffix + "/lock"))
            return true;
    }
    return false;
}

std::optional<std::string> chosenPrefix;

} // namespace

std::string WinePrefixDirectory()
{
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    if (chosenPrefix)
        return *chosenPrefix;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "";
    }
    return std::string(home) + "/.wine";
}

void UseWinePrefix(const std::string& prefix)
{
    chosenPrefix = prefix;
}

WineServerState WineServerStateOf(const std::string& prefix)
{
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0)
        return errno == ENOENT ? WineServerState::Stopped : WineServerState::Unknown;
    char serverDir[64];
    std::snprintf(serverDir, sizeof serverDir, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));

    std::optional<std::vector<std::string>> roots = ServerRoots(prefix);
    if (!roots)
        return WineServerState::Unknown;
    for (const std::string& root : *roots) {
        switch (ProbeLock(root + "/" + serverDir + "/lock")) {
        case LockState::Held: return WineServerState::Running;
        case LockState::Unreadable: return WineServerState::Unknown;
        case LockState::Absent:
        case LockState::Free: break;
        }
    }
    std::optional<bool> found = ServerProcessFound(prefix, serverDir);
    if (!found)
        return WineServerState::Unknown;
    return *found ? WineServerState::Running : WineServerState::Stopped;
}
