#pragma once
// The Wine prefixes that the player's launchers keep: Wine's own, Steam's, Lutris', Heroic's, Bottles',
// PlayOnLinux's and CrossOver's, found from the launchers' own records first and their default folders
// second. Nothing here writes or starts anything: the search only reads.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Where the player's files are: the home folder and the XDG data and config folders.
struct LauncherHome {
    std::filesystem::path home;
    std::filesystem::path dataHome;    // $XDG_DATA_HOME, or ~/.local/share
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, or ~/.config

    // From HOME (or the password database), XDG_DATA_HOME and XDG_CONFIG_HOME.
    static LauncherHome FromEnvironment();
};

struct LauncherPrefix {
    std::string launcher;          // "Wine", "Steam", "Lutris", "Heroic", "Bottles", "PlayOnLinux" or "CrossOver"
    // The folder that holds user.reg and dosdevices. One that a record names is listed even without a
    // user.reg, so that the updater can say why it is not the game's.
    std::filesystem::path prefix;
};

struct LauncherSearch {
    // The prefixes found, in the order searched; a user.reg reached twice is one prefix, named by the
    // record that found it first.
    std::vector<LauncherPrefix> prefixes;
    // What was passed over (a record that does not parse, a path that is relative or missing, a loop
    // of links, the search's bounds reached), one line each for stderr: "skipped WHAT (LAUNCHER): WHY",
    // or "skipped the rest of the search: WHY" where the search ended early.
    std::vector<std::string> skipped;
};

// How far the search goes: a home full of folders, a record file of any size or a slow disk must not
// keep the updater from starting. Reaching a bound is one skipped line.
struct SearchLimits {
    size_t entriesPerFolder = 4096;         // entries read of each folder
    int depth = 4;                          // folders below ~/Games/Heroic/Prefixes
    size_t recordSize = 1 << 20;            // bytes of one record file
    size_t prefixes = 256;                  // prefixes found in all
    long milliseconds = 5000;               // for the whole search
};

LauncherSearch FindLauncherPrefixes(const LauncherHome& home, const SearchLimits& limits = {});
