// Code page 932, UTF-16 and UTF-8, with the system's conversion functions: every conversion of this
// backend goes through here.
#include "Exceptions.h"
#include "Win32.h"

namespace {

constexpr UINT ShiftJis = 932;

// Converts in two calls: the first, with no buffer, only measures, and the second fills a string
// of exactly that length. MB_ERR_INVALID_CHARS makes a malformed sequence fail the measuring call,
// so bad input gives nullopt instead of replacement characters.
std::optional<std::wstring> ToWide(UINT codePage, std::string_view text)
{
    // The system call rejects a length of 0, so without this an empty text would look like a
    // failed conversion.
    if (text.empty())
        return std::wstring();
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::optional<std::string> FromWide(UINT codePage, std::wstring_view text)
{
    if (text.empty())
        return std::string();
    // Code page 932 must not stand in a look-alike or '?' for a character it lacks; UTF-8 refuses
    // a lone surrogate.
    DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    // For UTF-8 the system call requires a null pointer here and fails with any other; lone
    // surrogates are caught by the flag instead.
    BOOL* usedDefaultFlag = codePage == CP_UTF8 ? nullptr : &usedDefault;
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultFlag);
    // The measuring call already reports a substitution: a character that code page 932 lacks sets
    // usedDefault although the length is positive.
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, narrow.data(), length, nullptr, usedDefaultFlag);
    if (usedDefault)
        return std::nullopt;
    return narrow;
}

} // namespace

std::optional<std::wstring> TryAnsiToWide(std::string_view text)
{
    return ToWide(ShiftJis, text);
}

std::optional<AnsiString> TryWideToAnsi(std::wstring_view text)
{
    return FromWide(ShiftJis, text);
}

std::wstring AnsiToWide(std::string_view text)
{
    return Converted(TryAnsiToWide(text));
}

AnsiString WideToAnsi(std::wstring_view text)
{
    return Converted(TryWideToAnsi(text));
}

std::optional<std::string> TryWideToUtf8(std::wstring_view text)
{
    return FromWide(CP_UTF8, text);
}

std::optional<std::wstring> TryUtf8ToWide(std::string_view text)
{
    return ToWide(CP_UTF8, text);
}

// UTF-16 is the step between the two encodings, and nullopt from either half becomes the result.
std::optional<std::string> TryAnsiToUtf8(const AnsiString& text)
{
    std::optional<std::wstring> wide = TryAnsiToWide(text);
    return wide ? TryWideToUtf8(*wide) : std::nullopt;
}

std::optional<AnsiString> TryUtf8ToAnsi(const std::string& text)
{
    std::optional<std::wstring> wide = ToWide(CP_UTF8, text);
    return wide ? TryWideToAnsi(*wide) : std::nullopt;
}

std::optional<std::u16string> TryAnsiToUtf16(const AnsiString& text)
{
    std::optional<std::wstring> wide = TryAnsiToWide(text);
    // AsUtf16 only views the buffer of wide, so the units are copied into a string of their own
    // before wide goes away.
    return wide ? std::optional<std::u16string>(AsUtf16(*wide)) : std::nullopt;
}

std::optional<AnsiString> TryUtf16ToAnsi(std::u16string_view text)
{
    return TryWideToAnsi(AsWide(text));
}
