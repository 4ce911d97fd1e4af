#include "LauncherPrefixes.h"

#include "KeyValues.h"
#include "PosixFile.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

fs::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

fs::path XdgFolder(const char* variable, const fs::path& fallback)
{
    // The XDG rules take only an absolute path; anything else means the default.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return fallback;
}

// Why a path cannot be had, as a skipped line says it.
std::string Unreachable(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "does not exist";
    case ELOOP:
        return "is a loop of links";
    case EACCES:
        return "may not be read";
    default:
        return "cannot be read (error " + std::to_string(error) + ")";
    }
}

long MonotonicMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The search's findings and its bounds. Once it is over (out of time, or too many prefixes) every
// call finds nothing more.
class Search {
public:
    explicit Search(const SearchLimits& limits)
        : limits_(limits), deadline_(MonotonicMilliseconds() + limits.milliseconds)
    {
    }

    LauncherSearch Take() { return std::move(found_); }
    const SearchLimits& Limits() const { return limits_; }

    bool Over()
    {
        if (!over_ && MonotonicMilliseconds() >= deadline_)
            End("it took longer than " + std::to_string(limits_.milliseconds) + " ms");
        return over_;
    }

    void Skip(const char* launcher, const std::string& subject, const std::string& reason)
    {
        found_.skipped.push_back("skipped " + subject + " (" + launcher + "): " + reason);
    }

    // The entries of folder, sorted by name, those whose name ends with extension when one is given;
    // nothing when the folder is missing.
    std::vector<fs::path> Entries(const char* launcher, const fs::path& folder, std::string_view extension = {})
    {
        std::vector<fs::path> entries;
        if (Over())
            return entries;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error && error.value() != ENOENT && error.value() != ENOTDIR)
            Skip(launcher, folder.string(), Unreachable(error.value()));
        for (size_t read = 0; !error && it != fs::directory_iterator(); it.increment(error)) {
            if (Over())
                return {};
            if (++read > limits_.entriesPerFolder) {
                Skip(launcher, "the rest of " + folder.string(),
                     "more than " + std::to_string(limits_.entriesPerFolder) + " entries");
                break;
            }
            if (extension.empty() || it->path().extension() == extension)
                entries.push_back(it->path());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // A record file's content; nothing, with a skipped line unless the file is missing, when it
    // cannot be read or is too large. It is opened without waiting, so that a pipe in its place
    // does not hold the search.
    std::optional<std::string> ReadRecord(const char* launcher, const fs::path& file)
    {
        if (Over())
            return std::nullopt;
        UniqueFd fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!fd.Valid() || fstat(fd.Get(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                Skip(launcher, file.string(), Unreachable(errno));
            return std::nullopt;
        }
        if (!S_ISREG(st.st_mode)) {
            Skip(launcher, file.string(), "is not a file");
            return std::nullopt;
        }
        const std::string tooLarge = "is larger than " + std::to_string(limits_.recordSize) + " bytes";
        if (static_cast<uintmax_t>(st.st_size) > limits_.recordSize) {
            Skip(launcher, file.string(), tooLarge);
            return std::nullopt;
        }
        // Read up to the bound, whatever the size said: the file may have grown meanwhile.
        std::string text;
        char chunk[65536];
        for (;;) {
            const ssize_t n = Uninterrupted([&] { return read(fd.Get(), chunk, sizeof chunk); });
            if (n < 0) {
                Skip(launcher, file.string(), Unreachable(errno));
                return std::nullopt;
            }
            if (n == 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
            if (text.size() > limits_.recordSize) {
                Skip(launcher, file.string(), tooLarge);
                return std::nullopt;
            }
        }
        return text;
    }

    // Whether a folder that a record names (a prefix or a Steam library) can be searched: an absolute
    // path to an existing folder other than the root, no loop of links on the way. A skipped line
    // for the record says why not.
    bool Usable(const char* launcher, const fs::path& record, const fs::path& folder)
    {
        const auto skip = [&](const std::string& reason) {
            Skip(launcher, record.string(), folder.string() + " " + reason);
            return false;
        };
        // Every record format can carry a NUL, which would end the path that the system is given.
        if (folder.native().find('\0') != std::string::npos) {
            Skip(launcher, record.string(), "names a path with a NUL character in it");
            return false;
        }
        if (!folder.is_absolute())
            return skip("is not an absolute path");
        std::error_code error;
        const fs::path real = fs::canonical(folder, error);
        if (error)
            return skip(Unreachable(error.value()));
        if (real == real.root_path())
            return skip("is the root folder");
        if (!fs::is_directory(real, error))
            return skip("is not a folder");
        return true;
    }

    // A launcher's default folder: a prefix when it holds a user.reg. Returns whether it holds one.
    bool AddDefault(const char* launcher, const fs::path& prefix)
    {
        struct stat st {};
        if (Over() || stat((prefix / "user.reg").c_str(), &st) != 0)
            return false;
        Add(launcher, prefix, st);
        return true;
    }

    // A prefix that record names: listed when the folder is there, with or without a user.reg.
    void AddRecorded(const char* launcher, const fs::path& record, const fs::path& prefix)
    {
        struct stat st {};
        if (Over() || !Usable(launcher, record, prefix))
            return;
        if (stat((prefix / "user.reg").c_str(), &st) == 0 || stat(prefix.c_str(), &st) == 0)
            Add(launcher, prefix, st);
    }

private:
    void End(const std::string& reason)
    {
        found_.skipped.push_back("skipped the rest of the search: " + reason);
        over_ = true;
    }

    // identity: the user.reg's (or, for a folder without one, the folder's), so that a registry
    // reached twice is one prefix.
    void Add(const char* launcher, const fs::path& prefix, const struct stat& identity)
    {
        if (!seen_.insert({identity.st_dev, identity.st_ino}).second)
            return;
        if (found_.prefixes.size() == limits_.prefixes) {
            End("more than " + std::to_string(limits_.prefixes) + " prefixes");
            return;
        }
        found_.prefixes.push_back({launcher, prefix});
    }

    const SearchLimits limits_;
    const long deadline_;
    LauncherSearch found_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    bool over_ = false;
};

bool IsNumber(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The libraries that a Steam folder's libraryfolders.vdf lists, in its order. Each is a numbered
// key: in today's format a block whose "path" names the library, in the older one the path itself.
std::vector<fs::path> SteamLibraries(Search& search, const fs::path& list)
{
    std::vector<fs::path> libraries;
    const std::optional<std::string> text = search.ReadRecord("Steam", list);
    if (!text)
        return libraries;
    KeyValues root;
    try {
        root.children = ParseKeyValues(*text);
    } catch (const KeyValuesError& error) {
        search.Skip("Steam", list.string(), std::string("does not parse: ") + error.what());
        return libraries;
    }
    const KeyValues* folders = root.Find("libraryfolders");
    if (!folders)
        return libraries;
    for (const KeyValues& library : folders->children) {
        if (!IsNumber(library.key))
            continue;
        const KeyValues* path = library.isBlock ? library.Find("path") : &library;
        if (path && !path->isBlock)
            libraries.emplace_back(path->value);
    }
    return libraries;
}

void SearchSteam(Search& search, const LauncherHome& home)
{
    // ~/.steam/steam is usually a link to another of these, and each lists itself among its
    // libraries: a folder reached again is not searched again, nor its list read again.
    std::set<std::pair<dev_t, ino_t>> lists, libraries;
    const auto first = [](std::set<std::pair<dev_t, ino_t>>& seen, const fs::path& folder) {
        struct stat st {};
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && seen.insert({st.st_dev, st.st_ino}).second;
    };
    const auto searchLibrary = [&](const fs::path& library) {
        if (first(libraries, library))
            for (const fs::path& game : search.Entries("Steam", library / "steamapps/compatdata"))
                search.AddDefault("Steam", game / "pfx");
    };
    for (const fs::path& steam :
         {home.dataHome / "Steam", home.home / ".steam/steam", home.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam",
          home.home / "snap/steam/common/.local/share/Steam"}) {
        if (!first(lists, steam))
            continue;
        searchLibrary(steam);
        const fs::path list = steam / "steamapps/libraryfolders.vdf";
        for (const fs::path& library : SteamLibraries(search, list))
            if (search.Usable("Steam", list, library))
                searchLibrary(library);
    }
}

void SearchLutris(Search& search, const LauncherHome& home)
{
    const fs::path flatpak = home.home / ".var/app/net.lutris.Lutris";
    for (const fs::path& games : {home.dataHome / "lutris/games", home.configHome / "lutris/games",
                                  flatpak / "data/lutris/games", flatpak / "config/lutris/games"}) {
        for (const fs::path& file : search.Entries("Lutris", games, ".yml")) {
            const std::optional<std::string> text = search.ReadRecord("Lutris", file);
            if (!text)
                continue;
            std::string prefix;
            try {
                const YAML::Node root = YAML::Load(*text);
                // A key that is missing gives a node that is not defined, whose type may not be asked.
                const YAML::Node game = root.IsMap() ? root["game"] : YAML::Node();
                const YAML::Node named = game.IsDefined() && game.IsMap() ? game["prefix"] : YAML::Node();
                if (named.IsDefined() && named.IsScalar())
                    prefix = named.Scalar();
                else if (named.IsDefined() && !named.IsNull())
                    search.Skip("Lutris", file.string(), "its prefix is not text");
            } catch (const YAML::Exception& error) {
                search.Skip("Lutris", file.string(), std::string("does not parse: ") + error.what());
                continue;
            }
            if (prefix.empty())
                continue;
            // Lutris itself expands a leading ~ in the prefix it is given.
            if (prefix.starts_with("~/"))
                prefix = (home.home / prefix.substr(2)).string();
            search.AddRecorded("Lutris", file, prefix);
        }
    }
    for (const fs::path& folder : search.Entries("Lutris", home.home / "Games"))
        search.AddDefault("Lutris", folder);
}

// The prefixes below folder, which lies depth folders below root: a folder with a user.reg is one
// and is not looked into, others are looked into as deep as the search's bound, and the first that
// lies beyond it gives a skipped line.
void SearchBelow(Search& search, const fs::path& root, const fs::path& folder, int depth, bool& cut)
{
    for (const fs::path& entry : search.Entries("Heroic", folder)) {
        if (search.AddDefault("Heroic", entry))
            continue;
        // Not into links: they could lead back up, where the depth would only bound the loop.
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(entry, error)))
            continue;
        if (depth < search.Limits().depth) {
            SearchBelow(search, root, entry, depth + 1, cut);
        } else if (!cut) {
            search.Skip("Heroic", "the folders in " + entry.string(),
                        "deeper than " + std::to_string(search.Limits().depth) + " folders below " + root.string());
            cut = true;
        }
    }
}

void SearchHeroic(Search& search, const LauncherHome& home)
{
    for (const fs::path& heroic : {home.configHome / "heroic", home.home / ".var/app/com.heroicgameslauncher.hgl/config/heroic"}) {
        for (const fs::path& file : search.Entries("Heroic", heroic / "GamesConfig", ".json")) {
            const std::optional<std::string> text = search.ReadRecord("Heroic", file);
            if (!text)
                continue;
            // Each file is an object of games by their ids, beside a few settings of the file's own.
            std::vector<fs::path> prefixes;
            try {
                const nlohmann::json config = nlohmann::json::parse(*text);
                if (!config.is_object()) {
                    search.Skip("Heroic", file.string(), "is not an object of games");
                    continue;
                }
                for (const auto& [id, game] : config.items()) {
                    const auto named = game.find("winePrefix");
                    if (named == game.end())
                        continue;
                    if (!named->is_string()) {
                        search.Skip("Heroic", file.string(), "the winePrefix of " + id + " is not text");
                        continue;
                    }
                    const std::string prefix = named->get<std::string>();
                    if (prefix.empty())
                        continue;
                    // A Proton prefix keeps its registry in pfx/ inside the folder named.
                    bool proton = false;
                    if (const auto version = game.find("wineVersion"); version != game.end()) {
                        const auto type = version->find("type");
                        proton = type != version->end() && *type == "proton";
                    }
                    prefixes.push_back(proton ? fs::path(prefix) / "pfx" : fs::path(prefix));
                }
            } catch (const nlohmann::json::exception& error) {
                search.Skip("Heroic", file.string(), std::string("does not parse: ") + error.what());
                continue;
            }
            for (const fs::path& prefix : prefixes)
                search.AddRecorded("Heroic", file, prefix);
        }
    }
    const fs::path defaults = home.home / "Games/Heroic/Prefixes";
    bool cut = false;
    SearchBelow(search, defaults, defaults, 1, cut);
}

void SearchEach(Search& search, const char* launcher, const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders)
        for (const fs::path& prefix : search.Entries(launcher, folder))
            search.AddDefault(launcher, prefix);
}

} // namespace

LauncherHome LauncherHome::FromEnvironment()
{
    const fs::path home = HomeFolder();
    return {home, XdgFolder("XDG_DATA_HOME", home / ".local/share"), XdgFolder("XDG_CONFIG_HOME", home / ".config")};
}

LauncherSearch FindLauncherPrefixes(const LauncherHome& home, const SearchLimits& limits)
{
    Search search(limits);
    search.AddDefault("Wine", home.home / ".wine");
    SearchSteam(search, home);
    SearchLutris(search, home);
    SearchHeroic(search, home);
    SearchEach(search, "Bottles",
               {home.dataHome / "bottles/bottles", home.home / ".var/app/com.usebottles.bottles/data/bottles/bottles"});
    SearchEach(search, "PlayOnLinux", {home.home / ".PlayOnLinux/wineprefix"});
    SearchEach(search, "CrossOver", {home.home / ".cxoffice"});
    return search.Take();
}
