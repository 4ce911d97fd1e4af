#pragma once
// Windows file names (code page 932, such as C:\Games\Quenvale\qx_scr2.mbl) mapped onto the files of
// the Wine prefix.

#include "AnsiString.h"

#include <string>

struct MappedPath {
    // The name made absolute as GetFullPathName makes it: drive, separators '\', no "." or "..".
    AnsiString fullPath;
    // The file on disk (UTF-8), through the prefix's dosdevices/<drive>: link. Every component that
    // exists is matched without regard to case, as Wine matches it; the rest are taken as written.
    std::string hostPath;
    // 0, or the errno value that explains why the name cannot be mapped (hostPath is then empty).
    int error = 0;
};

// In the run's prefix (WinePrefixDirectory()), or in prefix.
MappedPath MapWindowsPath(const AnsiString& windowsPath);
MappedPath MapWindowsPath(const AnsiString& windowsPath, const std::string& prefix);
