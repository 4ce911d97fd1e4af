// Reads arbitrary text as Steam's KeyValues. A crash, a sanitizer report or an exception other than
// the reader's refusal is a finding, and so is a tree that, written back as quoted text, does not read
// back as the same tree. With QX_FUZZ_SEEDS set (the replay of the seeds, each a file Steam writes) a
// text the reader refuses is a finding as well.

#include "KeyValues.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string Written(const std::vector<KeyValues>& pairs)
{
    std::string text;
    for (const KeyValues& pair : pairs)
        text += Quoted(pair.key) + (pair.isBlock ? " {\n" + Written(pair.children) + "}\n" : " " + Quoted(pair.value) + "\n");
    return text;
}

bool Same(const std::vector<KeyValues>& a, const std::vector<KeyValues>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].isBlock != b[i].isBlock || a[i].value != b[i].value ||
            !Same(a[i].children, b[i].children))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool mustParse = std::getenv("QX_FUZZ_SEEDS") != nullptr;
    std::vector<KeyValues> pairs;
    try {
        pairs = ParseKeyValues(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const KeyValuesError&) {
        if (mustParse)
            std::abort();
        return 0;
    }
    // Escapes make the text longer, so a text near the size bound may not be written back.
    const std::string written = Written(pairs);
    if (written.size() <= kKeyValuesMaxSize && !Same(ParseKeyValues(written), pairs))
        std::abort();
    return 0;
}
