#include "Dialogs.h"

#include "Boxes.h"

int MessageDlg(const AnsiString& text, TMsgDlgType type, const TMsgDlgButtons&, int /*helpContext*/)
{
    // OK is the only button there is, and every box has it.
    switch (type) {
    case mtInformation:
        ShowBox(text, "情報", TBoxIcon::Information, false);
        break;
    }
    return mrOk;
}
