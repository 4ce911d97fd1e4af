#pragma once
// The box in which the player picks the prefix to update where the game is in several.

#include "GamePrefixes.h"

// Shows one row "LAUNCHER: FOLDER" per prefix, the first selected, with OK and キャンセル: the row
// taken with OK, nothing for キャンセル, Escape or the close box.
std::optional<size_t> AskWhichPrefix(const std::vector<GamePrefix>& prefixes);
