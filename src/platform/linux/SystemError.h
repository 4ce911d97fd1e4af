#pragma once
// Short Japanese descriptions of the operating system's error codes, as the user reads them in a
// message such as "cannot create file".

#include "AnsiString.h"

// Not an errno value: the file is held by another program.
inline constexpr int ErrorSharingViolation = -1;

AnsiString SystemErrorText(int error);
