/*
 * Runs the updater's window from opening to closing. Creating the form centres it and stores the
 * game's folder in InstallDir; showing it paints the notice and closes the form again if that
 * folder is empty. The start button then unpacks the payload into the folder, reports and closes,
 * while the other button just closes. InstallDir must therefore be set before the form is shown.
 */
#include "Unit1.h"

#include "Dialogs.h"
#include "InstallLocation.h"
#include "Installation.h"
#include "Product.h"

TForm1* Form1 = nullptr;
AnsiString InstallDir;

const TFormClass& TForm1::Published() const
{
    // Built on the first call and kept, so the returned reference stays valid. The strings are the
    // names the form resource binds by, so renaming a member means keeping both in step.
    static const TFormClass formClass = {
        "TForm1",
        {
            PublishedField("Image1", &TForm1::Image1),
            PublishedField("Button1", &TForm1::Button1),
            PublishedField("Button3", &TForm1::Button3),
        },
        {
            PublishedMethod("FormCreate", &TForm1::FormCreate),
            PublishedMethod("FormShow", &TForm1::FormShow),
            PublishedMethod("Button1Click", &TForm1::Button1Click),
            PublishedMethod("Button3Click", &TForm1::Button3Click),
        },
    };
    return formClass;
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    Left = (Screen->Width - Width) / 2;
    Top = (Screen->Height - Height) / 2;
    InstallDir = LookupInstallDir();
}

void TForm1::FormShow(TObject* /*Sender*/)
{
    PaintNotice();
    if (InstallDir == "") {
        Application->MessageBox("ゲーム本体が正常にインストールされていません。", "中止", MB_OK);
        Close();
    }
}

void TForm1::Button1Click(TObject* /*Sender*/)
{
    Button1->Enabled = false;
    Button3->Enabled = false;
    // Extraction runs on this same thread, so pending messages are handled first, letting the
    // buttons show as disabled. Since they are disabled beforehand, a second click handled here
    // cannot start another extraction.
    Application->ProcessMessages();
    ExtractPayload(PayloadResourceName, InstallDir + TargetFileName);
    MessageDlg("アップデート完了しました", mtInformation, {mbOK}, 0);
    Close();
}

void TForm1::Button3Click(TObject* /*Sender*/)
{
    Close();
}

void TForm1::PaintNotice()
{
    int H = Image1->Height;
    for (int r = 0; r < H; r++) {
        // Blue sits in bits 16 to 23 of a TColor, so each one-pixel row is a darker blue than or
        // equal to the one above. With H = 200, row 0 gets 255, row 100 gets 127 and row 199 gets
        // 1.
        Image1->Canvas->Brush->Color = static_cast<TColor>(((H - r) * 255 / H) << 16);
        Image1->Canvas->FillRect(Rect(0, r, Image1->Width, r + 1));
    }
    // A clear brush makes the text draw without a filled box behind it, which would cover the
    // gradient.
    Image1->Canvas->Brush->Style = bsClear;
    Image1->Canvas->Font->Height = 16;
    Image1->Canvas->Font->Color = clWhite;

    struct Line {
        int Top;
        AnsiString Text;
    };
    const Line lines[] = {
        {10, AnsiString("『") + ProductTitle + "』をお買い求めいただき、まことにありがとうございます。"},
        {50, "このたびは、製品の不具合により、お客様各位に多大なご迷惑を"},
        {70, "おかけしましたこと、深くお詫び申し上げます。"},
        {95, "本プログラムは製品の不具合を修正するものです。"},
        {130, "[アップデート開始] ボタンで自動的にアップデートを開始します。"},
    };
    // A player who cannot see the picture gets the same lines from a screen reader.
    AnsiString spoken;
    for (const Line& line : lines) {
        Image1->Canvas->TextOut(10, line.Top, line.Text);
        // The line break goes in front of each line but the first, so the spoken text neither
        // starts nor ends with one.
        spoken += (spoken.empty() ? "" : sLineBreak) + line.Text;
    }
    Image1->AccessibleName = spoken;
}

bool TForm1::ExtractPayload(const AnsiString& resourceName, const AnsiString& fileName)
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::ExtractPayload(resourceName, fileName);
}
