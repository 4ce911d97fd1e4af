// The current user's registry is the user.reg of the Wine prefix, in Wine's own text format
// (RegistryFile.h). The missing key is added to the file only while no wineserver serves the prefix,
// and only if the file has not changed since it was read.
#include "Registry.h"

#include "PosixFile.h"
#include "RegistryFile.h"
#include "WinePrefix.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// The key's path, and what the registry file holds of it.
struct TRegIniFile::Key {
    std::u16string path;
    RegScan scan;
};

void TRegIniFile::KeyDeleter::operator()(Key* key) const
{
    delete key;
}

TRegIniFile::KeyPtr TRegIniFile::OpenKey(const std::u16string& path)
{
    std::string prefix = WinePrefixDirectory();
    std::string file = prefix + "/user.reg";
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat read {};
    if (!fd.Valid() || fstat(fd.Get(), &read) != 0)
        return nullptr;
    // One pass that keeps only this key: a prefix's registry can be tens of megabytes.
    RegLines lines(fd.Get());
    std::optional<RegScan> scan = ScanRegistryFile(lines, path);
    if (!scan)
        return nullptr;
    KeyPtr key(new Key{path, std::move(*scan)});
    if (key->scan.keyExists)
        return key;
    // A running wineserver holds the registry in memory and saves it over the file: it would not see
    // our key, and would drop it at its next save.
    if (WineServerStateOf(prefix) != WineServerState::Stopped)
        return key;
    InsertIntoFileIfUnchanged(file, fd.Get(), read, key->scan.insertAt,
                              KeyInsertion(key->scan, path, std::time(nullptr)));
    return key;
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
