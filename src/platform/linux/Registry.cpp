#include "Registry.h"

#include "Exceptions.h"
#include "PosixFile.h"
#include "RegistryFile.h"
#include "UnicodeText.h"
#include "WinePrefix.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Our own names are code page 932 text that always converts.
std::u16string ToUtf16(const AnsiString& text)
{
    return Utf8ToUtf16(AnsiToUtf8(text)).value_or(u"");
}

// The text of a string value up to its first NUL, in code page 932; nothing when it has no such form.
std::optional<AnsiString> TextOf(const std::vector<uint8_t>& data)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        units += unit;
    }
    std::optional<std::string> utf8 = Utf16ToUtf8(units);
    if (!utf8)
        return std::nullopt;
    try {
        return Utf8ToAnsi(*utf8);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

} // namespace

// The key's path, and what the registry file holds of it.
struct TRegIniFile::Key {
    std::u16string path;
    std::optional<RegScan> scan;
};

TRegIniFile::TRegIniFile(const AnsiString& keyPath)
    : key_(std::make_unique<Key>(Key{ToUtf16(keyPath), std::nullopt}))
{
    std::string prefix = WinePrefixDirectory();
    std::string file = prefix + "/user.reg";
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat read {};
    if (!fd.Valid() || fstat(fd.Get(), &read) != 0)
        return;
    // One pass that keeps only this key: a prefix's registry can be tens of megabytes.
    RegLines lines(fd.Get());
    key_->scan = ScanRegistryFile(lines, key_->path);
    if (!key_->scan || key_->scan->keyExists)
        return;
    // A running wineserver holds the registry in memory and saves it over the file: it would not see
    // our key, and would drop it at its next save.
    if (WineServerStateOf(prefix) != WineServerState::Stopped)
        return;
    InsertIntoFileIfUnchanged(file, fd.Get(), read, key_->scan->insertAt,
                              KeyInsertion(*key_->scan, key_->path, std::time(nullptr)));
}

TRegIniFile::~TRegIniFile() = default;

AnsiString TRegIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue)
{
    if (!key_->scan)
        return defaultValue;
    const RegKey* key = FindKey(key_->scan->keys, key_->path + u"\\" + ToUtf16(section));
    if (!key)
        return defaultValue;
    const RegValue* value = FindValue(*key, ToUtf16(ident));
    if (!value)
        return defaultValue;
    if (value->data.empty())
        return "";
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        throw ERegistryException(FormatMessage("'%s' のデータ型が不正です", {ident}));
    std::optional<AnsiString> text = TextOf(value->data);
    if (!text)
        throw ERegistryException(FormatMessage("'%s' の取得に失敗しました", {ident}));
    return *text;
}
