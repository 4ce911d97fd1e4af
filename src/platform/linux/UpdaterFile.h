#pragma once
// A publisher's updater program (qxupdate.exe) named on the command line: the payload in its SCR2
// stands in for the one linked into this program, so that a Linux player installs the publisher's
// update without Wine. The program's own window and checks stay; only the payload comes from the file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

enum class TUpdaterFile { Opened, Missing, NotAnUpdater };

// Reads the program at path and, when it is one of this game's updaters (a Windows program with the
// RCDATA resources SCR2 and TFORM1 and a version resource whose CompanyName is the maker's and whose
// ProductName is the game's), makes its SCR2 the payload for the rest of the run. A file that was read
// gets one line on stderr with its SHA-256, for the player to compare with the publisher's.
TUpdaterFile OpenUpdaterFile(const std::string& path);

// The payload named on the command line: the SCR2 of the file last opened, nothing when none was.
std::optional<std::span<const uint8_t>> UpdaterPayload();

// Forgets the file: the linked payload serves again.
void CloseUpdaterFile();
