#include "Registry.h"

#include "Exceptions.h"
#include "Win32.h"

#include <algorithm>
#include <vector>

namespace {

// A registry key that closes itself.
struct OpenKey {
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (handle)
            RegCloseKey(handle);
    }
    HKEY handle = nullptr;
};

} // namespace

struct TRegIniFile::Key : OpenKey {
};

TRegIniFile::TRegIniFile(const AnsiString& keyPath)
    : key_(std::make_unique<Key>())
{
    // A key that cannot be opened or made reads as empty.
    std::optional<std::wstring> path = TryAnsiToWide(keyPath);
    if (!path || RegCreateKeyExW(HKEY_CURRENT_USER, path->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_ALL_ACCESS, nullptr, &key_->handle, nullptr) != ERROR_SUCCESS)
        key_->handle = nullptr;
}

TRegIniFile::~TRegIniFile() = default;

AnsiString TRegIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue)
{
    std::optional<std::wstring> sectionName = TryAnsiToWide(section);
    std::optional<std::wstring> valueName = TryAnsiToWide(ident);
    OpenKey sectionKey;
    if (!key_->handle || !sectionName || !valueName ||
        RegOpenKeyExW(key_->handle, sectionName->c_str(), 0, KEY_ALL_ACCESS, &sectionKey.handle) != ERROR_SUCCESS)
        return defaultValue;

    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(sectionKey.handle, valueName->c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return defaultValue;
    if (size == 0)
        return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(FormatMessage("'%s' のデータ型が不正です", {ident}));

    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(sectionKey.handle, valueName->c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
            &read) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        throw ERegistryException(FormatMessage("'%s' の取得に失敗しました", {ident}));
    // The text ends at its first NUL; the extra unit above ends one without any.
    std::wstring_view text(data.data(), std::min<size_t>(read / sizeof(wchar_t), data.size()));
    text = text.substr(0, text.find(L'\0'));
    std::optional<AnsiString> ansi = TryWideToAnsi(text);
    if (!ansi)
        throw ERegistryException(FormatMessage("'%s' の取得に失敗しました", {ident}));
    return *ansi;
}
