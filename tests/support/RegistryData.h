#pragma once
// Registry values as the registry stores them, and what the lookup makes of them, for the tests
// of GameDir.

#include "Exceptions.h"
#include "InstallLocation.h"

#include <cstdint>
#include <string>
#include <string_view>

// The value types, numbered as the registry numbers them.
enum RegistryType : uint32_t { Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7 };

// Text as a string value holds it: UTF-16LE with its closing NUL.
inline std::string StoredText(std::u16string_view text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes + std::string(2, '\0');
}

// The lookup's two refusals of a GameDir value: a type that is not text, and text without a code page
// 932 form.
inline const char* const WrongType = "'GameDir' のデータ型が不正です";
inline const char* const ReadFailed = "'GameDir' の取得に失敗しました";

// The directory the install-location lookup gives, or the message of the error it raises.
inline std::string LookupOrError()
{
    try {
        return LookupInstallDir();
    } catch (const ERegistryException& e) {
        return e.Message;
    }
}
