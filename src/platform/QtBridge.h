#pragma once
// Conversions between the class library's values and Qt's, for the sources of this folder only.

#include "AnsiString.h"
#include "Graphics.h"

#include <QColor>
#include <QString>

// The sources that include Qt keep UTF-8 literals (see CMakeLists.txt); their Shift-JIS texts are
// made from those literals here.
inline AnsiString Sjis(const char* utf8)
{
    return Utf8ToAnsi(utf8);
}

inline QString ToQString(const AnsiString& text)
{
    return QString::fromStdString(AnsiToUtf8(text));
}

inline AnsiString ToAnsi(const QString& text)
{
    return Utf8ToAnsi(text.toStdString());
}

// A colour of the desktop's scheme is taken from the application's palette.
QColor ToQColor(TColor color);

#include "Classes.h"

// Runs an event handler the way the message dispatch does: an exception that leaves it is shown
// with the standard exception report and the run goes on.
void CallHandler(const TNotifyEvent& handler, TObject* sender);
