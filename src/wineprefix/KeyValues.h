#pragma once
// Steam's KeyValues text, as in steamapps/libraryfolders.vdf: keys, each followed by its text or by a
// block of keys in braces. A token is quoted ("...", with backslash escapes) or a run of characters up
// to white space, a quote or a brace; // starts a comment to the line's end. The reader is bounded in
// the text's size, the blocks' depth and the number of tokens, and reads nothing outside the text.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct KeyValues {
    std::string key;
    std::string value;                // a key with text
    std::vector<KeyValues> children;  // a key with a block
    bool isBlock = false;

    // The first child called key, whatever the case of its ASCII letters (Steam's keys ignore it);
    // null when there is none.
    const KeyValues* Find(std::string_view name) const;
};

// Text that is no KeyValues text, or that reaches one of the reader's bounds.
class KeyValuesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr size_t kKeyValuesMaxSize = 1 << 20;
constexpr int kKeyValuesMaxDepth = 32;
constexpr size_t kKeyValuesMaxTokens = 1 << 17;

// The keys at the top level of text; throws KeyValuesError naming the line where it went wrong.
std::vector<KeyValues> ParseKeyValues(std::string_view text);
