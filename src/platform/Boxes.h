#pragma once
// The window system's modal box, which TApplication::MessageBox, the exception report and MessageDlg
// show; each backend defines it.

#include "AnsiString.h"

enum class TBoxIcon { None, Stop, Information };

// A modal box with one OK button. An owned box belongs to the active window; one that is not is
// centred on the screen and keeps the program's windows from input while it is shown.
void ShowBox(const AnsiString& text, const AnsiString& caption, TBoxIcon icon, bool owned);
