#pragma once
// The Wine prefix that stands in for the Windows installation: its registry and its drives.

#include <string>

// $WINEPREFIX; when it is unset, the prefix that UseWinePrefix() named, else ~/.wine, as Wine itself
// chooses.
std::string WinePrefixDirectory();

// Makes prefix the run's prefix where $WINEPREFIX names none: the launcher's prefix that holds the game.
void UseWinePrefix(const std::string& prefix);

enum class WineServerState {
    Stopped,
    Running,
    Unknown,  // something was in the way of telling: count it as running
};

// Whether a wineserver serves prefix; it then holds the prefix's registry in memory and saves it over
// the files. A running wineserver holds a lock on the file "lock" in its server directory
// "server-<device>-<inode of the prefix>" (numbers in hex), which lies in /tmp/.wine-<uid>/ for
// upstream Wine, and for Debian's Wine in a directory under the temporary directory whose name it
// writes into <prefix>/wineserver. Since the server works inside that directory, the working
// directories of our processes find it wherever it is.
WineServerState WineServerStateOf(const std::string& prefix);
