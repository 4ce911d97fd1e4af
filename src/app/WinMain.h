#pragma once
// The updater's entry function.

#include "Resources.h"

// Runs the updater: 1 when another copy holds the single-instance mutex, 0 after every run that got
// it, a reported failure included. None of the arguments is used.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);
