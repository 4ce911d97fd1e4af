#include "Graphics.h"

#include "QtBridge.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

QColor ToQColor(TColor color)
{
    switch (static_cast<uint32_t>(color)) {
    case static_cast<uint32_t>(clBtnFace):
        return QApplication::palette().color(QPalette::Button);
    case static_cast<uint32_t>(clWindowText):
        return QApplication::palette().color(QPalette::WindowText);
    default:
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

bool TCanvas::HasPixels() const
{
    return !surface_->image.isNull();
}

void TCanvas::FillPixels(const TRect& rect, TColor color)
{
    QPainter painter(&surface_->image);
    painter.fillRect(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)), ToQColor(color));
    painter.end();
    surface_->changed();
}

void TCanvas::PaintText(int x, int y, const AnsiString& text, const TColor* background)
{
    // The desktop's default face, not the window's; a positive height is the cell height, which
    // Qt's pixel size approximates (Qt's pixel size is the em height, a little less than the cell).
    QFont font = QApplication::font();
    int height = Font->Height;
    font.setPixelSize(height < 0 ? -height : height);

    QString line = ToQString(text);
    QFontMetrics metrics(font);
    QPainter painter(&surface_->image);
    if (background)
        painter.fillRect(x, y, metrics.horizontalAdvance(line), metrics.height(), ToQColor(*background));
    painter.setFont(font);
    painter.setPen(ToQColor(Font->Color));
    painter.drawText(x, y + metrics.ascent(), line);
    painter.end();
    surface_->changed();
}
