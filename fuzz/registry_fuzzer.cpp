// Reads arbitrary text as a prefix's user.reg and adds the updater's key where it is missing, as the
// updater does in a file with more than one name: in place, moving the tail in pieces, here in
// memory and in pieces of a size the input picks. A crash or a sanitizer report is a finding, and so is
// a result that disagrees with the tests' plain reader (the key lines, where the key goes, the text
// values of the key), that is not what the save by rename writes, or that does not read back as the
// keys read before plus the new one. With QX_FUZZ_SEEDS set (the replay of the seeds, each a registry
// file) a text the parser refuses is a finding as well.

#include "RegistryFile.h"
#include "RegistryReader.h"
#include "UserRegistry.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::u16string kKeyPath = u"Software\\Brenvik";

// A file in memory, which grows as it is written past its end.
class MemoryFile final : public RandomAccess {
public:
    explicit MemoryFile(std::string_view bytes) : bytes_(bytes) {}
    const std::string& Bytes() const { return bytes_; }

    bool ReadAt(char* buffer, size_t size, off_t at) override
    {
        if (at < 0 || static_cast<size_t>(at) + size > bytes_.size())
            return false;
        std::memcpy(buffer, bytes_.data() + at, size);
        return true;
    }
    bool WriteAt(const char* buffer, size_t size, off_t at) override
    {
        if (at < 0 || static_cast<size_t>(at) > bytes_.size())
            return false;
        if (static_cast<size_t>(at) + size > bytes_.size())
            bytes_.resize(static_cast<size_t>(at) + size);
        std::memcpy(bytes_.data() + at, buffer, size);
        return true;
    }
    void Truncate(off_t size) override { bytes_.resize(static_cast<size_t>(size)); }

private:
    std::string bytes_;
};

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
    if (!scan) {
        if (mustParse)
            std::abort();
        return 0;
    }
    // The scan agrees with the plain reader.
    const plain::Reading reading = plain::Read(text, kKeyPath);
    if (!text.starts_with("WINE REGISTRY Version 2") || reading.keyExists != scan->keyExists ||
        reading.insertAt != scan->insertAt || scan->atEnd != (scan->insertAt == size) ||
        !std::equal(scan->keys.begin(), scan->keys.end(), reading.keys.begin(), reading.keys.end(), ReadAlike))
        std::abort();
    if (scan->keyExists)
        return 0;
    // The insertion in place writes what the save by rename writes.
    const std::string insertion = KeyInsertion(*scan, kKeyPath, 1700000000);
    const std::string added = AddKey(text, *scan, kKeyPath, 1700000000);
    MemoryFile file(text);
    const size_t piece = 1 + size % 64;
    if (!InsertInPlace(file, static_cast<off_t>(size), static_cast<off_t>(scan->insertAt), insertion, piece) ||
        file.Bytes() != added)
        std::abort();
    // The result is a registry file that holds the key.
    RegLines addedLines(added);
    const auto rescan = ScanRegistryFile(addedLines, kKeyPath);
    if (!rescan || !rescan->keyExists)
        std::abort();
    // The new key, empty, where the scan said it goes (behind a line end of its own at the end of the
    // file), as the plain reader reads the result.
    const plain::Reading reread = plain::Read(added, kKeyPath);
    if (reread.keys.size() != 1 || reread.keys[0].path != kKeyPath || !reread.keys[0].values.empty() ||
        (scan->atEnd ? reread.keys[0].offset <= scan->insertAt : reread.keys[0].offset != scan->insertAt))
        std::abort();
    // The old keys in their order, with the new one, empty, somewhere among them.
    const std::vector<RegKey> keys = ParseRegistryFile(text).value();
    const std::vector<RegKey> after = ParseRegistryFile(added).value();
    if (after.size() != keys.size() + 1)
        std::abort();
    size_t old = 0;
    bool addedSeen = false;
    for (const RegKey& key : after) {
        if (!addedSeen && key.path == kKeyPath && key.values.empty()) {
            addedSeen = true;
            continue;
        }
        if (old == keys.size() || !SameKey(key, keys[old]))
            std::abort();
        ++old;
    }
    if (!addedSeen)
        std::abort();
    return 0;
}
