#include "WinePrefix.h"

#include "PosixFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string WinePrefixDirectory()
{
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "";
    }
    return std::string(home) + "/.wine";
}

std::string WineServerLockFile(const std::string& prefix)
{
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0)
        return "";
    char path[128];
    std::snprintf(path, sizeof path, "/tmp/.wine-%u/server-%llx-%llx/lock", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    return path;
}

bool WineServerRunning(const std::string& prefix)
{
    std::string lockFile = WineServerLockFile(prefix);
    if (lockFile.empty())
        return false;
    UniqueFd fd(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    // Ask whether a write lock could be had: any lock that wineserver holds on the file says no.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (fcntl(fd.Get(), F_OFD_GETLK, &query) != 0)
        return false;
    return query.l_type != F_UNLCK;
}
