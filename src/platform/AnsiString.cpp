#include "AnsiString.h"

#include "Exceptions.h"

#include <cerrno>
#include <iconv.h>
#include <optional>

namespace {

// Converts the whole text, or gives nothing when a byte sequence has no counterpart.
std::optional<std::string> Convert(const std::string& text, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(text.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t done = 0;
    bool ok = true;
    for (;;) {
        char* outPtr = out.data() + done;
        size_t outLeft = out.size() - done;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        done = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(done);
    return out;
}

std::string ConvertOrThrow(const std::string& text, const char* from, const char* to)
{
    std::optional<std::string> converted = Convert(text, from, to);
    if (!converted)
        throw Exception("文字コードを変換できない文字があります");
    return *converted;
}

} // namespace

std::string AnsiToUtf8(const AnsiString& text)
{
    return ConvertOrThrow(text, "CP932", "UTF-8");
}

AnsiString Utf8ToAnsi(const std::string& text)
{
    return ConvertOrThrow(text, "UTF-8", "CP932");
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
    utf8Message_ = Convert(Message, "CP932", "UTF-8").value_or(Message);
}

EReadError::EReadError()
    : EStreamError("ストリームからの読み込みエラー")
{
}

EWriteError::EWriteError()
    : EStreamError("ストリームへの書き込みエラー")
{
}
