// Binding form definitions to a form class, and the standard exception report.

#include "UiTestSupport.h"

#include "Forms.h"

#include <gtest/gtest.h>

namespace {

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
