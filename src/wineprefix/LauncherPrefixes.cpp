#include "LauncherPrefixes.h"

#include <cstdlib>
#include <pwd.h>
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
    LauncherSearch search;
    std::error_code error;
    if (std::filesystem::is_directory(home.home / ".wine", error))
        search.prefixes.push_back({"Wine", home.home / ".wine"});
    return search;
}
