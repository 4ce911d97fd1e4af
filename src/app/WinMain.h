#pragma once
// The updater's entry function. On Windows it is the program's entry itself, which the C runtime calls
// with C linkage and the system's calling convention; on Linux main() calls it.

#include "Resources.h"

#ifdef _WIN32
#define QX_ENTRY_CALL __stdcall
#else
#define QX_ENTRY_CALL
#endif

// The program's own name: it names the program's private folder, where the system has none for it.
inline constexpr const char* ProgramName = "qxupdate";

// Runs the updater: 1 when another copy holds the single-instance mutex, 0 after every run that got
// it, a reported failure included. None of the arguments is used.
extern "C" int QX_ENTRY_CALL WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);
