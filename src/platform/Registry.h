#pragma once
// The current user's registry (HKEY_CURRENT_USER), read as TRegIniFile reads it. The rules of a value
// live in Registry.cpp; each backend opens the key and reads a value as it is stored.

#include "AnsiString.h"
#include "BackendPtr.h"

#include <cstdint>
#include <optional>
#include <string>

class TRegIniFile {
public:
    // Opens keyPath under HKEY_CURRENT_USER and creates it, empty, when it is missing. Raises nothing:
    // a registry that cannot be opened, or a name that has no UTF-16 form, reads as empty, and the key
    // is not created where creating it could lose the registry's own changes.
    explicit TRegIniFile(const AnsiString& keyPath);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // The text of the value ident in the subkey section, or defaultValue when either is missing.
    // REG_SZ and REG_EXPAND_SZ give their text up to the first NUL, unexpanded; a value without data
    // gives "" whatever its type. Raises ERegistryException "'<ident>' のデータ型が不正です" for any
    // other type, and "'<ident>' の取得に失敗しました" when the text has no code page 932 form.
    AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue);

private:
    // A value as the registry stores it.
    struct Value {
        uint32_t type = 0;
        size_t size = 0;  // of its data, in bytes
        // Its data as UTF-16 units, an odd last byte left out; nothing when it could not be read.
        std::optional<std::u16string> units;
    };

    // The backend's side: the opened key, nothing when the registry cannot be opened; and the value
    // name of the key's subkey section, nothing when either is missing.
    struct Key;
    using KeyPtr = BackendPtr<Key>;
    static KeyPtr OpenKey(const std::u16string& path);
    static std::optional<Value> ReadValue(const Key& key, const std::u16string& section, const std::u16string& name);

    KeyPtr key_;
};
