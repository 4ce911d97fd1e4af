#pragma once
// Where the game is installed: the directory that its installer left in the current user's registry.

#include "AnsiString.h"

// The value GameDir of HKEY_CURRENT_USER\Software\<maker>\<product title>, with a closing path
// separator, or "" when the game is not installed or GameDir is not an absolute Windows path. Creates
// the key Software\<maker> when it is missing. Raises ERegistryException when GameDir is not a string
// or cannot be read.
AnsiString LookupInstallDir();
