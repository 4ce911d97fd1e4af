#include "LinkedResources.h"

#include "UpdaterFile.h"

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

} // namespace

std::optional<std::span<const uint8_t>> FindResourceData(HINSTANCE module, const AnsiString& name, TResourceType type)
{
    // A publisher's updater named on the command line carries the payload that the player installs.
    if (module == HInstance && type == RT_RCDATA && EqualIgnoringAsciiCase(name, "SCR2"))
        if (std::optional<std::span<const uint8_t>> payload = UpdaterPayload())
            return payload;
    for (size_t i = 0; i < module->count; ++i) {
        const ResourceEntry& entry = module->entries[i];
        if (entry.type == type && EqualIgnoringAsciiCase(entry.name, name))
            return std::span<const uint8_t>(entry.begin, entry.end);
    }
    return std::nullopt;
}
