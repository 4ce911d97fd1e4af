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
