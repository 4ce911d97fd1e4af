#pragma once
// Where the program's process loads libraries from once it runs.

// Limits the libraries that the program, and the system code inside it, load on demand to the
// system's own: the program is started from a folder of downloads and may run with the highest
// rights, so a library of the same name planted beside it must never be loaded. Called first thing
// at start, before any window or file is touched. Raises nothing.
void RestrictLibrarySearch();
