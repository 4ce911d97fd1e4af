#include "LauncherPrefixes.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

std::filesystem::path XdgFolder(const char* variable, const std::filesystem::path& fallback)
{
    // The XDG rules take only an absolute path; anything else means the default.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return fallback;
}

} // namespace

LauncherHome LauncherHome::FromEnvironment()
{
    const std::filesystem::path home = HomeFolder();
    return {home, XdgFolder("XDG_DATA_HOME", home / ".local/share"), XdgFolder("XDG_CONFIG_HOME", home / ".config")};
}

LauncherSearch FindLauncherPrefixes(const LauncherHome& home)
{
    std::vector<LauncherPrefix> candidates{{"Wine", home.home / ".wine"}};
    std::error_code error;
    for (const auto& bottle : std::filesystem::directory_iterator(home.dataHome / "bottles/bottles", error))
        candidates.push_back({"Bottles", bottle.path()});

    LauncherSearch search;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (LauncherPrefix& candidate : candidates) {
        struct stat userReg {};
        if (stat((candidate.prefix / "user.reg").c_str(), &userReg) != 0 ||
            std::find(seen.begin(), seen.end(), std::pair(userReg.st_dev, userReg.st_ino)) != seen.end())
            continue;
        seen.emplace_back(userReg.st_dev, userReg.st_ino);
        search.prefixes.push_back(std::move(candidate));
    }
    return search;
}
