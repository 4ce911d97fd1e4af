#pragma once
// The tests' own reader of registry files, apart from the Wine prefix library's: plain, written for
// clarity rather than speed, and only as far as the tests need it (the keys, where a key goes, the
// text values). It reads a text that the library's scan took for a registry file.

#include "RegistryFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plain {

struct Line {
    std::string_view text;  // without its line end
    size_t offset;
};

inline std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({line, start});
        start = end + 1;
    }
    return lines;
}

// Wine's escapes: \a \b \e \f \n \r \t \v, \x and up to four hex digits, up to three octal digits,
// and any other character standing for itself; a byte stands for the character of its number. Reads
// from text[pos] to the unescaped closing character, which pos is left behind.
inline std::u16string Unescape(std::string_view text, size_t& pos, char closing)
{
    std::u16string out;
    while (pos < text.size() && text[pos] != closing) {
        unsigned char c = static_cast<unsigned char>(text[pos++]);
        if (c != '\\' || pos == text.size()) {
            out += c;
            continue;
        }
        c = static_cast<unsigned char>(text[pos++]);
        const std::string_view named = "a\ab\be\033f\fn\nr\rt\tv\v";
        if (size_t at = named.find(static_cast<char>(c)); at != std::string_view::npos && at % 2 == 0) {
            out += static_cast<unsigned char>(named[at + 1]);
        } else if (c == 'x' || (c >= '0' && c <= '7')) {
            const int base = c == 'x' ? 16 : 8;
            const size_t most = c == 'x' ? 4 : 2;
            unsigned value = c == 'x' ? 0 : c - '0';
            for (size_t n = 0; n < most && pos < text.size(); ++n) {
                char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
                int digit = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : 99;
                if (digit >= base)
                    break;
                value = value * base + digit;
                ++pos;
            }
            out += static_cast<char16_t>(value);
        } else {
            out += c;
        }
    }
    ++pos;
    return out;
}

// With the C library's own tables: beyond ASCII only in a UTF-8 locale (LC_CTYPE).
inline std::u16string Folded(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : text) {
        wint_t lower = c >= 0xD800 && c < 0xE000 ? c : std::towlower(c);
        out += lower < 0x10000 ? static_cast<char16_t>(lower) : c;
    }
    return out;
}

inline bool InTree(std::u16string_view path, std::u16string_view root)
{
    std::u16string folded = Folded(path);
    std::u16string wanted = Folded(root);
    return folded.starts_with(wanted) && (folded.size() == wanted.size() || folded[wanted.size()] == u'\\');
}

// Wine's order of keys: folded, a separator sorting as the lowest unit.
inline bool SortsAfter(std::u16string_view path, std::u16string_view other)
{
    auto rank = [](char16_t c) { return c == u'\\' ? 0 : static_cast<int>(c); };
    std::u16string a = Folded(path);
    std::u16string b = Folded(other);
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                        [&](char16_t x, char16_t y) { return rank(x) < rank(y); });
}

// What the plain reader finds of the key (every key when keyPath is empty) in a text the parser took
// for a registry file. Values written as quoted text get their type and text; others only their name.
struct Reading {
    bool keyExists = false;
    size_t insertAt = 0;
    std::vector<RegKey> keys;
};

inline Reading Read(std::string_view text, std::u16string_view keyPath)
{
    Reading reading;
    reading.insertAt = text.size();
    bool insertFound = false;
    bool keeping = false;
    for (const Line& line : SplitLines(text)) {
        if (line.text.starts_with('[')) {
            size_t pos = 1;
            std::u16string path = Unescape(line.text, pos, ']');
            keeping = keyPath.empty() || InTree(path, keyPath);
            reading.keyExists = reading.keyExists || keeping;
            if (!insertFound && SortsAfter(path, keyPath)) {
                insertFound = true;
                reading.insertAt = line.offset;
            }
            if (keeping)
                reading.keys.push_back(RegKey{path, line.offset, {}});
        } else if (keeping && (line.text.starts_with('"') || line.text.starts_with('@'))) {
            RegValue value;
            size_t pos = 1;
            if (line.text[0] == '"')
                value.name = Unescape(line.text, pos, '"');
            std::string_view data = line.text.substr(pos + 1);  // behind the '='
            value.type = 1;
            if (data.starts_with("str(")) {
                value.type = static_cast<uint32_t>(std::strtoul(std::string(data.substr(4)).c_str(), nullptr, 16));
                data.remove_prefix(data.find(':') + 1);
            }
            if (data.starts_with('"')) {
                pos = 1;
                value.units = Unescape(data, pos, '"') + u'\0';
                value.size = value.units.size() * 2;
            } else {
                value.type = 0;  // not read here
            }
            reading.keys.back().values.push_back(value);
        }
    }
    return reading;
}

} // namespace plain

// Every key of a registry file, in file order; nothing when the text does not begin as one.
inline std::optional<std::vector<RegKey>> ParseRegistryFile(std::string_view text)
{
    if (!text.starts_with("WINE REGISTRY Version 2"))
        return std::nullopt;
    return plain::Read(text, u"").keys;
}

// Whether the key, or a subkey of it, is among keys.
inline bool KeyExists(const std::vector<RegKey>& keys, std::u16string_view path)
{
    return std::any_of(keys.begin(), keys.end(), [&](const RegKey& key) { return plain::InTree(key.path, path); });
}

// text, scanned as scan, with the key path added: what the save by rename writes.
inline std::string AddKey(std::string_view text, const RegScan& scan, std::u16string_view path, int64_t unixTime)
{
    return std::string(text.substr(0, scan.insertAt)) + KeyInsertion(scan, path, unixTime) +
           std::string(text.substr(scan.insertAt));
}
