#pragma once
// The installation of the carried payload as a file.

#include "AnsiString.h"

// Unpacks the RCDATA resource resourceName of the running program into the file fileName (a Windows
// path), replacing the file whole. The file keeps its earlier content unless the payload claims its
// sum and has been unpacked whole to bytes that match it. Raises EResNotFound (before the file is
// touched), EFCreateError, or the decoder's errors (EPayloadError for a payload that claims no sum);
// returns true whenever it returns.
bool ExtractPayload(const AnsiString& resourceName, const AnsiString& fileName);
