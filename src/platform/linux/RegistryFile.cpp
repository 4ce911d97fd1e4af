#include "RegistryFile.h"

#include "UnicodeText.h"

#include <cstdio>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads escaped text from line[pos] up to the unescaped terminator, leaving pos behind it. Bytes
// stand for the characters of the same number, as Wine reads them.
std::optional<std::u16string> ParseEscaped(std::string_view line, size_t& pos, char terminator)
{
    std::u16string out;
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == terminator)
            return out;
        if (c != '\\') {
            out += static_cast<char16_t>(static_cast<unsigned char>(c));
            continue;
        }
        if (pos == line.size())
            return std::nullopt;
        char e = line[pos++];
        switch (e) {
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'e': out += char16_t{0x1B}; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'v': out += u'\v'; break;
        case 'x': {
            unsigned value = 0;
            int digits = 0;
            for (; digits < 4 && pos < line.size() && HexDigit(line[pos]) >= 0; ++digits)
                value = value * 16 + static_cast<unsigned>(HexDigit(line[pos++]));
            if (digits == 0)
                return std::nullopt;
            out += static_cast<char16_t>(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned value = static_cast<unsigned>(e - '0');
                for (int digits = 1; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits)
                    value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
                out += static_cast<char16_t>(value);
            } else {
                out += static_cast<char16_t>(static_cast<unsigned char>(e));
            }
        }
    }
    return std::nullopt;
}

bool OnlySpaceFrom(std::string_view line, size_t pos)
{
    return line.find_first_not_of(" \t", pos) == std::string_view::npos;
}

std::vector<uint8_t> TextData(const std::u16string& text)
{
    std::vector<uint8_t> data;
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Splits text into lines, each with the offset where it starts.
struct Lines {
    std::string_view text;
    size_t next = 0;

    bool Get(std::string_view& line, size_t& offset)
    {
        if (next >= text.size())
            return false;
        offset = next;
        size_t end = text.find('\n', next);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(next, end - next);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        next = end + 1;
        return true;
    }
};

// Parses "N):" of "str(N):" or "hex(N):" at pos, moving pos behind it: the type in hex.
std::optional<uint32_t> ParseType(std::string_view line, size_t& pos)
{
    uint32_t type = 0;
    size_t start = pos;
    while (pos < line.size() && HexDigit(line[pos]) >= 0 && pos - start < 8)
        type = type * 16 + static_cast<uint32_t>(HexDigit(line[pos++]));
    if (pos == start || !line.substr(pos).starts_with("):"))
        return std::nullopt;
    pos += 2;
    return type;
}

// Hex bytes "aa,bb,..." from line[pos], continued on the next lines while a line ends with '\'.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view line, size_t pos, Lines& lines)
{
    std::vector<uint8_t> data;
    for (;;) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos == line.size())
            return data;
        if (line[pos] == '\\' && OnlySpaceFrom(line, pos + 1)) {
            size_t offset;
            if (!lines.Get(line, offset))
                return std::nullopt;
            pos = 0;
            continue;
        }
        int high = HexDigit(line[pos]);
        if (high < 0)
            return std::nullopt;
        ++pos;
        int value = high;
        if (pos < line.size() && HexDigit(line[pos]) >= 0)
            value = value * 16 + HexDigit(line[pos++]);
        data.push_back(static_cast<uint8_t>(value));
        if (pos < line.size() && line[pos] == ',')
            ++pos;
    }
}

std::optional<RegValue> ParseValue(std::string_view line, Lines& lines)
{
    RegValue value;
    size_t pos = 1;
    if (line[0] == '"') {
        std::optional<std::u16string> name = ParseEscaped(line, pos, '"');
        if (!name)
            return std::nullopt;
        value.name = *name;
    }
    if (pos >= line.size() || line[pos] != '=')
        return std::nullopt;
    std::string_view data = line.substr(pos + 1);
    pos = 0;
    value.type = REG_SZ;
    if (data.starts_with("str(")) {
        pos = 4;
        std::optional<uint32_t> type = ParseType(data, pos);
        if (!type)
            return std::nullopt;
        value.type = *type;
    }
    if (pos < data.size() && data[pos] == '"') {
        ++pos;
        std::optional<std::u16string> text = ParseEscaped(data, pos, '"');
        if (!text || !OnlySpaceFrom(data, pos))
            return std::nullopt;
        value.data = TextData(*text);
        return value;
    }
    if (pos != 0)
        return std::nullopt;  // str(N): without its text
    if (data.starts_with("dword:")) {
        std::string_view digits = data.substr(6);
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        uint32_t number = 0;
        for (char c : digits) {
            if (HexDigit(c) < 0)
                return std::nullopt;
            number = number * 16 + static_cast<uint32_t>(HexDigit(c));
        }
        value.type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return value;
    }
    if (data.starts_with("hex:")) {
        value.type = REG_BINARY;
        pos = 4;
    } else if (data.starts_with("hex(")) {
        pos = 4;
        std::optional<uint32_t> type = ParseType(data, pos);
        if (!type)
            return std::nullopt;
        value.type = *type;
    } else {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(data, pos, lines);
    if (!bytes)
        return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

// The form in which paths sort as Wine writes its keys: folded case, and the separator below every
// character, so that a key comes right before its subkeys and "A\B" before "A B".
std::u16string SortKey(std::u16string_view path)
{
    std::u16string key = FoldCase(path);
    for (char16_t& c : key)
        if (c == u'\\')
            c = u'\0';
    return key;
}

// A key path as Wine writes it between the brackets.
std::string EscapePath(std::u16string_view path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i];
        char buffer[16];
        if (c > 127) {
            bool hexFollows = i + 1 < path.size() && path[i + 1] < 128 && HexDigit(static_cast<char>(path[i + 1])) >= 0;
            std::snprintf(buffer, sizeof buffer, hexFollows ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
            out += buffer;
        } else if (c < 32) {
            std::snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned>(c));
            out += buffer;
        } else {
            if (c == u'\\' || c == u'[' || c == u']')
                out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

std::optional<std::vector<RegKey>> ParseRegistryFile(std::string_view text)
{
    Lines lines{text};
    std::string_view line;
    size_t offset = 0;
    if (!lines.Get(line, offset) || line != "WINE REGISTRY Version 2")
        return std::nullopt;
    std::vector<RegKey> keys;
    while (lines.Get(line, offset)) {
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            size_t pos = 1;
            std::optional<std::u16string> path = ParseEscaped(line, pos, ']');
            if (!path)
                return std::nullopt;
            keys.push_back(RegKey{*path, offset, {}});
        } else if ((line[0] == '"' || line[0] == '@') && !keys.empty()) {
            std::optional<RegValue> value = ParseValue(line, lines);
            if (!value)
                return std::nullopt;
            keys.back().values.push_back(std::move(*value));
        } else {
            return std::nullopt;
        }
    }
    return keys;
}

bool KeyExists(const std::vector<RegKey>& keys, std::u16string_view path)
{
    std::u16string wanted = FoldCase(path);
    std::u16string parent = wanted + u"\\";
    for (const RegKey& key : keys) {
        std::u16string folded = FoldCase(key.path);
        if (folded == wanted || folded.starts_with(parent))
            return true;
    }
    return false;
}

const RegKey* FindKey(const std::vector<RegKey>& keys, std::u16string_view path)
{
    std::u16string wanted = FoldCase(path);
    for (const RegKey& key : keys)
        if (FoldCase(key.path) == wanted)
            return &key;
    return nullptr;
}

const RegValue* FindValue(const RegKey& key, std::u16string_view name)
{
    std::u16string wanted = FoldCase(name);
    for (const RegValue& value : key.values)
        if (FoldCase(value.name) == wanted)
            return &value;
    return nullptr;
}

std::string AddKey(std::string_view text, const std::vector<RegKey>& keys, std::u16string_view path, int64_t unixTime)
{
    // Windows file times count 100 ns steps from 1601.
    uint64_t fileTime = (static_cast<uint64_t>(unixTime) + 11644473600ULL) * 10000000ULL;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "] %lld\n#time=%llx\n", static_cast<long long>(unixTime),
                  static_cast<unsigned long long>(fileTime));
    std::string block = "[" + EscapePath(path) + stamp;

    std::u16string sortKey = SortKey(path);
    for (const RegKey& key : keys) {
        if (SortKey(key.path) > sortKey)
            return std::string(text.substr(0, key.offset)) + block + "\n" + std::string(text.substr(key.offset));
    }
    std::string result(text);
    if (!result.empty() && !result.ends_with('\n'))
        result += '\n';
    return result + "\n" + block;
}
