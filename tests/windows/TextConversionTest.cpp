// Code page 932 text to and from the UTF-16 of the W functions, whatever the system's code page.

#include "Exceptions.h"
#include "Win32.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConversion, IsRightUnderAnotherSystemCodePage)
{
    // The tests run with LANG=C.UTF-8, where Wine's ANSI code page is 1252: an A function would take
    // these bytes for Latin letters.
    EXPECT_EQ(GetACP(), 1252u);
    const AnsiString japanese = "C:\\ゲーム\\ソフト\\アップデーター";
    EXPECT_EQ(AnsiToWide(japanese), L"C:\\ゲーム\\ソフト\\アップデーター");
    EXPECT_EQ(WideToAnsi(L"C:\\ゲーム\\ソフト\\アップデーター"), japanese);
    EXPECT_EQ(AnsiToUtf8(japanese), reinterpret_cast<const char*>(u8"C:\\ゲーム\\ソフト\\アップデーター"));
    EXPECT_EQ(TryWideToUtf8(L"C:\\ゲーム\\ソフト\\アップデーター"), AnsiToUtf8(japanese));
}

TEST(TextConversion, RefusesWhatHasNoCounterpart)
{
    struct {
        const char* name;
        std::string bytes;
    } invalidShiftJis[] = {
        {"a lead byte at the end", "C:\\\x83"},
        {"a lead byte before an invalid trail byte", "\x83\x20"},
        {"a byte that is no character", "\xA0\xFD"},
    };
    for (const auto& c : invalidShiftJis) {
        EXPECT_FALSE(TryAnsiToWide(c.bytes)) << c.name;
        EXPECT_FALSE(TryAnsiToUtf8(c.bytes)) << c.name;
    }
    EXPECT_THROW(AnsiToWide("\x83"), Exception);

    // No look-alike stands in for a character that code page 932 lacks, and nothing for a lone
    // surrogate.
    for (const wchar_t* text : {L"Caf\u00e9", L"\u00c5ngstr\u00f6m", L"\U0001F30E", L"a\xd83c"})
        EXPECT_FALSE(TryWideToAnsi(text)) << "U+" << std::hex << static_cast<unsigned>(text[1]);
    EXPECT_THROW(WideToAnsi(L"\u00e9"), Exception);
    EXPECT_FALSE(TryUtf8ToAnsi("caf\xc3\xa9"));
    EXPECT_FALSE(TryUtf8ToAnsi("\xff"));
    EXPECT_FALSE(TryWideToUtf8(L"a\xd83c"));
}

TEST(TextConversion, KeepsEmptyText)
{
    EXPECT_EQ(TryAnsiToWide(""), std::wstring());
    EXPECT_EQ(TryWideToAnsi(L""), AnsiString());
}

} // namespace
