#pragma once
// The 8-bit string of the system. Every text in it, the ones the user reads included, is Shift-JIS
// (code page 932): the program's own literals are compiled as Shift-JIS. Convert to UTF-8 only at the
// edges (the window system, file names, terminal output), and never split Shift-JIS text on a byte
// value: the trail byte of a double-byte character can be 0x5C ('\').
//
// The headers of this folder keep their names whatever <windows.h> defines: where a name of the class
// library is also a Win32 macro (FormatMessage, MessageBox, TextOut, MB_OK, RT_RCDATA ...), the header
// sets the macro aside while it declares the name.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

using AnsiString = std::string;

// The class library's line break, as on Windows: the texts that the ui hands to a backend break their
// lines with it, and each backend gives its system the line break it expects.
inline constexpr const char* sLineBreak = "\r\n";

// Whole-string conversions between code page 932 and UTF-8, strict, each backend's own: nothing when a
// byte sequence has no counterpart. Exceptions.h has the forms that raise an exception instead.
std::optional<std::string> TryAnsiToUtf8(const AnsiString& text);
std::optional<AnsiString> TryUtf8ToAnsi(const std::string& text);
// Between code page 932 and UTF-16, as strict (a lone surrogate has no counterpart).
std::optional<std::u16string> TryAnsiToUtf16(const AnsiString& text);
std::optional<AnsiString> TryUtf16ToAnsi(std::u16string_view text);

// Whether text names a folder by itself, as a Windows path: a drive letter, a colon and a separator, or
// a UNC path (the form \\?\ included). Anything else would be taken from the folder a program runs in.
bool IsAbsoluteWindowsPath(const AnsiString& text);

#pragma push_macro("FormatMessage")
#undef FormatMessage
// Fills each "%s" of pattern, left to right, with the next argument.
AnsiString FormatMessage(const AnsiString& pattern, std::initializer_list<AnsiString> args);
#pragma pop_macro("FormatMessage")
