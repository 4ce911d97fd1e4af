// Reads arbitrary text as a prefix's user.reg and adds the updater's key where it is missing, as the
// updater does. A crash or a sanitizer report is a finding, and so is a result that does not read back
// as the keys read before plus the new one.

#include "RegistryFile.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::u16string kKeyPath = u"Software\\Brenvik";

bool SameKey(const RegKey& a, const RegKey& b)
{
    if (a.path != b.path || a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const RegValue& x = a.values[i];
        const RegValue& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.size != y.size || x.units != y.units)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegLines lines(text);
    const auto scan = ScanRegistryFile(lines, kKeyPath);
    const auto keys = ParseRegistryFile(text);
    // The pass that keeps one key and the full parse agree on what the text is.
    if (scan.has_value() != keys.has_value() || (keys && scan->keyExists != KeyExists(*keys, kKeyPath)))
        std::abort();
    if (!keys || scan->keyExists)
        return 0;
    const std::string added = AddKey(text, *scan, kKeyPath, 1700000000);
    const auto after = ParseRegistryFile(added);
    if (!after || after->size() != keys->size() + 1 || !KeyExists(*after, kKeyPath))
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
