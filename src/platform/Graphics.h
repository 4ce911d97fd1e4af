#pragma once
// Colours, brushes, fonts and the canvas that draws into an image.

#include "AnsiString.h"
#include "BackendPtr.h"
#include "Classes.h"

#include <cstdint>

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

// The backend's drawing surface: the picture of an image control.
struct TNativeCanvas;

#pragma push_macro("TextOut")
#undef TextOut
// Draws into the picture of an image control, which then shows the new picture.
class TCanvas : public TObject {
    TBrush brush_;
    TFont font_;

public:
    explicit TCanvas(BackendPtr<TNativeCanvas> surface);

    TBrush* const Brush = &brush_;
    TFont* const Font = &font_;

    void FillRect(const TRect& rect);
    // The text's cell has its top-left corner at (x, y); a solid brush paints the cell first.
    void TextOut(int x, int y, const AnsiString& text);

    // For the backend's own code.
    TNativeCanvas& Native() const { return *surface_; }

private:
    // What only the window system does; each backend defines these. An image of no pixels has no
    // surface to draw on.
    bool HasPixels() const;
    void FillPixels(const TRect& rect, TColor color);
    // The text in the desktop's default face at the font's height and colour, over its cell painted
    // in background when there is one.
    void PaintText(int x, int y, const AnsiString& text, const TColor* background);

    const BackendPtr<TNativeCanvas> surface_;
};
#pragma pop_macro("TextOut")
