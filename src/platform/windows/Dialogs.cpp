#include "Dialogs.h"

#include "NativeControls.h"

int MessageDlg(const AnsiString& text, TMsgDlgType type, const TMsgDlgButtons& buttons, int /*helpContext*/)
{
    UINT style = 0;
    AnsiString caption;
    switch (type) {
    case mtInformation:
        caption = "情報";
        style |= MB_ICONINFORMATION;
        break;
    }
    for (TMsgDlgBtn button : buttons) {
        switch (button) {
        case mbOK:
            style |= MB_OK;
            break;
        }
    }
    // Without an owner the box is centred on the screen; task-modal, it still keeps the program's
    // windows from input while it is shown.
    MessageBoxW(nullptr, AnsiToWide(text).c_str(), AnsiToWide(caption).c_str(), style | MB_TASKMODAL);
    return mrOk;
}
