// The registry itself, through the W functions: names in UTF-16, as the registry keeps them.
#include "Registry.h"

#include "Win32.h"

#include <vector>

namespace {

// The name as the W functions take it: AsWide(text) ends where text does, with its NUL.
const wchar_t* Wide(const std::u16string& text)
{
    return AsWide(text).data();
}

// A registry key that closes itself.
struct KeyHandle {
    KeyHandle() = default;
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle()
    {
        if (handle)
            RegCloseKey(handle);
    }
    HKEY handle = nullptr;
};

} // namespace

struct TRegIniFile::Key : KeyHandle {
};

TRegIniFile::KeyPtr TRegIniFile::OpenKey(const std::u16string& path)
{
    KeyPtr key = MakeBackendPtr<Key>();
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key->handle, nullptr) == ERROR_SUCCESS)
        return key;
    key->handle = nullptr;
    return nullptr;
}

std::optional<TRegIniFile::Value> TRegIniFile::ReadValue(const Key& key, const std::u16string& section,
                                                         const std::u16string& name)
{
    KeyHandle sectionKey;
    if (RegOpenKeyExW(key.handle, Wide(section), 0, KEY_ALL_ACCESS, &sectionKey.handle) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(sectionKey.handle, Wide(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    Value value{type, size, std::nullopt};
    if (size == 0)
        return value;
    // Read as it is now; a value that changed its type meanwhile counts as unreadable.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD typeRead = 0;
    if (RegQueryValueExW(sectionKey.handle, Wide(name), nullptr, &typeRead, reinterpret_cast<BYTE*>(data.data()),
                         &read) == ERROR_SUCCESS &&
        typeRead == type)
        value.units = std::u16string(data.begin(), data.begin() + read / sizeof(wchar_t));
    return value;
}
