// Code page 932 through iconv.
#include "AnsiString.h"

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

} // namespace

std::optional<std::string> TryAnsiToUtf8(const AnsiString& text)
{
    return Convert(text, "CP932", "UTF-8");
}

std::optional<AnsiString> TryUtf8ToAnsi(const std::string& text)
{
    return Convert(text, "UTF-8", "CP932");
}
