#include "RegistryFile.h"

#include "PosixFile.h"
#include "TextConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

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

// Reads escaped text from line[pos] up to the unescaped terminator into out, leaving pos behind it.
// Bytes stand for the characters of the same number, as Wine reads them. False when it is malformed.
bool ParseEscaped(std::string_view line, size_t& pos, char terminator, std::u16string& out)
{
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == terminator)
            return true;
        if (c != '\\') {
            out += static_cast<char16_t>(static_cast<unsigned char>(c));
            continue;
        }
        if (pos == line.size())
            return false;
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
                return false;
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
    return false;
}

bool OnlySpaceFrom(std::string_view line, size_t pos)
{
    return line.find_first_not_of(" \t", pos) == std::string_view::npos;
}

// Binary data as the value's UTF-16 units, taken little-endian as Windows stores them.
void SetBytes(const std::vector<uint8_t>& bytes, RegValue& value)
{
    value.size = bytes.size();
    value.units.clear();
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        value.units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
}

} // namespace

bool RegLines::Get(std::string_view& line, size_t& offset)
{
    size_t from = next_;
    size_t end;
    while ((end = text_.find('\n', from)) == std::string_view::npos && fd_ >= 0 && !atEnd_) {
        size_t searched = text_.size() - next_;
        Fill();
        from = searched;
    }
    if (next_ >= text_.size())
        return false;
    lastOpen_ = end == std::string_view::npos;
    if (lastOpen_)
        end = text_.size();
    offset = base_ + next_;
    line = text_.substr(next_, end - next_);
    lastCr_ = line.ends_with('\r');
    if (lastCr_)
        line.remove_suffix(1);
    next_ = end + 1;
    return true;
}

void RegLines::Fill()
{
    // The lines handed out go; the one being read stays at the start.
    buffer_.erase(0, next_);
    base_ += next_;
    next_ = 0;
    const size_t chunk = std::min<size_t>(1 << 16, unread_);
    size_t kept = buffer_.size();
    buffer_.resize(kept + chunk);
    ssize_t n = chunk > 0 ? Uninterrupted([&] { return read(fd_, buffer_.data() + kept, chunk); }) : 0;
    if (n <= 0) {
        atEnd_ = true;
        failed_ = n < 0;
        n = 0;
    }
    unread_ -= static_cast<size_t>(n);
    buffer_.resize(kept + static_cast<size_t>(n));
    text_ = buffer_;
}

namespace {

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

// Hex bytes "aa,bb,..." from line[pos] into data, continued on the next lines while a line ends
// with '\\'. False when they are malformed.
bool ParseHexBytes(std::string_view line, size_t pos, RegLines& lines, std::vector<uint8_t>& data)
{
    data.clear();
    for (;;) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos == line.size())
            return true;
        if (line[pos] == '\\' && OnlySpaceFrom(line, pos + 1)) {
            size_t offset;
            if (!lines.Get(line, offset))
                return false;
            pos = 0;
            continue;
        }
        int high = HexDigit(line[pos]);
        if (high < 0)
            return false;
        ++pos;
        int value = high;
        if (pos < line.size() && HexDigit(line[pos]) >= 0)
            value = value * 16 + HexDigit(line[pos++]);
        data.push_back(static_cast<uint8_t>(value));
        if (pos < line.size() && line[pos] == ',')
            ++pos;
    }
}

// Reads the value of line (and of the continuation lines that follow it) into value; its buffers and
// bytes are reused from value to value. False when it is malformed.
bool ParseValue(std::string_view line, RegLines& lines, RegValue& value, std::vector<uint8_t>& bytes)
{
    size_t pos = 1;
    value.name.clear();
    if (line[0] == '"' && !ParseEscaped(line, pos, '"', value.name))
        return false;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    std::string_view data = line.substr(pos + 1);
    pos = 0;
    value.type = REG_SZ;
    if (data.starts_with("str(")) {
        pos = 4;
        std::optional<uint32_t> type = ParseType(data, pos);
        if (!type)
            return false;
        value.type = *type;
    }
    if (pos < data.size() && data[pos] == '"') {
        ++pos;
        if (!ParseEscaped(data, pos, '"', value.units) || !OnlySpaceFrom(data, pos))
            return false;
        value.units += u'\0';
        value.size = value.units.size() * 2;
        return true;
    }
    if (pos != 0)
        return false;  // str(N): without its text
    if (data.starts_with("dword:")) {
        std::string_view digits = data.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t number = 0;
        for (char c : digits) {
            if (HexDigit(c) < 0)
                return false;
            number = number * 16 + static_cast<uint32_t>(HexDigit(c));
        }
        value.type = REG_DWORD;
        value.size = 4;
        value.units = {static_cast<char16_t>(number & 0xFFFF), static_cast<char16_t>(number >> 16)};
        return true;
    }
    if (data.starts_with("hex:")) {
        value.type = REG_BINARY;
        pos = 4;
    } else if (data.starts_with("hex(")) {
        pos = 4;
        std::optional<uint32_t> type = ParseType(data, pos);
        if (!type)
            return false;
        value.type = *type;
    } else {
        return false;
    }
    if (!ParseHexBytes(data, pos, lines, bytes))
        return false;
    SetBytes(bytes, value);
    return true;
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

// Whether folded, a folded key path, is wanted (the folded path itself or a key below it).
bool InSubtree(std::u16string_view folded, std::u16string_view wanted)
{
    return folded.starts_with(wanted) && (folded.size() == wanted.size() || folded[wanted.size()] == u'\\');
}

} // namespace

std::optional<RegScan> ScanRegistryFile(RegLines& lines, std::u16string_view keyPath)
{
    std::string_view line;
    size_t offset = 0;
    if (!lines.Get(line, offset) || line != "WINE REGISTRY Version 2")
        return std::nullopt;
    RegScan scan;
    scan.crlf = lines.LastLineHadCr();
    const std::u16string wanted = FoldCase(keyPath);
    const std::u16string wantedSortKey = SortKey(keyPath);
    bool insertFound = false;
    bool keeping = false;  // the values of the current key are kept
    bool inKey = false;
    std::u16string path;
    std::vector<uint8_t> bytes;
    RegValue value;
    while (lines.Get(line, offset)) {
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            size_t pos = 1;
            if (!ParseEscaped(line, pos, ']', path))
                return std::nullopt;
            inKey = true;
            keeping = InSubtree(FoldCase(path), wanted);
            scan.keyExists = scan.keyExists || keeping;
            if (!insertFound && SortKey(path) > wantedSortKey) {
                insertFound = true;
                scan.insertAt = offset;
            }
            if (keeping)
                scan.keys.push_back(RegKey{path, offset, {}});
        } else if ((line[0] == '"' || line[0] == '@') && inKey) {
            if (!ParseValue(line, lines, value, bytes))
                return std::nullopt;
            if (keeping)
                scan.keys.back().values.push_back(value);
        } else {
            return std::nullopt;
        }
    }
    if (lines.Failed())
        return std::nullopt;
    if (!insertFound) {
        scan.insertAt = lines.Size();
        scan.atEnd = true;
        if (lines.LastLineOpen())
            scan.lastLineClosing = lines.LastLineHadCr() ? "\n" : scan.crlf ? "\r\n" : "\n";
    }
    return scan;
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

std::string KeyInsertion(const RegScan& scan, std::u16string_view path, int64_t unixTime)
{
    const char* newline = scan.crlf ? "\r\n" : "\n";
    // Windows file times count 100 ns steps from 1601.
    uint64_t fileTime = (static_cast<uint64_t>(unixTime) + 11644473600ULL) * 10000000ULL;
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "] %lld%s#time=%llx%s", static_cast<long long>(unixTime), newline,
                  static_cast<unsigned long long>(fileTime), newline);
    std::string block = "[" + EscapePath(path) + stamp;
    // Keys are separated by an empty line.
    if (!scan.atEnd)
        return block + newline;
    return scan.lastLineClosing + newline + block;
}
