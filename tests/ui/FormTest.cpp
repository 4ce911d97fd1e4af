// Reading form definitions, binding them to a form class, and the standard exception report.

#include "UiTestSupport.h"

#include "FormReader.h"
#include "Forms.h"

#include <gtest/gtest.h>

namespace {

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
    ASSERT_EQ(root.Properties.size(), 4u);
    EXPECT_EQ(root.Properties[0].Name, "Left");
    EXPECT_EQ(root.Properties[0].Value.Type, TDfmValue::Integer);
    EXPECT_EQ(root.Properties[0].Value.Number, -12);
    EXPECT_EQ(root.Properties[1].Value.Type, TDfmValue::String);
    EXPECT_EQ(root.Properties[1].Value.Text, Utf8ToAnsi("It's 更新"));
    EXPECT_EQ(root.Properties[2].Name, "Font.Style");
    EXPECT_EQ(root.Properties[2].Value.Items, (std::vector<AnsiString>{"fsBold", "fsItalic"}));
    EXPECT_EQ(root.Properties[3].Value.Type, TDfmValue::Identifier);
    EXPECT_EQ(root.Properties[3].Value.Text, "SHIFTJIS_CHARSET");
    EXPECT_EQ(root.Properties[3].Line, 5);
    ASSERT_EQ(root.Children.size(), 1u);
    EXPECT_EQ(root.Children[0].Name, "Button1");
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
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, Utf8ToAnsi(c.message));
        }
    }
}

// A form class whose resource the test chooses; its resources are the files under forms/.
class TProbeForm : public TForm {
public:
    TButton* Button1 = nullptr;
    TImage* Image1 = nullptr;
    void Clicked(TObject*) {}

    static inline AnsiString ClassName;

protected:
    const TFormClass& Published() const override
    {
        static TFormClass formClass;
        formClass = {ClassName,
                     {PublishedField("Button1", &TProbeForm::Button1), PublishedField("Image1", &TProbeForm::Image1)},
                     {PublishedMethod("Clicked", &TProbeForm::Clicked)}};
        return formClass;
    }
};

TEST(FormBinding, RefusesFormsThatDoNotFitTheClass)
{
    struct Case {
        const char* className;
        const char* message;
    };
    const Case cases[] = {
        {"TNoSuchForm", "TNoSuchForm リソースが見つかりません"},
        {"TOtherRoot", "フォーム定義のクラス TForm1 は TOtherRoot ではありません"},
        {"TUnknownClass", "フォーム定義の 2 行目: クラス TEdit は登録されていません"},
        {"TUnknownField", "フォーム定義の 2 行目: Button2 に合うフィールドが TUnknownField にありません"},
        {"TWrongFieldClass", "フォーム定義の 2 行目: Button1 に合うフィールドが TWrongFieldClass にありません"},
        {"TUnknownHandler", "フォーム定義の 4 行目: OnClick のハンドラ Button1Click がありません"},
        {"TUnknownProperty", "フォーム定義の 4 行目: Caption は不明なプロパティです"},
        {"TWrongValueKind", "フォーム定義の 2 行目: ClientWidth の値の種類が違います"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        TProbeForm::ClassName = c.className;
        TProbeForm* form = nullptr;
        try {
            Application->CreateForm(form);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, Utf8ToAnsi(c.message));
        }
        delete form;
    }
}

TEST(FormBinding, BindsControlsAndHandlersByName)
{
    TProbeForm::ClassName = "TGoodProbe";
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form->Button1, nullptr);
    ASSERT_NE(form->Image1, nullptr);
    EXPECT_EQ(form->Button1->Name, "Button1");
    EXPECT_TRUE(static_cast<bool>(form->Button1->OnClick));
    EXPECT_EQ(Application->MainForm, form);
    delete form;
    EXPECT_EQ(Application->MainForm, nullptr);
}

TEST(ExceptionReport, AppendsAFullStopAfterALastByteThatSortsAfterIt)
{
    struct Case {
        AnsiString message;
        AnsiString shown;
    };
    const Case cases[] = {
        {"", ""},
        {"disk full", "disk full."},
        {"disk full.", "disk full."},
        {"disk full!", "disk full!"},  // '!' sorts before '.'
        {"a/b/", "a/b/."},             // '/' sorts just after '.'
        {Utf8ToAnsi("作成できません。"), Utf8ToAnsi("作成できません。.")},  // trail byte 0x42
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Operator user;
        Exception exception(c.message);
        Application->ShowException(&exception);
        ASSERT_EQ(user.Boxes.size(), 1u);
        EXPECT_EQ(user.Boxes[0].Text.toStdString(), AnsiToUtf8(c.shown));
        EXPECT_EQ(user.Boxes[0].Title, "Updater_window");
        EXPECT_EQ(user.Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(user.Boxes[0].Buttons, QStringList{"OK"});
    }
}

} // namespace
