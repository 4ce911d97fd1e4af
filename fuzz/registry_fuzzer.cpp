// Reads arbitrary text as a prefix's user.reg and adds the updater's key where it is missing, as the
// updater does. A crash or a sanitizer report is a finding, and so is a result that disagrees with the
// plain reader below (the key lines, where the key goes, the text values of the key), or that does not
// read back as the keys read before plus the new one. With QX_FUZZ_SEEDS set (the replay of the seeds,
// each a registry file) a text the parser refuses is a finding as well.

#include "RegistryFile.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::u16string kKeyPath = u"Software\\Brenvik";

// ---- The plain reader: only the lines the updater needs, written for clarity, not for speed.

struct Line {
    std::string_view text;  // without its line end
    size_t offset;
};

std::vector<Line> SplitLines(std::string_view text)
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
std::u16string Unescape(std::string_view text, size_t& pos, char closing)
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

std::u16string Folded(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : text) {
        wint_t lower = c >= 0xD800 && c < 0xE000 ? c : std::towlower(c);
        out += lower < 0x10000 ? static_cast<char16_t>(lower) : c;
    }
    return out;
}

bool InTree(std::u16string_view path, std::u16string_view root)
{
    std::u16string folded = Folded(path);
    std::u16string wanted = Folded(root);
    return folded.starts_with(wanted) && (folded.size() == wanted.size() || folded[wanted.size()] == u'\\');
}

// Wine's order of keys: folded, a separator sorting as the lowest unit.
bool SortsAfter(std::u16string_view path, std::u16string_view other)
{
    auto rank = [](char16_t c) { return c == u'\\' ? 0 : static_cast<int>(c); };
    std::u16string a = Folded(path);
    std::u16string b = Folded(other);
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                        [&](char16_t x, char16_t y) { return rank(x) < rank(y); });
}

// What the plain reader finds of the key in a text the parser took for a registry file. Values
// written as quoted text get their type and text; others only their name.
struct Reading {
    bool keyExists = false;
    size_t insertAt = 0;
    std::vector<RegKey> keys;
};

Reading Read(std::string_view text, std::u16string_view keyPath)
{
    Reading reading;
    reading.insertAt = text.size();
    bool insertFound = false;
    bool keeping = false;
    for (const Line& line : SplitLines(text)) {
        if (line.text.starts_with('[')) {
            size_t pos = 1;
            std::u16string path = Unescape(line.text, pos, ']');
            keeping = InTree(path, keyPath);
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

bool SameValue(const RegValue& x, const RegValue& y)
{
    return x.name == y.name && x.type == y.type && x.size == y.size && x.units == y.units;
}

// The parser's key against the plain reader's, whose values written otherwise than as quoted text
// were not read.
bool ReadAlike(const RegKey& parsed, const RegKey& plain)
{
    if (parsed.path != plain.path || parsed.offset != plain.offset || parsed.values.size() != plain.values.size())
        return false;
    for (size_t i = 0; i < parsed.values.size(); ++i) {
        const RegValue& x = parsed.values[i];
        const RegValue& y = plain.values[i];
        if (y.type == 0 ? x.name != y.name : !SameValue(x, y))
            return false;
    }
    return true;
}

bool SameKey(const RegKey& a, const RegKey& b)
{
    return a.path == b.path && std::equal(a.values.begin(), a.values.end(), b.values.begin(), b.values.end(), SameValue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The plain reader folds case with the C library's own Unicode tables.
    static const bool unicode = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (!unicode)
        std::abort();
    static const bool mustParse = std::getenv("QX_FUZZ_SEEDS") != nullptr;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegLines lines(text);
    const auto scan = ScanRegistryFile(lines, kKeyPath);
    const auto keys = ParseRegistryFile(text);
    // The pass that keeps one key and the full parse agree on what the text is.
    if (scan.has_value() != keys.has_value() || (keys && scan->keyExists != KeyExists(*keys, kKeyPath)))
        std::abort();
    if (!keys) {
        if (mustParse)
            std::abort();
        return 0;
    }
    // Both agree with the plain reader.
    const Reading plain = Read(text, kKeyPath);
    if (!text.starts_with("WINE REGISTRY Version 2") || plain.keyExists != scan->keyExists ||
        plain.insertAt != scan->insertAt || scan->atEnd != (scan->insertAt == size) ||
        !std::equal(scan->keys.begin(), scan->keys.end(), plain.keys.begin(), plain.keys.end(), ReadAlike))
        std::abort();
    if (scan->keyExists)
        return 0;
    const std::string added = AddKey(text, *scan, kKeyPath, 1700000000);
    const auto after = ParseRegistryFile(added);
    if (!after || after->size() != keys->size() + 1 || !KeyExists(*after, kKeyPath))
        std::abort();
    // The new key, empty, where the scan said it goes (behind a line end of its own at the end of the
    // file), as the plain reader reads the result.
    const Reading reread = Read(added, kKeyPath);
    if (reread.keys.size() != 1 || reread.keys[0].path != kKeyPath || !reread.keys[0].values.empty() ||
        (scan->atEnd ? reread.keys[0].offset <= scan->insertAt : reread.keys[0].offset != scan->insertAt))
        std::abort();
    // The old keys in their order, with the new one, empty, somewhere among them.
    size_t old = 0;
    bool addedSeen = false;
    for (const RegKey& key : *after) {
        if (!addedSeen && key.path == kKeyPath && key.values.empty()) {
            addedSeen = true;
            continue;
        }
        if (old == keys->size() || !SameKey(key, (*keys)[old]))
            std::abort();
        ++old;
    }
    if (!addedSeen)
        std::abort();
    return 0;
}
