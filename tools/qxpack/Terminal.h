#pragma once
// Whether a standard stream goes to a terminal, for tools that draw progress only where someone
// watches it.

#include <cstdio>

bool IsTerminal(FILE* stream);
