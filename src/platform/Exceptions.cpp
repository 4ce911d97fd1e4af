#include "Exceptions.h"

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

void RaiseUnconvertible()
{
    throw Exception("文字コードを変換できない文字があります");
}

std::string AnsiToUtf8(const AnsiString& text)
{
    return Converted(TryAnsiToUtf8(text));
}

AnsiString Utf8ToAnsi(const std::string& text)
{
    return Converted(TryUtf8ToAnsi(text));
}
