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

TCanvas::TCanvas(std::unique_ptr<TNativeCanvas> surface)
    : surface_(std::move(surface))
{
}

TCanvas::~TCanvas() = default;

void TCanvas::FillRect(const TRect& rect)
{
    if (Brush->Style == bsClear || surface_->image.isNull())
        return;
    QPainter painter(&surface_->image);
    painter.fillRect(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)),
                     ToQColor(Brush->Color));
    painter.end();
    surface_->changed();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text)
{
    if (surface_->image.isNull())
        return;  // an image of no pixels
    // The desktop's default face, not the window's; a positive height is the cell height, which
    // Qt's pixel size approximates (Qt's pixel size is the em height, a little less than the cell).
    QFont font = QApplication::font();
    int height = Font->Height;
    font.setPixelSize(height < 0 ? -height : height);

    QString line = ToQString(text);
    QFontMetrics metrics(font);
    QPainter painter(&surface_->image);
    if (Brush->Style == bsSolid)
        painter.fillRect(x, y, metrics.horizontalAdvance(line), metrics.height(), ToQColor(Brush->Color));
    painter.setFont(font);
    painter.setPen(ToQColor(Font->Color));
    painter.drawText(x, y + metrics.ascent(), line);
    painter.end();
    surface_->changed();
}
