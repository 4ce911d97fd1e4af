// Steam's KeyValues text read as Steam writes it and refused, with the line, where it is damaged or
// goes past the reader's bounds.

#include "KeyValues.h"

#include <gtest/gtest.h>

namespace {

// The pairs as one line each: key=value, or key{...} for a block.
std::string Show(const std::vector<KeyValues>& pairs)
{
    std::string shown;
    for (const KeyValues& pair : pairs) {
        shown += pair.key;
        shown += pair.isBlock ? "{" + Show(pair.children) + "}" : "=" + pair.value;
        shown += ';';
    }
    return shown;
}

TEST(KeyValues, ReadsTokensEscapesCommentsAndBlocks)
{
    struct {
        const char* text;
        const char* read;
    } cases[] = {
        {"", ""},
        {"\"a\" \"b\"", "a=b;"},
        {"a b", "a=b;"},
        {"a\"b\"c{}", "a=b;c{};"},
        {"\"\" \"\"", "=;"},
        {"k \"line\\none\\ttab \\\\ \\\" quote\"", "k=line\none\ttab \\ \" quote;"},
        // An escape that Steam does not write stays as written.
        {"k \"C:\\Games\\q\"", "k=C:\\Games\\q;"},
        {"k \"two\nlines\"", "k=two\nlines;"},
        {"// a comment\nk v // another\r\n", "k=v;"},
        {"k http://x/y", "k=http://x/y;"},
        {"k \"//not a comment\"", "k=//not a comment;"},
        {"libraryfolders\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/p/.local/share/Steam\"\n\t\t\"apps\"\n\t\t{\n"
         "\t\t\t\"228980\"\t\t\"1234\"\n\t\t}\n\t}\n}\n",
         "libraryfolders{0{path=/home/p/.local/share/Steam;apps{228980=1234;};};};"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(ParseKeyValues(c.text)), c.read) << c.text;
}

TEST(KeyValues, FindsKeysWhateverTheirCase)
{
    KeyValues root;
    root.children = ParseKeyValues("LibraryFolders { Path one path two }");
    ASSERT_NE(root.Find("libraryfolders"), nullptr);
    EXPECT_EQ(root.Find("libraryfolders")->Find("PATH")->value, "one");
    EXPECT_EQ(root.Find("path"), nullptr);
}

TEST(KeyValues, RefusesDamagedTextNamingItsLine)
{
    struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"k", "line 1: the key \"k\" has no value"},
        {"a {\n k\n}", "line 3: the key \"k\" has no value"},
        {"a {\n b c\n", "line 3: the text ends inside a block"},
        {"a b\n}", "line 2: a closing brace without its opening one"},
        {"{ a b }", "line 1: a block without a key"},
        {"k \"open\n", "line 1: quoted text without its closing quote"},
        {"k \"ends with a backslash\\", "line 1: quoted text without its closing quote"},
        {"\"k", "line 1: quoted text without its closing quote"},
    };
    for (const auto& c : cases) {
        try {
            ParseKeyValues(c.text);
            ADD_FAILURE() << c.text << " was read";
        } catch (const KeyValuesError& error) {
            EXPECT_STREQ(error.what(), c.error) << c.text;
        }
    }
}

TEST(KeyValues, RefusesTextPastItsBounds)
{
    std::string deep;
    for (int i = 0; i < kKeyValuesMaxDepth; ++i)
        deep += "k {";
    EXPECT_NO_THROW(ParseKeyValues(deep + std::string(kKeyValuesMaxDepth, '}')));
    EXPECT_THROW(ParseKeyValues(deep + "k {"), KeyValuesError);

    std::string tokens;
    for (size_t i = 0; i < kKeyValuesMaxTokens / 2; ++i)
        tokens += "k v ";
    EXPECT_NO_THROW(ParseKeyValues(tokens));
    EXPECT_THROW(ParseKeyValues(tokens + "k v"), KeyValuesError);

    EXPECT_THROW(ParseKeyValues(std::string(kKeyValuesMaxSize + 1, ' ')), KeyValuesError);
}

} // namespace
