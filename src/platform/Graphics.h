#pragma once
// Colours, brushes, fonts and the canvas that draws into an image.

#include "AnsiString.h"
#include "Classes.h"

#include <cstdint>
#include <functional>

class QImage;

// 0x00BBGGRR; a value with the top byte 0xFF names a colour of the desktop's scheme instead.
using TColor = int32_t;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);

// The colour of a colour name of the form resource ("clWhite"); false for an unknown name.
bool IdentToColor(const AnsiString& name, TColor& color);

enum TBrushStyle { bsSolid, bsClear };

// Right and bottom edges are outside the rectangle.
struct TRect {
    int Left, Top, Right, Bottom;
};

inline TRect Rect(int left, int top, int right, int bottom)
{
    return TRect{left, top, right, bottom};
}

class TBrush : public TObject {
public:
    TBrush();
    // Setting a colour makes a clear brush solid again.
    TProperty<TColor> Color;
    TProperty<TBrushStyle> Style;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

// The canvas's font: the desktop's default face; only height and colour are chosen.
class TFont : public TObject {
public:
    TFont();
    // A positive height is the pixel height of the character cell.
    TProperty<int> Height;
    TProperty<TColor> Color;

private:
    int height_ = 12;
    TColor color_ = 0;
};

// Draws into an image that someone else owns; the owner learns of every change through the
// callback, so that it can show the new picture.
class TCanvas : public TObject {
    TBrush brush_;
    TFont font_;

public:
    TCanvas(QImage& image, std::function<void()> changed);

    TBrush* const Brush = &brush_;
    TFont* const Font = &font_;

    void FillRect(const TRect& rect);
    // The text's cell has its top-left corner at (x, y); a solid brush paints the cell first.
    void TextOut(int x, int y, const AnsiString& text);

private:
    QImage& image_;
    std::function<void()> changed_;
};
