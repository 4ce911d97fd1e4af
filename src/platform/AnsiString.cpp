#include "AnsiString.h"

AnsiString FormatMessage(const AnsiString& pattern, std::initializer_list<AnsiString> args)
{
    // '%' (0x25) and 's' (0x73) are never Shift-JIS trail bytes, so a byte-wise scan is safe here.
    AnsiString result;
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
            result += *next++;
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

bool IsAbsoluteWindowsPath(const AnsiString& text)
{
    // Only the first three characters count, and none of them can be half of a Shift-JIS character.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (text.size() >= 3 && letter(text[0]) && text[1] == ':' && separator(text[2]))
        return true;
    return text.size() >= 2 && separator(text[0]) && separator(text[1]);
}
