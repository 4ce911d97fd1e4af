#pragma once
// The launchers' prefixes that hold the game, for a run that WINEPREFIX does not point at one: each
// found prefix whose user.reg gives GameDir under the game's key, naming a folder that exists there.
// Only read: nothing is written to a prefix that is only looked at.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct LauncherHome;

struct GamePrefix {
    std::string launcher;    // "Wine", "Steam", "Lutris", ...
    std::string prefix;      // the folder that holds user.reg
    std::string gameFolder;  // the game's folder on this machine
};

struct GameSearch {
    std::vector<GamePrefix> holding;  // in the order found
    // For each prefix found that does not hold the game, "looked in PREFIX (LAUNCHER): REASON".
    std::vector<std::string> notes;
    // What the search passed over (LauncherSearch::skipped).
    std::vector<std::string> skipped;
};

GameSearch FindGameInLauncherPrefixes(const LauncherHome& home);

// The index of the prefix the player picks among several, nothing when the player cancels.
using PrefixQuestion = std::function<std::optional<size_t>(const std::vector<GamePrefix>&)>;

// Unless WINEPREFIX names the prefix: makes the run's prefix the one launcher's prefix that holds the
// game, or the one that ask picks where several do. What the search passed over goes to stderr; where
// no prefix holds the game, the run keeps ~/.wine and each note goes there too. False when the player cancelled: the run is to end, with nothing written.
bool UseGamePrefix(const PrefixQuestion& ask);
