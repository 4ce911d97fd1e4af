// The system's 8-bit strings: Shift-JIS inside, UTF-8 at the edges, and the message pattern filler,
// whichever backend converts them.

#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiString, ConvertsToAndFromUtf8)
{
    // 'ソ' is 0x83 0x5C: its trail byte is the separator's value.
    const AnsiString ansi = "C:\\ゲーム\\ソフト\\";
    const std::string utf8 = "C:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\";
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(AnsiToUtf8(""), "");

    // A lead byte without its trail byte, a character that code page 932 lacks.
    auto messageOf = [](std::string (*convert)(const std::string&), const std::string& text) {
        try {
            convert(text);
        } catch (const Exception& e) {
            return e.Message;
        }
        return std::string("converted");
    };
    EXPECT_EQ(messageOf(AnsiToUtf8, "\x83"), "文字コードを変換できない文字があります");
    EXPECT_EQ(messageOf(Utf8ToAnsi, "caf\xC3\xA9"), "文字コードを変換できない文字があります");
}

TEST(AnsiString, ConvertsToAndFromUtf16)
{
    const AnsiString ansi = "C:\\ゲーム\\ソフト\\";
    EXPECT_EQ(TryAnsiToUtf16(ansi), u"C:\\\u30b2\u30fc\u30e0\\\u30bd\u30d5\u30c8\\");
    EXPECT_EQ(TryUtf16ToAnsi(u"C:\\\u30b2\u30fc\u30e0\\\u30bd\u30d5\u30c8\\"), ansi);
    EXPECT_EQ(TryAnsiToUtf16(""), u"");
    EXPECT_EQ(TryUtf16ToAnsi(u""), "");

    for (const char* bytes : {"C:\\\x83", "\x83\x20"})
        EXPECT_FALSE(TryAnsiToUtf16(bytes)) << bytes;
    // A character that code page 932 lacks (no look-alike stands in), one beyond the basic plane, and
    // lone surrogates.
    for (std::u16string_view text : {u"Caf\u00e9", u"\U0001F30E", u"a\xd83c", u"\xdc00" u"a"})
        EXPECT_FALSE(TryUtf16ToAnsi(text)) << "U+" << std::hex << static_cast<unsigned>(text[1]);
}

TEST(AnsiString, FormatMessageFillsEachPatternInTurn)
{
    EXPECT_EQ(FormatMessage("ファイル \"%s\" を作成できません。%s", {"C:\\ソ\\a", "理由"}),
              "ファイル \"C:\\ソ\\a\" を作成できません。理由");
    // A pattern without its argument stays; an argument without its pattern is dropped.
    EXPECT_EQ(FormatMessage("%s と %s", {"a"}), "a と %s");
    EXPECT_EQ(FormatMessage("%d%", {"a"}), "%d%");
}

TEST(AnsiString, ExceptionsGiveTheirMessageInUtf8)
{
    Exception e("中止");
    EXPECT_EQ(e.Message, "中止");
    EXPECT_STREQ(e.what(), "\xE4\xB8\xAD\xE6\xAD\xA2");
}

} // namespace
