// The current user's registry is the user.reg of the Wine prefix, whose rules are the Wine prefix
// library's (UserRegistry.h): the key is read in one pass, and added where it is missing.
#include "Registry.h"

#include "UserRegistry.h"
#include "WinePrefix.h"

// The key's path, and what the registry file holds of it.
struct TRegIniFile::Key {
    std::u16string path;
    RegScan scan;
};

TRegIniFile::KeyPtr TRegIniFile::OpenKey(const std::u16string& path)
{
    std::optional<RegScan> scan = OpenUserKey(WinePrefixDirectory(), path);
    if (!scan)
        return nullptr;
    return MakeBackendPtr<Key>(Key{path, std::move(*scan)});
}

std::optional<TRegIniFile::Value> TRegIniFile::ReadValue(const Key& key, const std::u16string& section,
                                                         const std::u16string& name)
{
    const RegKey* subkey = FindKey(key.scan.keys, key.path + u"\\" + section);
    const RegValue* value = subkey ? FindValue(*subkey, name) : nullptr;
    if (!value)
        return std::nullopt;
    return Value{value->type, value->size, value->units};
}
