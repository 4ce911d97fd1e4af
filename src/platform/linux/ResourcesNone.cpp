#include "LinkedResources.h"

// The empty table of a program that links no resources. The linker takes this object from the library
// only when the program defines no table of its own.
__attribute__((weak)) HINSTANCE__ qxLinkedResources = {nullptr, 0};
