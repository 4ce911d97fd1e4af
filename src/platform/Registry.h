#pragma once
// The current user's registry (HKEY_CURRENT_USER): on Linux, the user.reg of the Wine prefix.

#include "AnsiString.h"

#include <memory>

class TRegIniFile {
public:
    // Opens keyPath under HKEY_CURRENT_USER and creates it, empty, when it is missing. Raises nothing:
    // a registry that cannot be opened (no prefix, a file that is not a registry) reads as empty, and
    // the key is not created while a wineserver owns the prefix's registry, or may own it.
    explicit TRegIniFile(const AnsiString& keyPath);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // The text of the value ident in the subkey section, or defaultValue when either is missing.
    // REG_SZ and REG_EXPAND_SZ give their text up to the first NUL, unexpanded. Raises
    // ERegistryException "'<ident>' のデータ型が不正です" for any other type, and
    // "'<ident>' の取得に失敗しました" when the text has no code page 932 form.
    AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue);

private:
    // The backend's side: the opened key.
    struct Key;
    std::unique_ptr<Key> key_;
};
