#pragma once
// The class library's message dialog.

#include "AnsiString.h"

#include <set>

enum TMsgDlgType { mtInformation };
enum TMsgDlgBtn { mbOK };
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

// A modal dialog centred on the screen, captioned after its type ("情報" for information), with the
// type's icon and the given buttons; returns the result of the button pressed (mrOk for OK).
inline constexpr int mrOk = 1;
int MessageDlg(const AnsiString& text, TMsgDlgType type, const TMsgDlgButtons& buttons, int helpContext);
