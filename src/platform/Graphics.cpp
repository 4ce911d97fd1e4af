/*
 * Keeps a canvas's brush and font settings and passes drawing on to the backend's routines when
 * the image has pixels and, for fills, the brush is not clear.
 */
#include "Graphics.h"

#include <map>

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
    // Written only on success, so an unknown name leaves the caller's colour as it was.
    color = found->second;
    return true;
}

TBrush::TBrush()
    : Color([this] { return color_; },
            [this](const TColor& value) {
                // To get a clear brush, set Style after Color, because this resets it.
                color_ = value;
                style_ = bsSolid;
            }),
      Style([this] { return style_; }, [this](const TBrushStyle& value) { style_ = value; })
{
}

TCanvas::TCanvas(BackendPtr<TNativeCanvas> surface)
    : surface_(std::move(surface))
{
}

void TCanvas::FillRect(const TRect& rect)
{
    if (Brush->Style == bsClear || !HasPixels())
        return;
    FillPixels(rect, Brush->Color);
}

void TCanvas::TextOut(int x, int y, const AnsiString& text)
{
    if (!HasPixels())
        return;
    // The local copy gives PaintText an address to read; a null pointer leaves the cell unpainted.
    const TColor background = Brush->Color;
    PaintText(x, y, text, Brush->Style == bsSolid ? &background : nullptr);
}

TFont::TFont()
    : Height([this] { return height_; }, [this](const int& value) { height_ = value; }),
      Color([this] { return color_; }, [this](const TColor& value) { color_ = value; })
{
}
