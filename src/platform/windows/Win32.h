#pragma once
// <windows.h> for the sources of this backend. Its A/W macros that share a name with the class
// library's functions are dropped here, so those names mean ours; the backend calls the W functions
// by their full names (MessageBoxW, TextOutW, FormatMessageW). The resource types are dropped too:
// Resources.h gives them, with the same numbers, as the type its functions take.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef MessageBox
#undef TextOut
#undef FormatMessage
#undef RT_RCDATA
#undef RT_GROUP_ICON

#include "AnsiString.h"

#include <optional>
#include <string>
#include <string_view>

// The program's text is code page 932 whatever the system's code page is: text the system shows or
// takes as a name goes to the W functions through these (the named mutex, whose name is ASCII, is made
// with CreateMutexA as the system names it). Nothing when a byte sequence or a character has no
// counterpart.
std::optional<std::wstring> TryAnsiToWide(std::string_view text);
std::optional<AnsiString> TryWideToAnsi(std::wstring_view text);

// The same, raising Exception (Converted, Exceptions.h) where the strict form gives nothing.
std::wstring AnsiToWide(std::string_view text);
AnsiString WideToAnsi(std::wstring_view text);

// The shared code's UTF-16 as the W functions take it, and back: here wchar_t is a UTF-16 unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring_view AsWide(std::u16string_view text)
{
    return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}

inline std::u16string_view AsUtf16(std::wstring_view text)
{
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// UTF-16 to UTF-8, for the names the system gives: nothing for a lone surrogate.
std::optional<std::string> TryWideToUtf8(std::wstring_view text);
// UTF-8 to UTF-16, for the names a command line gives: nothing for bytes that are not UTF-8.
std::optional<std::wstring> TryUtf8ToWide(std::string_view text);
