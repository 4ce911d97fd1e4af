#include "FormReader.h"

#include "Exceptions.h"

#include <charconv>
#include <string>

namespace {

struct Token {
    enum Kind { End, Word, Number, Quoted, Symbol };
    Kind Type = End;
    std::string Text;  // a word, the digits of a number, a string's UTF-8 content, or the symbol
    int Line = 1;
};

bool IsWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void Fail(int line, const AnsiString& detail)
{
    throw Exception(FormatMessage("フォーム定義の %s 行目: %s", {std::to_string(line), detail}));
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) { Advance(); }

    TDfmObject ReadRoot()
    {
        TDfmObject root = ReadObject();
        if (token_.Type != Token::End)
            Fail(token_.Line, "最後の 'end' の後に余分な記述があります");
        return root;
    }

private:
    TDfmObject ReadObject()
    {
        TDfmObject object;
        object.Line = token_.Line;
        if (!IsWord("object"))
            Fail(token_.Line, "'object' がありません");
        Advance();
        object.Name = ExpectWord("オブジェクト名");
        ExpectSymbol(':');
        object.ClassName = ExpectWord("クラス名");
        for (;;) {
            if (token_.Type == Token::End)
                Fail(token_.Line, FormatMessage("オブジェクト %s の 'end' がありません", {object.Name}));
            if (IsWord("end")) {
                Advance();
                return object;
            }
            if (IsWord("object")) {
                object.Children.push_back(ReadObject());
                continue;
            }
            TDfmProperty property;
            property.Line = token_.Line;
            property.Name = ExpectWord("プロパティ名");
            ExpectSymbol('=');
            property.Value = ReadValue();
            object.Properties.push_back(std::move(property));
        }
    }

    TDfmValue ReadValue()
    {
        TDfmValue value;
        switch (token_.Type) {
        case Token::Number: {
            value.Type = TDfmValue::Integer;
            const char* first = token_.Text.data();
            const char* last = first + token_.Text.size();
            if (*first == '+')
                ++first;
            auto [end, error] = std::from_chars(first, last, value.Number);
            if (error != std::errc() || end != last)
                Fail(token_.Line, FormatMessage("数値 %s は範囲外です", {token_.Text}));
            break;
        }
        case Token::Word:
            value.Type = TDfmValue::Identifier;
            value.Text = token_.Text;
            break;
        case Token::Quoted:
            value.Type = TDfmValue::String;
            try {
                value.Text = Utf8ToAnsi(token_.Text);
            } catch (const Exception& e) {
                Fail(token_.Line, e.Message);
            }
            break;
        case Token::Symbol:
            if (token_.Text == "[") {
                value.Type = TDfmValue::Set;
                Advance();
                while (!IsSymbol(']')) {
                    if (!value.Items.empty())
                        ExpectSymbol(',');
                    value.Items.push_back(ExpectWord("集合の要素"));
                }
                break;
            }
            [[fallthrough]];
        case Token::End:
            Fail(token_.Line, "値がありません");
        }
        Advance();
        return value;
    }

    bool IsWord(const char* word) const { return token_.Type == Token::Word && token_.Text == word; }
    bool IsSymbol(char c) const { return token_.Type == Token::Symbol && token_.Text[0] == c; }

    AnsiString ExpectWord(const AnsiString& what)
    {
        if (token_.Type != Token::Word)
            Fail(token_.Line, FormatMessage("%s がありません", {what}));
        AnsiString word = token_.Text;
        Advance();
        return word;
    }

    void ExpectSymbol(char c)
    {
        if (!IsSymbol(c))
            Fail(token_.Line, FormatMessage("'%s' がありません", {std::string(1, c)}));
        Advance();
    }

    // Reads the next token into token_.
    void Advance()
    {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n')
                ++line_;
            else if (c != ' ' && c != '\t' && c != '\r')
                break;
            ++pos_;
        }
        token_ = Token{};
        token_.Line = line_;
        if (pos_ == text_.size())
            return;

        char c = text_[pos_];
        size_t start = pos_;
        if (c == '\'') {
            token_.Type = Token::Quoted;
            ++pos_;
            for (;;) {
                if (pos_ == text_.size() || text_[pos_] == '\n')
                    Fail(line_, "文字列が閉じていません");
                if (text_[pos_] == '\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        token_.Text += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return;
                }
                token_.Text += text_[pos_++];
            }
        }
        if (IsDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
            token_.Type = Token::Number;
            ++pos_;
            while (pos_ < text_.size() && IsDigit(text_[pos_]))
                ++pos_;
        } else if (IsWordChar(c)) {
            token_.Type = Token::Word;
            while (pos_ < text_.size() && IsWordChar(text_[pos_]))
                ++pos_;
        } else if (c == ':' || c == '=' || c == '[' || c == ']' || c == ',') {
            token_.Type = Token::Symbol;
            ++pos_;
        } else {
            Fail(line_, "解釈できない文字があります");
        }
        token_.Text.assign(text_.substr(start, pos_ - start));
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    Token token_;
};

} // namespace

TDfmObject ReadFormDefinition(std::string_view text)
{
    return Reader(text).ReadRoot();
}
