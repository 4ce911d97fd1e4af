// The current user's registry is the user.reg of the Wine prefix, in Wine's own text format
// (RegistryFile.h). The missing key is added to the file only while no wineserver serves the prefix,
// and only if the file has not changed since it was read.
#include "Registry.h"

#include "PosixFile.h"
#include "RegistryFile.h"
#include "WinePrefix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// The key's path, and what the registry file holds of it.
struct TRegIniFile::Key {
    std::u16string path;
    RegScan scan;
};

namespace {

const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a socket";
}

// The program shows only that the game is not installed; the one line here tells the player why.
void TellWhyUnusable(const std::string& file, const std::string& why)
{
    std::fprintf(stderr, "%s: cannot read the registry %s: %s\n", program_invocation_short_name, file.c_str(),
                 why.c_str());
}

} // namespace

TRegIniFile::KeyPtr TRegIniFile::OpenKey(const std::u16string& path)
{
    std::string prefix = WinePrefixDirectory();
    std::string file = prefix + "/user.reg";
    // Without blocking: a FIFO without a writer would hold the open for ever.
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat read {};
    if (!fd.Valid() || fstat(fd.Get(), &read) != 0) {
        // No prefix, or a prefix without a registry yet: the game is simply not installed.
        if (errno != ENOENT && errno != ENOTDIR)
            TellWhyUnusable(file, std::strerror(errno));
        return nullptr;
    }
    // A device or a FIFO may never end, and a folder holds no lines.
    if (!S_ISREG(read.st_mode)) {
        TellWhyUnusable(file, std::string("it is ") + FileKind(read.st_mode) + ", not a regular file");
        return nullptr;
    }
    // One pass that keeps only this key: a prefix's registry can be tens of megabytes.
    RegLines lines(fd.Get(), static_cast<size_t>(read.st_size));
    std::optional<RegScan> scan = ScanRegistryFile(lines, path);
    if (!scan)
        return nullptr;
    KeyPtr key = MakeBackendPtr<Key>(Key{path, std::move(*scan)});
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
