// The search for the launchers' prefixes in a home of each row's own: the launchers' records written
// as each launcher writes them, their default folders, a prefix reached twice, damaged records and
// the search's bounds.

#include "LauncherPrefixes.h"

#include "FileContent.h"

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A temporary folder holding the home ("home/") and whatever else a row puts beside it. Paths are
// relative to the folder, and an @ in a record stands for the folder.
class TestHome {
public:
    TestHome()
    {
        std::string pattern = (fs::temp_directory_path() / "qx-home-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directory(root_ / "home");
    }
    ~TestHome()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const fs::path& Root() const { return root_; }

    // A prefix as far as the search looks: its folder and its registry file.
    void Prefix(const fs::path& folder) { Write(folder / "user.reg", "WINE REGISTRY Version 2\n"); }
    void Folder(const fs::path& folder) { fs::create_directories(root_ / folder); }
    void Write(const fs::path& file, std::string text)
    {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
            text.replace(at, 1, root_.string());
        fs::create_directories((root_ / file).parent_path());
        WriteFile(root_ / file, text);
    }
    void Link(const fs::path& link, const fs::path& target)
    {
        fs::create_directories((root_ / link).parent_path());
        fs::create_symlink(target, root_ / link);
    }

    LauncherHome Launchers() const { return {root_ / "home", root_ / "home/.local/share", root_ / "home/.config"}; }

    // Each prefix found as "LAUNCHER: FOLDER", each skipped line with @ for the folder.
    std::vector<std::string> Found(const LauncherSearch& search) const
    {
        std::vector<std::string> found;
        for (const LauncherPrefix& prefix : search.prefixes)
            found.push_back(prefix.launcher + ": " + prefix.prefix.lexically_relative(root_).string());
        return found;
    }
    std::vector<std::string> Skipped(const LauncherSearch& search) const
    {
        std::vector<std::string> skipped;
        for (std::string line : search.skipped) {
            for (size_t at = line.find(root_.string()); at != std::string::npos; at = line.find(root_.string(), at + 1))
                line.replace(at, root_.string().size(), "@");
            skipped.push_back(line);
        }
        return skipped;
    }

private:
    fs::path root_;
};

const char* const kSteamLibraries = R"("libraryfolders"
{
	"0"
	{
		"path"		"@/home/.local/share/Steam"
		"label"		""
		"contentid"		"4182470712338151244"
		"totalsize"		"0"
		"apps"
		{
			"228980"		"194626181"
		}
	}
	"1"
	{
		"path"		"@/disk/SteamLibrary"
		"label"		""
		"contentid"		"7364419220375117023"
		"totalsize"		"500107862016"
		"apps"
		{
			"1234567"		"3004104704"
		}
	}
}
)";

// A Lutris game file, as Lutris writes one when it installs a Windows game.
std::string LutrisGame(const std::string& prefix)
{
    return "game:\n  exe: " + prefix + "/drive_c/Games/Quenvale/quenvale.exe\n  prefix: " + prefix +
           "\ngame_slug: quenvale\nname: Quenvale\nrunner: wine\nslug: quenvale-1700000000\nversion: Installer\n"
           "wine:\n  version: lutris-GE-Proton8-26-x86_64\n";
}

// A Heroic game's settings file: the game by its id, beside the file's own settings.
std::string HeroicGame(const std::string& id, const std::string& prefix, const std::string& type)
{
    return "{\n  \"" + id + "\": {\n    \"autoInstallDxvk\": true,\n    \"winePrefix\": \"" + prefix +
           "\",\n    \"wineVersion\": {\n      \"bin\": \"/usr/bin/wine\",\n      \"name\": \"Wine Default\",\n"
           "      \"type\": \"" + type + "\"\n    }\n  },\n  \"version\": \"v0\",\n  \"explicit\": true\n}\n";
}

struct Row {
    const char* name;
    std::function<void(TestHome&)> make;
    std::vector<std::string> found;
    // The start of each skipped line, in order.
    std::vector<std::string> skipped;
};

void Check(const Row& row, const std::function<LauncherSearch(const TestHome&)>& search = {})
{
    TestHome home;
    row.make(home);
    const LauncherSearch found = search ? search(home) : FindLauncherPrefixes(home.Launchers());
    EXPECT_EQ(home.Found(found), row.found) << row.name;
    const std::vector<std::string> skipped = home.Skipped(found);
    bool alike = skipped.size() == row.skipped.size();
    for (size_t i = 0; alike && i < skipped.size(); ++i)
        alike = skipped[i].starts_with(row.skipped[i]);
    EXPECT_TRUE(alike) << row.name << ", skipped:\n" << ::testing::PrintToString(skipped);
}

TEST(LauncherPrefixes, FindsEachLaunchersPrefixesFromItsRecordsThenItsFolders)
{
    const Row rows[] = {
        {"nothing", [](TestHome&) {}, {}, {}},
        {"default folders without a user.reg are no prefix",
         [](TestHome& h) {
             h.Folder("home/.wine");
             h.Folder("home/Games/quenvale/drive_c");
             h.Folder("home/.local/share/Steam/steamapps/compatdata/1234567/pfx");
             h.Folder("home/.local/share/bottles/bottles/Quenvale");
         },
         {},
         {}},
        {"Wine", [](TestHome& h) { h.Prefix("home/.wine"); }, {"Wine: home/.wine"}, {}},
        {"Steam: its own folder and a second library",
         [](TestHome& h) {
             h.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", kSteamLibraries);
             h.Prefix("home/.local/share/Steam/steamapps/compatdata/228980/pfx");
             h.Prefix("disk/SteamLibrary/steamapps/compatdata/1234567/pfx");
         },
         {"Steam: home/.local/share/Steam/steamapps/compatdata/228980/pfx",
          "Steam: disk/SteamLibrary/steamapps/compatdata/1234567/pfx"},
         {}},
        {"Steam: the older library list, the Flatpak's folder and the Snap's",
         [](TestHome& h) {
             h.Write("home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/libraryfolders.vdf",
                     "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
                     "\t\"ContentStatsID\"\t\t\"-1\"\n\t\"1\"\t\t\"@/disk/old\"\n}\n");
             h.Prefix("disk/old/steamapps/compatdata/1234567/pfx");
             h.Prefix("home/snap/steam/common/.local/share/Steam/steamapps/compatdata/7/pfx");
         },
         {"Steam: disk/old/steamapps/compatdata/1234567/pfx",
          "Steam: home/snap/steam/common/.local/share/Steam/steamapps/compatdata/7/pfx"},
         {}},
        {"Lutris: its four places of game files, then ~/Games",
         [](TestHome& h) {
             h.Write("home/.local/share/lutris/games/quenvale-1.yml", LutrisGame("@/elsewhere/one"));
             h.Write("home/.config/lutris/games/quenvale-2.yml", LutrisGame("@/elsewhere/two"));
             h.Write("home/.var/app/net.lutris.Lutris/data/lutris/games/quenvale-3.yml", LutrisGame("~/three"));
             h.Write("home/.var/app/net.lutris.Lutris/config/lutris/games/quenvale-4.yml", LutrisGame("@/elsewhere/four"));
             // A Linux game has no prefix; a file of another kind is no game file.
             h.Write("home/.local/share/lutris/games/native.yml", "game:\n  exe: /usr/games/x\nrunner: linux\n");
             h.Write("home/.local/share/lutris/games/notes.txt", LutrisGame("@/elsewhere/txt"));
             for (const char* prefix : {"elsewhere/one", "elsewhere/four", "elsewhere/txt", "home/three", "home/Games/quenvale"})
                 h.Prefix(prefix);
             // Named by a record, a folder without a user.reg is still listed.
             h.Folder("elsewhere/two");
         },
         {"Lutris: elsewhere/one", "Lutris: elsewhere/two", "Lutris: home/three", "Lutris: elsewhere/four",
          "Lutris: home/Games/quenvale"},
         {}},
        {"Heroic: its game settings, Proton's pfx, then its prefixes folder and deeper",
         [](TestHome& h) {
             h.Write("home/.config/heroic/GamesConfig/b.json", HeroicGame("b", "@/heroic/wine", "wine"));
             h.Write("home/.config/heroic/GamesConfig/a.json", HeroicGame("a", "@/heroic/proton", "proton"));
             h.Write("home/.var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/c.json",
                     HeroicGame("c", "@/heroic/flatpak", "wine"));
             h.Write("home/.config/heroic/GamesConfig/native.json", "{\"native\": {\"autoSyncSaves\": false}}");
             for (const char* prefix : {"heroic/wine", "heroic/proton/pfx", "heroic/flatpak",
                                        "home/Games/Heroic/Prefixes/default/Quenvale",
                                        "home/Games/Heroic/Prefixes/default/Other/pfx"})
                 h.Prefix(prefix);
         },
         {"Heroic: heroic/proton/pfx", "Heroic: heroic/wine", "Heroic: heroic/flatpak",
          "Heroic: home/Games/Heroic/Prefixes/default/Other/pfx", "Heroic: home/Games/Heroic/Prefixes/default/Quenvale"},
         {}},
        {"Bottles, PlayOnLinux and CrossOver",
         [](TestHome& h) {
             h.Prefix("home/.local/share/bottles/bottles/Quenvale");
             h.Prefix("home/.var/app/com.usebottles.bottles/data/bottles/bottles/Quenvale");
             h.Prefix("home/.PlayOnLinux/wineprefix/Quenvale");
             h.Prefix("home/.cxoffice/Quenvale");
         },
         {"Bottles: home/.local/share/bottles/bottles/Quenvale",
          "Bottles: home/.var/app/com.usebottles.bottles/data/bottles/bottles/Quenvale",
          "PlayOnLinux: home/.PlayOnLinux/wineprefix/Quenvale", "CrossOver: home/.cxoffice/Quenvale"},
         {}},
        {"every launcher, in its order",
         [](TestHome& h) {
             h.Prefix("home/.cxoffice/Quenvale");
             h.Prefix("home/.PlayOnLinux/wineprefix/Quenvale");
             h.Prefix("home/.local/share/bottles/bottles/Quenvale");
             h.Prefix("home/Games/Heroic/Prefixes/default/Quenvale");
             h.Prefix("home/Games/quenvale");
             h.Prefix("home/.steam/steam/steamapps/compatdata/1234567/pfx");
             h.Prefix("home/.wine");
         },
         {"Wine: home/.wine", "Steam: home/.steam/steam/steamapps/compatdata/1234567/pfx", "Lutris: home/Games/quenvale",
          "Heroic: home/Games/Heroic/Prefixes/default/Quenvale", "Bottles: home/.local/share/bottles/bottles/Quenvale",
          "PlayOnLinux: home/.PlayOnLinux/wineprefix/Quenvale", "CrossOver: home/.cxoffice/Quenvale"},
         {}},
    };
    for (const Row& row : rows)
        Check(row);
}

TEST(LauncherPrefixes, FindsARegistryReachedTwiceOnceByItsFirstName)
{
    const Row rows[] = {
        {"~/.steam/steam, a link to ~/.local/share/Steam, which lists itself as a library",
         [](TestHome& h) {
             h.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", kSteamLibraries);
             h.Prefix("home/.local/share/Steam/steamapps/compatdata/228980/pfx");
             h.Link("home/.steam/steam", "../.local/share/Steam");
         },
         {"Steam: home/.local/share/Steam/steamapps/compatdata/228980/pfx"},
         // The library that the list names is missing.
         {"skipped @/home/.local/share/Steam/steamapps/libraryfolders.vdf (Steam): @/disk/SteamLibrary does not exist"}},
        {"a Lutris record naming a bottle, through a link",
         [](TestHome& h) {
             h.Prefix("home/.local/share/bottles/bottles/Quenvale");
             h.Link("home/bottle", ".local/share/bottles/bottles/Quenvale");
             h.Write("home/.config/lutris/games/quenvale.yml", LutrisGame("@/home/bottle"));
         },
         {"Lutris: home/bottle"},
         {}},
        {"a registry file with two names",
         [](TestHome& h) {
             h.Prefix("home/.cxoffice/Quenvale");
             h.Folder("home/.PlayOnLinux/wineprefix/Quenvale");
             fs::create_hard_link(h.Root() / "home/.cxoffice/Quenvale/user.reg",
                                  h.Root() / "home/.PlayOnLinux/wineprefix/Quenvale/user.reg");
         },
         {"PlayOnLinux: home/.PlayOnLinux/wineprefix/Quenvale"},
         {}},
    };
    for (const Row& row : rows)
        Check(row);
}

TEST(LauncherPrefixes, HonoursTheXdgFolders)
{
    const Row row{"XDG_DATA_HOME and XDG_CONFIG_HOME",
                  [](TestHome& h) {
                      h.Prefix("data/Steam/steamapps/compatdata/1234567/pfx");
                      h.Write("config/lutris/games/quenvale.yml", LutrisGame("@/elsewhere/lutris"));
                      h.Prefix("elsewhere/lutris");
                      h.Write("config/heroic/GamesConfig/q.json", HeroicGame("q", "@/elsewhere/heroic", "wine"));
                      h.Prefix("elsewhere/heroic");
                      h.Prefix("data/bottles/bottles/Quenvale");
                      // The default folders are not searched when the variables name others.
                      h.Prefix("home/.local/share/bottles/bottles/Default");
                      h.Write("home/.config/lutris/games/default.yml", LutrisGame("@/elsewhere/default"));
                      h.Prefix("elsewhere/default");
                  },
                  {"Steam: data/Steam/steamapps/compatdata/1234567/pfx", "Lutris: elsewhere/lutris",
                   "Heroic: elsewhere/heroic", "Bottles: data/bottles/bottles/Quenvale"},
                  {}};
    Check(row, [](const TestHome& h) {
        return FindLauncherPrefixes({h.Root() / "home", h.Root() / "data", h.Root() / "config"});
    });

    // Only an absolute path counts as the variables' value.
    struct {
        const char* data;
        const char* config;
        const char* dataHome;
        const char* configHome;
    } cases[] = {
        {"/d", "/c", "/d", "/c"},
        {"relative", "", "/h/.local/share", "/h/.config"},
        {nullptr, nullptr, "/h/.local/share", "/h/.config"},
    };
    const std::string home = std::getenv("HOME");
    for (const auto& c : cases) {
        setenv("HOME", "/h", 1);
        c.data ? setenv("XDG_DATA_HOME", c.data, 1) : unsetenv("XDG_DATA_HOME");
        c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        const LauncherHome found = LauncherHome::FromEnvironment();
        EXPECT_EQ(found.home, "/h");
        EXPECT_EQ(found.dataHome, c.dataHome);
        EXPECT_EQ(found.configHome, c.configHome);
    }
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

std::string Nested(char open, char close, size_t depth)
{
    return std::string(depth, open) + std::string(depth, close);
}

TEST(LauncherPrefixes, PassesOverDamagedRecordsWithALineEach)
{
    const Row rows[] = {
        {"Steam's library list",
         [](TestHome& h) {
             h.Write("home/.local/share/Steam/steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n");
             h.Prefix("home/.local/share/Steam/steamapps/compatdata/1/pfx");
             h.Write("home/.steam/steam/steamapps/libraryfolders.vdf",
                     "libraryfolders { 1 disk/relative 2 { path @/disk/file } 3 { path @/loop } 4 { path / } }");
             h.Write("disk/file", "");
             h.Link("loop", "loop");
         },
         {"Steam: home/.local/share/Steam/steamapps/compatdata/1/pfx"},
         {"skipped @/home/.local/share/Steam/steamapps/libraryfolders.vdf (Steam): does not parse: line 5: the text ends inside a block",
          "skipped @/home/.steam/steam/steamapps/libraryfolders.vdf (Steam): disk/relative is not an absolute path",
          "skipped @/home/.steam/steam/steamapps/libraryfolders.vdf (Steam): @/disk/file is not a folder",
          "skipped @/home/.steam/steam/steamapps/libraryfolders.vdf (Steam): @/loop is a loop of links",
          "skipped @/home/.steam/steam/steamapps/libraryfolders.vdf (Steam): / is the root folder"}},
        {"Lutris' game files",
         [](TestHome& h) {
             const fs::path games = "home/.local/share/lutris/games";
             h.Write(games / "a-relative.yml", LutrisGame("Games/quenvale"));
             h.Write(games / "b-missing.yml", LutrisGame("@/gone"));
             h.Write(games / "c-broken.yml", "game:\n  prefix: [\n");
             h.Write(games / "d-deep.yml", Nested('[', ']', 100000));
             h.Write(games / "e-loop.yml", LutrisGame("@/loop"));
             h.Link("loop", "loop2");
             h.Link("loop2", "loop");
             h.Write(games / "f-root.yml", LutrisGame("/"));
             h.Write(games / "g-map.yml", "game:\n  prefix:\n    path: /x\n");
             mkfifo((h.Root() / games / "h-pipe.yml").c_str(), 0600);
             h.Write(games / "i-good.yml", LutrisGame("@/good"));
             h.Prefix("good");
         },
         {"Lutris: good"},
         {"skipped @/home/.local/share/lutris/games/a-relative.yml (Lutris): Games/quenvale is not an absolute path",
          "skipped @/home/.local/share/lutris/games/b-missing.yml (Lutris): @/gone does not exist",
          "skipped @/home/.local/share/lutris/games/c-broken.yml (Lutris): does not parse: ",
          "skipped @/home/.local/share/lutris/games/d-deep.yml (Lutris): does not parse: ",
          "skipped @/home/.local/share/lutris/games/e-loop.yml (Lutris): @/loop is a loop of links",
          "skipped @/home/.local/share/lutris/games/f-root.yml (Lutris): / is the root folder",
          "skipped @/home/.local/share/lutris/games/g-map.yml (Lutris): its prefix is not text",
          "skipped @/home/.local/share/lutris/games/h-pipe.yml (Lutris): is not a file"}},
        {"Heroic's game settings",
         [](TestHome& h) {
             const fs::path games = "home/.config/heroic/GamesConfig";
             h.Write(games / "a.json", "{\"a\": {\"winePrefix\": ");
             h.Write(games / "b.json", "[\"b\"]");
             h.Write(games / "c.json", Nested('[', ']', 100000));
             h.Write(games / "d.json", "{\"d\": {\"winePrefix\": 4}, \"e\": {\"winePrefix\": \"@/proton\\u0000/x\"}}");
             h.Write(games / "f.json", HeroicGame("f", "@/proton", "proton"));
             h.Prefix("proton");
         },
         {},
         {"skipped @/home/.config/heroic/GamesConfig/a.json (Heroic): does not parse: ",
          "skipped @/home/.config/heroic/GamesConfig/b.json (Heroic): is not an object of games",
          "skipped @/home/.config/heroic/GamesConfig/c.json (Heroic): is not an object of games",
          "skipped @/home/.config/heroic/GamesConfig/d.json (Heroic): the winePrefix of d is not text",
          "skipped @/home/.config/heroic/GamesConfig/d.json (Heroic): names a path with a NUL character in it",
          "skipped @/home/.config/heroic/GamesConfig/f.json (Heroic): @/proton/pfx does not exist"}},
    };
    for (const Row& row : rows)
        Check(row);
}

TEST(LauncherPrefixes, StopsAtItsBoundsWithALine)
{
    struct {
        const char* name;
        SearchLimits limits;
        std::function<void(TestHome&)> make;
        size_t found;
        const char* skipped;
    } cases[] = {
        {"entries of a folder", {.entriesPerFolder = 3},
         [](TestHome& h) {
             for (const char* bottle : {"a", "b", "c", "d", "e"})
                 h.Prefix(fs::path("home/.local/share/bottles/bottles") / bottle);
         },
         3, "skipped the rest of @/home/.local/share/bottles/bottles (Bottles): more than 3 entries"},
        {"depth below Heroic's prefixes", {.depth = 2},
         [](TestHome& h) {
             h.Prefix("home/Games/Heroic/Prefixes/default/Quenvale");
             h.Prefix("home/Games/Heroic/Prefixes/default/Other/pfx");
         },
         1,
         "skipped the folders in @/home/Games/Heroic/Prefixes/default/Other (Heroic): deeper than 2 folders below "
         "@/home/Games/Heroic/Prefixes"},
        {"a record file's size", {.recordSize = 64},
         [](TestHome& h) {
             h.Write("home/.config/lutris/games/quenvale.yml", LutrisGame("@/q"));
             h.Prefix("q");
         },
         0, "skipped @/home/.config/lutris/games/quenvale.yml (Lutris): is larger than 64 bytes"},
        {"prefixes in all", {.prefixes = 2},
         [](TestHome& h) {
             h.Prefix("home/.wine");
             h.Prefix("home/.cxoffice/a");
             h.Prefix("home/.cxoffice/b");
         },
         2, "skipped the rest of the search: more than 2 prefixes"},
        {"time", {.milliseconds = 0}, [](TestHome& h) { h.Prefix("home/.wine"); }, 0,
         "skipped the rest of the search: it took longer than 0 ms"},
    };
    for (const auto& c : cases) {
        TestHome home;
        c.make(home);
        const LauncherSearch search = FindLauncherPrefixes(home.Launchers(), c.limits);
        EXPECT_EQ(search.prefixes.size(), c.found) << c.name;
        EXPECT_EQ(home.Skipped(search), std::vector<std::string>{c.skipped}) << c.name;
    }
}

} // namespace
