#pragma once
// The prefix's user.reg as the updater uses it: one key read in one pass, and added, empty, where it
// is missing, without losing what Wine or anyone else writes to the file.

#include "RegistryFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// A user.reg larger than this is no registry: Wine 8 still loads one of 3 GiB, but a real one holds
// tens of megabytes, and a file this large would only cost the player time and memory.
inline constexpr int64_t MaxUserRegSize = int64_t{512} << 20;

// What the prefix's user.reg holds of keyPath, read in one pass. The key is added to the file when it
// is missing, unless a wineserver serves the prefix (it would save its own copy over ours) or the
// file changed since it was read. Nothing when the prefix has no usable registry; one line on stderr
// says why, unless there is simply no file.
std::optional<RegScan> OpenUserKey(const std::string& prefix, std::u16string_view keyPath);

// The same, read only: the file is never written. Nothing when the prefix has no usable registry;
// why then says why, and stays empty when there is simply no file.
std::optional<RegScan> ReadUserKey(const std::string& prefix, std::u16string_view keyPath, std::string& why);

// Puts insertion into the file at path at offset, unless the file has changed since source, which
// reads it, was opened and its status read (someone else has written it meanwhile, and their version
// wins). The file keeps every name: through a link the file it names is written, and the link stays.
// A file with one name is replaced atomically, with the same permissions and owner; a file with
// more than one name is written in place, as Wine's server writes it, once its new size fits on the
// disk. True when the insertion is in the file.
bool InsertIntoFileIfUnchanged(const std::string& path, int source, const struct stat& read, size_t offset,
                               const std::string& insertion);

// Where the in-place insertion reads and writes: the registry file, or memory for the fuzzer.
class RandomAccess {
public:
    virtual bool ReadAt(char* buffer, size_t size, off_t at) = 0;
    virtual bool WriteAt(const char* buffer, size_t size, off_t at) = 0;
    virtual void Truncate(off_t size) = 0;

protected:
    ~RandomAccess() = default;
};

// The bytes a file with more than one name is moved by at a time, as it is written in place.
inline constexpr size_t InPlacePiece = size_t{1} << 16;

// Inserts insertion at offset at of the size bytes of file, moving the bytes behind it up, piece
// bytes at a time. The new end is written first, so that a full disk stops it before any old byte
// has moved (the file is cut back to its old size then); the rest goes from the end down, so each
// piece reads only bytes that are still the old ones. False when a read or a write failed.
bool InsertInPlace(RandomAccess& file, off_t size, off_t at, const std::string& insertion, size_t piece);
