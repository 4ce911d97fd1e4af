#pragma once
// Conversions between the class library's values and Qt's, for the sources of this folder only.

#include "AnsiString.h"
#include "Controls.h"
#include "Exceptions.h"
#include "Graphics.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

class QWidget;

// A control's widget. Qt's parent widget owns it; a window's widget, which has no parent, is deleted
// with its control.
struct TNativeControl {
    QWidget* const widget;
};

// The picture of an image control, and how to tell the control that it changed.
struct TNativeCanvas {
    QImage image;
    std::function<void()> changed;
};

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
