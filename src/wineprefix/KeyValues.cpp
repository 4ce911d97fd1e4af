#include "KeyValues.h"

#include <algorithm>

namespace {

bool SameAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

enum class TokenKind { Text, Open, Close, End };

struct Token {
    TokenKind kind;
    std::string text;
    int line;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::vector<KeyValues> ReadBlock(int depth)
    {
        std::vector<KeyValues> pairs;
        for (;;) {
            Token key = Next();
            switch (key.kind) {
            case TokenKind::End:
                if (depth > 0)
                    Fail(key.line, "the text ends inside a block");
                return pairs;
            case TokenKind::Close:
                if (depth == 0)
                    Fail(key.line, "a closing brace without its opening one");
                return pairs;
            case TokenKind::Open:
                Fail(key.line, "a block without a key");
            case TokenKind::Text:
                break;
            }
            KeyValues pair;
            pair.key = std::move(key.text);
            Token value = Next();
            if (value.kind == TokenKind::Text) {
                pair.value = std::move(value.text);
            } else if (value.kind == TokenKind::Open) {
                if (depth + 1 > kKeyValuesMaxDepth)
                    Fail(value.line, "blocks nested deeper than " + std::to_string(kKeyValuesMaxDepth));
                pair.isBlock = true;
                pair.children = ReadBlock(depth + 1);
            } else {
                Fail(value.line, "the key \"" + pair.key + "\" has no value");
            }
            pairs.push_back(std::move(pair));
        }
    }

private:
    [[noreturn]] static void Fail(int line, const std::string& what)
    {
        throw KeyValuesError("line " + std::to_string(line) + ": " + what);
    }

    bool At(size_t i, char c) const { return i < text_.size() && text_[i] == c; }

    void SkipSpaceAndComments()
    {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\n') {
                ++line_;
                ++pos_;
            } else if (IsSpace(text_[pos_])) {
                ++pos_;
            } else if (At(pos_, '/') && At(pos_ + 1, '/')) {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                return;
            }
        }
    }

    Token Next()
    {
        SkipSpaceAndComments();
        const int line = line_;
        if (pos_ == text_.size())
            return {TokenKind::End, {}, line};
        if (++tokens_ > kKeyValuesMaxTokens)
            Fail(line, "more than " + std::to_string(kKeyValuesMaxTokens) + " tokens");
        const char c = text_[pos_];
        if (c == '{' || c == '}') {
            ++pos_;
            return {c == '{' ? TokenKind::Open : TokenKind::Close, {}, line};
        }
        if (c == '"')
            return {TokenKind::Text, Quoted(), line};
        const size_t start = pos_;
        while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != '"' && text_[pos_] != '{' &&
               text_[pos_] != '}')
            ++pos_;
        return {TokenKind::Text, std::string(text_.substr(start, pos_ - start)), line};
    }

    // The text of a quoted token, its escapes undone; an escape that Steam does not write stays as
    // it is written.
    std::string Quoted()
    {
        const int opened = line_;
        std::string text;
        for (++pos_; pos_ < text_.size(); ++pos_) {
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return text;
            }
            if (c == '\n')
                ++line_;
            if (c == '\\' && pos_ + 1 < text_.size()) {
                const char escaped = text_[++pos_];
                switch (escaped) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case '\\':
                case '"': c = escaped; break;
                default:
                    text += '\\';
                    --pos_;
                    continue;
                }
            }
            text += c;
        }
        Fail(opened, "quoted text without its closing quote");
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    size_t tokens_ = 0;
};

} // namespace

const KeyValues* KeyValues::Find(std::string_view name) const
{
    for (const KeyValues& child : children)
        if (SameAsciiCase(child.key, name))
            return &child;
    return nullptr;
}

std::vector<KeyValues> ParseKeyValues(std::string_view text)
{
    if (text.size() > kKeyValuesMaxSize)
        throw KeyValuesError("larger than " + std::to_string(kKeyValuesMaxSize) + " bytes");
    return Reader(text).ReadBlock(0);
}
