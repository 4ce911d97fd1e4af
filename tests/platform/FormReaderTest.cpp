// Reading form definitions: the text the form designer saves, in UTF-8 (as are this file's literals).

#include "Exceptions.h"
#include "FormReader.h"

#include <gtest/gtest.h>

namespace {

// The nested form text is parsed once, and the returned tree is then checked from the root down to
// its child. Names, value types and texts are compared separately, because a value keeps its
// content in a different member depending on its type.
TEST(FormReader, ReadsNestedObjectsAndEveryKindOfValue)
{
    TDfmObject root = ReadFormDefinition(
        "object Form1: TForm1\n"
        "  Left = -12\n"
        "  Caption = 'It''s 更新'\n"
        "  Font.Style = [fsBold, fsItalic]\n"
        "  Font.Charset = SHIFTJIS_CHARSET\n"
        "  object Button1: TButton\n"
        "    Caption = ''\n"
        "  end\n"
        "end\n");
    EXPECT_EQ(root.Name, "Form1");
    EXPECT_EQ(root.ClassName, "TForm1");
    // The count must stop the test on a mismatch, since the lines below index into the vector.
    // Button1's own Caption is not among the four.
    ASSERT_EQ(root.Properties.size(), 4u);
    EXPECT_EQ(root.Properties[0].Name, "Left");
    EXPECT_EQ(root.Properties[0].Value.Type, TDfmValue::Integer);
    EXPECT_EQ(root.Properties[0].Value.Number, -12);
    EXPECT_EQ(root.Properties[1].Value.Type, TDfmValue::String);
    // The doubled quote inside the literal yields one quote, and the UTF-8 input comes back in the
    // system's 8-bit encoding.
    EXPECT_EQ(root.Properties[1].Value.Text, Utf8ToAnsi("It's 更新"));
    EXPECT_EQ(root.Properties[2].Name, "Font.Style");
    EXPECT_EQ(root.Properties[2].Value.Items, (std::vector<AnsiString>{"fsBold", "fsItalic"}));
    EXPECT_EQ(root.Properties[3].Value.Type, TDfmValue::Identifier);
    EXPECT_EQ(root.Properties[3].Value.Text, "SHIFTJIS_CHARSET");
    // Lines count from 1, so Font.Charset, four lines below the opening object line, is on 5.
    EXPECT_EQ(root.Properties[3].Line, 5);
    ASSERT_EQ(root.Children.size(), 1u);
    EXPECT_EQ(root.Children[0].Name, "Button1");
    // An empty literal still produces a property, with empty text.
    EXPECT_EQ(root.Children[0].Properties[0].Value.Text, "");
}

TEST(FormReader, RefusesMalformedTextNamingTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "フォーム定義の 1 行目: 'object' がありません"},
        {"object Form1 TForm1\nend\n", "フォーム定義の 1 行目: ':' がありません"},
        {"object Form1: TForm1\n  Left = 1\n", "フォーム定義の 3 行目: オブジェクト Form1 の 'end' がありません"},
        {"object Form1: TForm1\n  Left 1\nend\n", "フォーム定義の 2 行目: '=' がありません"},
        {"object Form1: TForm1\n  Left = ]\nend\n", "フォーム定義の 2 行目: 値がありません"},
        {"object Form1: TForm1\n  Caption = 'open\nend\n", "フォーム定義の 2 行目: 文字列が閉じていません"},
        {"object Form1: TForm1\n  Left = 99999999999\nend\n", "フォーム定義の 2 行目: 数値 99999999999 は範囲外です"},
        {"object Form1: TForm1\n  Style = [a b]\nend\n", "フォーム定義の 2 行目: ',' がありません"},
        {"object Form1: TForm1\n  Left = #1\nend\n", "フォーム定義の 2 行目: 解釈できない文字があります"},
        {"object Form1: TForm1\nend\nend\n", "フォーム定義の 3 行目: 最後の 'end' の後に余分な記述があります"},
        {"object Form1: TForm1\n  Caption = '\xff'\nend\n", "フォーム定義の 2 行目: 文字コードを変換できない文字があります"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ReadFormDefinition(c.text);
            // This records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            // The table is UTF-8 but Message is 8-bit, hence the conversion before comparing.
            EXPECT_EQ(e.Message, Utf8ToAnsi(c.message));
        }
    }
}

} // namespace
