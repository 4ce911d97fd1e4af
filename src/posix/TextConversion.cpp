#include "TextConversion.h"

#include "AnsiString.h"

#include <bit>
#include <cerrno>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <locale.h>

namespace {

const char* const ShiftJis = "CP932";
const char* const Utf8 = "UTF-8";
// UTF-16 in the byte order of char16_t.
const char* const Utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Converts the whole text, or gives nothing when a sequence has no counterpart or is cut short.
template <class To, class From>
std::optional<std::basic_string<To>> Convert(std::basic_string_view<From> text, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::basic_string<To> out(text.size() * 2 + 8, To{});
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = text.size() * sizeof(From);
    size_t done = 0;  // bytes
    bool ok = true;
    for (;;) {
        char* outPtr = reinterpret_cast<char*>(out.data()) + done;
        size_t outLeft = out.size() * sizeof(To) - done;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        done = out.size() * sizeof(To) - outLeft;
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
    out.resize(done / sizeof(To));
    return out;
}

// glibc's C.UTF-8 locale carries the Unicode case tables; without it only ASCII folds.
char32_t Lower(char32_t c)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    if (unicode == static_cast<locale_t>(nullptr))
        return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode));
}

} // namespace

std::optional<std::string> TryAnsiToUtf8(const AnsiString& text)
{
    return Convert<char>(std::string_view(text), ShiftJis, Utf8);
}

std::optional<AnsiString> TryUtf8ToAnsi(const std::string& text)
{
    return Convert<char>(std::string_view(text), Utf8, ShiftJis);
}

std::optional<std::u16string> TryAnsiToUtf16(const AnsiString& text)
{
    return Convert<char16_t>(std::string_view(text), ShiftJis, Utf16);
}

std::optional<AnsiString> TryUtf16ToAnsi(std::u16string_view text)
{
    return Convert<char>(text, Utf16, ShiftJis);
}

std::optional<std::u16string> TryUtf8ToUtf16(std::string_view text)
{
    return Convert<char16_t>(text, Utf8, Utf16);
}

std::u16string FoldCase(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        char32_t lower = c >= 0xD800 && c < 0xE000 ? c : Lower(c);
        out += lower < 0x10000 ? static_cast<char16_t>(lower) : c;
    }
    return out;
}
