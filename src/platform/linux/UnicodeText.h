#pragma once
// UTF-8 / UTF-16 conversions and the simple case folding that Wine applies to registry keys and
// file names. Strict: malformed input converts to nothing rather than to replacement characters.

#include <optional>
#include <string>
#include <string_view>

std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Each character mapped to its simple lower case (Unicode, one character to one).
std::u16string FoldCase(std::u16string_view text);
// The same for UTF-8 text; malformed bytes are kept as they are.
std::string FoldCase(std::string_view text);
