#pragma once
// The installation of the carried payload as a file.

#include "AnsiString.h"

// Unpacks the RCDATA resource resourceName of the running program into the file fileName (a Windows
// path), replacing the file whole. The file keeps its earlier content unless the whole payload has
// been unpacked and, for a payload that carries a sum, matches it. Raises EResNotFound (before the
// file is touched), EFCreateError, or the decoder's errors; returns true whenever it returns.
bool ExtractPayload(const AnsiString& resourceName, const AnsiString& fileName);
