#include "Resources.h"

#include "Exceptions.h"

#include <string_view>

const HINSTANCE HInstance = &qxLinkedResources;

namespace {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::span<const uint8_t> Found(const std::optional<std::span<const uint8_t>>& data, const AnsiString& name)
{
    if (!data)
        throw EResNotFound(FormatMessage("%s リソースが見つかりません", {name}));
    return *data;
}

} // namespace

std::optional<std::span<const uint8_t>> FindResourceData(HINSTANCE module, const AnsiString& name, const char* type)
{
    for (size_t i = 0; i < module->count; ++i) {
        const ResourceEntry& entry = module->entries[i];
        if (EqualIgnoringAsciiCase(entry.name, name) && EqualIgnoringAsciiCase(entry.type, type))
            return std::span<const uint8_t>(entry.begin, entry.end);
    }
    return std::nullopt;
}

TResourceStream::TResourceStream(HINSTANCE module, const AnsiString& name, const char* type)
    : TResourceStream(Found(FindResourceData(module, name, type), name))
{
}

TResourceStream::TResourceStream(std::span<const uint8_t> bytes)
    : TCustomMemoryStream(bytes.data(), static_cast<int32_t>(bytes.size()))
{
}
