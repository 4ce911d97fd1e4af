#pragma once
// Why the system refused a file operation, as the user reads it in a message such as "cannot create
// file". Each backend translates its own error codes into these kinds; the texts are the same on every
// system.

#include "AnsiString.h"

#include <cstdint>

enum class SystemErrorKind {
    NotFound,
    AccessDenied,
    // Another program holds the file.
    InUse,
    DiskFull,
    ReadOnlyMedium,
    NameTooLong,
    BadName,
    IoError,
    AlreadyExists,
    // Any other: the text names the system's own code.
    Other,
};

struct SystemError {
    SystemErrorKind kind;
    // The system's own code.
    uint32_t code = 0;
};

// A short Japanese description of the error.
AnsiString SystemErrorText(const SystemError& error);
