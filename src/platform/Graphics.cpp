#include "Graphics.h"

#include "QtBridge.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <map>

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

bool IdentToColor(const AnsiString& name, TColor& color)
{
    static const std::map<AnsiString, TColor> colors = {
        {"clWhite", clWhite},
        {"clBtnFace", clBtnFace},
        {"clWindowText", clWindowText},
    };
    auto found = colors.find(name);
    if (found == colors.end())
        return false;
    color = found->second;
    return true;
}

TBrush::TBrush()
    : Color([this] { return color_; },
            [this](const TColor& value) {
                color_ = value;
                style_ = bsSolid;
            }),
      Style([this] { return style_; }, [this](const TBrushStyle& value) { style_ = value; })
{
}

TFont::TFont()
    : Height([this] { return height_; }, [this](const int& value) { height_ = value; }),
      Color([this] { return color_; }, [this](const TColor& value) { color_ = value; })
{
}

TCanvas::TCanvas(QImage& image, std::function<void()> changed)
    : image_(image), changed_(std::move(changed))
{
}

void TCanvas::FillRect(const TRect& rect)
{
    if (Brush->Style == bsClear || image_.isNull())
        return;
    QPainter painter(&image_);
    painter.fillRect(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)),
                     ToQColor(Brush->Color));
    painter.end();
    changed_();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text)
{
    if (image_.isNull())
        return;  // an image of no pixels
    // The desktop's default face, not the window's; a positive height is the cell height, which
    // Qt's pixel size approximates (Qt's pixel size is the em height, a little less than the cell).
    QFont font = QApplication::font();
    int height = Font->Height;
    font.setPixelSize(height < 0 ? -height : height);

    QString line = ToQString(text);
    QFontMetrics metrics(font);
    QPainter painter(&image_);
    if (Brush->Style == bsSolid)
        painter.fillRect(x, y, metrics.horizontalAdvance(line), metrics.height(), ToQColor(Brush->Color));
    painter.setFont(font);
    painter.setPen(ToQColor(Font->Color));
    painter.drawText(x, y + metrics.ascent(), line);
    painter.end();
    changed_();
}
