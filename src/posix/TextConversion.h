#pragma once
// Text on Linux: every conversion goes through iconv in TextConversion.cpp (code page 932,
// UTF-8 and UTF-16; the ones the core uses are declared in AnsiString.h), beside the simple case
// folding that Wine applies to registry keys and file names.

#include <optional>
#include <string>
#include <string_view>

// UTF-8 (a name on disk) as UTF-16. Strict: nothing for a malformed sequence.
std::optional<std::u16string> TryUtf8ToUtf16(std::string_view text);

// Each character mapped to its simple lower case (Unicode, one character to one).
std::u16string FoldCase(std::u16string_view text);
