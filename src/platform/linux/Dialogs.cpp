#include "Dialogs.h"

#include "QtBridge.h"

#include <QMessageBox>
#include <QPushButton>

int MessageDlg(const AnsiString& text, TMsgDlgType type, const TMsgDlgButtons& buttons, int /*helpContext*/)
{
    QMessageBox box;
    switch (type) {
    case mtInformation:
        box.setWindowTitle(QString::fromUtf8("情報"));
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    for (TMsgDlgBtn button : buttons) {
        switch (button) {
        case mbOK:
            box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
            break;
        }
    }
    box.exec();
    return mrOk;
}
