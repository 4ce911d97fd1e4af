#include "AnsiString.h"

#include "Exceptions.h"

namespace {

std::string Checked(std::optional<std::string> converted)
{
    if (!converted)
        throw Exception("文字コードを変換できない文字があります");
    return *converted;
}

} // namespace

std::string AnsiToUtf8(const AnsiString& text)
{
    return Checked(TryAnsiToUtf8(text));
}

AnsiString Utf8ToAnsi(const std::string& text)
{
    return Checked(TryUtf8ToAnsi(text));
}

AnsiString FormatMessage(const AnsiString& pattern, std::initializer_list<AnsiString> args)
{
    // '%' (0x25) and 's' (0x73) are never Shift-JIS trail bytes, so a byte-wise scan is safe here.
    AnsiString result;
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
            result += *next++;
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

Exception::Exception(AnsiString message)
    : Message(std::move(message))
{
    // what() must never fail: bytes that are not Shift-JIS are passed through as they are.
    utf8Message_ = TryAnsiToUtf8(Message).value_or(Message);
}

EReadError::EReadError()
    : EStreamError("ストリームからの読み込みエラー")
{
}

EWriteError::EWriteError()
    : EStreamError("ストリームへの書き込みエラー")
{
}
