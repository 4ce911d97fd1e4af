#include "LibrarySearch.h"

// The dynamic loader reads only the system's folders and the player's own environment, never the
// program's folder: there is nothing to restrict.
void RestrictLibrarySearch() {}
