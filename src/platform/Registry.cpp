/*
 * Reads text values below one registry key. A key, section or value that cannot be had gives the
 * caller's default, while a value that exists but is not readable text raises ERegistryException.
 */
#include "Registry.h"

#include "Exceptions.h"

namespace {

// The types of text values, numbered as the registry numbers them: REG_SZ and REG_EXPAND_SZ.
constexpr uint32_t TextType = 1;
constexpr uint32_t ExpandableTextType = 2;

} // namespace

TRegIniFile::TRegIniFile(const AnsiString& keyPath)
{
    // A path that does not convert leaves key_ empty, and ReadString then returns defaults.
    if (std::optional<std::u16string> path = TryAnsiToUtf16(keyPath))
        key_ = OpenKey(*path);
}

TRegIniFile::~TRegIniFile() = default;

AnsiString TRegIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue)
{
    std::optional<std::u16string> sectionName = TryAnsiToUtf16(section);
    std::optional<std::u16string> valueName = TryAnsiToUtf16(ident);
    if (!key_ || !sectionName || !valueName)
        return defaultValue;
    std::optional<Value> value = ReadValue(*key_, *sectionName, *valueName);
    if (!value)
        return defaultValue;
    // Tested before the type, so an empty value of any type reads as "".
    if (value->size == 0)
        return "";
    if (value->type != TextType && value->type != ExpandableTextType)
        throw ERegistryException(FormatMessage("'%s' のデータ型が不正です", {ident}));
    std::optional<AnsiString> text;
    if (value->units) {
        std::u16string_view units = *value->units;
        // Text ends at the first null; without one, npos keeps all units.
        text = TryUtf16ToAnsi(units.substr(0, units.find(u'\0')));
    }
    if (!text)
        throw ERegistryException(FormatMessage("'%s' の取得に失敗しました", {ident}));
    return *text;
}
