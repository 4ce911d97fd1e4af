#include "Dialogs.h"

#include "Forms.h"

int MessageDlg(const AnsiString& text, TMsgDlgType type, const TMsgDlgButtons&, int /*helpContext*/)
{
    // OK is the only button there is, and every box has it.
    switch (type) {
    case mtInformation:
        TApplication::ShowBox(text, "情報", TApplication::TBoxIcon::Information, false);
        break;
    }
    return mrOk;
}
