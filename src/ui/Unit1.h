#pragma once
// The updater's one window: the notice banner above the start and quit buttons.

#include "AnsiString.h"
#include "Controls.h"
#include "Forms.h"

class TForm1 : public TForm {
public:
    // Published: the form resource binds the controls and the events to these by name.
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button3 = nullptr;
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button3Click(TObject* Sender);

    // Paints the gradient and the five lines of the notice into Image1, and gives Image1 the lines as
    // its text for assistive technology.
    void PaintNotice();
    // Unpacks the carried resource resourceName into the file fileName; always true.
    bool ExtractPayload(const AnsiString& resourceName, const AnsiString& fileName);

protected:
    const TFormClass& Published() const override;
};

extern TForm1* Form1;
// The game directory, with its closing separator; "" until looked up, and when not installed.
extern AnsiString InstallDir;
