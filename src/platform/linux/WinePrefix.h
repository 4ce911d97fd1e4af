#pragma once
// The Wine prefix that stands in for the Windows installation: its registry and its drives.

#include <string>

// $WINEPREFIX, or ~/.wine when it is unset, as Wine itself chooses.
std::string WinePrefixDirectory();

// The file on which a running wineserver of prefix holds its lock:
// /tmp/.wine-<uid>/server-<device>-<inode of the prefix>/lock, numbers in hex. "" when the prefix
// does not exist.
std::string WineServerLockFile(const std::string& prefix);

// True while a wineserver serves prefix (it then owns the registry files of the prefix).
bool WineServerRunning(const std::string& prefix);
