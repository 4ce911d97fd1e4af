#pragma once
// Wine's registry files (user.reg of a prefix), in Wine's own text format: the line
// "WINE REGISTRY Version 2", then each key as "[path\\of\\key] <unix time>" followed by "#time=" and
// its values ("name"="text", @= for the default value, str(N):"text", dword:xxxxxxxx, hex(N):bytes).
// Names and text are escaped C-style, \xNNNN being one UTF-16 unit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

struct RegValue {
    std::u16string name;  // empty for the default value
    uint32_t type = 0;
    std::vector<uint8_t> data;  // as Windows stores it: text is UTF-16LE with its closing NUL
};

struct RegKey {
    std::u16string path;  // components joined by '\', relative to the file's root
    size_t offset = 0;  // where its "[" line starts in the file
    std::vector<RegValue> values;
};

// The keys of the file, in file order; nothing when the text is not a registry file.
std::optional<std::vector<RegKey>> ParseRegistryFile(std::string_view text);

// Whether the key exists: Wine writes no line for a key that has subkeys but no values of its own,
// so a subkey's path also tells that its parent exists.
bool KeyExists(const std::vector<RegKey>& keys, std::u16string_view path);

// Key paths and value names are compared without regard to case, as Windows compares them.
const RegKey* FindKey(const std::vector<RegKey>& keys, std::u16string_view path);
const RegValue* FindValue(const RegKey& key, std::u16string_view name);

// text, read as keys, with the empty key path added where Wine would write it: Wine saves its keys
// depth first, the subkeys of each key sorted by name without regard to case.
std::string AddKey(std::string_view text, const std::vector<RegKey>& keys, std::u16string_view path, int64_t unixTime);
