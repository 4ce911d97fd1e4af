#pragma once
// The 8-bit string of the system. Every text in it, the ones the user reads included, is Shift-JIS
// (code page 932): the program's own literals are compiled as Shift-JIS. Convert to UTF-8 only at the
// edges (Qt, file names, terminal output), and never split Shift-JIS text on a byte value: the trail
// byte of a double-byte character can be 0x5C ('\').

#include <initializer_list>
#include <string>

using AnsiString = std::string;

// Whole-string conversions between code page 932 and UTF-8. Bytes that do not convert raise
// Exception with a message the user can read.
std::string AnsiToUtf8(const AnsiString& text);
AnsiString Utf8ToAnsi(const std::string& text);

// Fills each "%s" of pattern, left to right, with the next argument.
AnsiString FormatMessage(const AnsiString& pattern, std::initializer_list<AnsiString> args);
