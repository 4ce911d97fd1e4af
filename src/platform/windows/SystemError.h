#pragma once
// Short Japanese descriptions of the system's error codes, as the user reads them in a message such
// as "cannot create file".

#include "AnsiString.h"

#include <cstdint>

AnsiString SystemErrorText(uint32_t error);
