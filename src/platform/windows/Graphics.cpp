/*
 * Keeps an image's picture in a memory bitmap and draws into it with GDI. Filling and text change
 * only that bitmap, then invalidate the window in shownIn; PaintImage copies the pixels across
 * when the window is next painted. Colours pass through ColorRef on the way to GDI.
 */
#include "Graphics.h"

#include "Exceptions.h"
#include "NativeControls.h"

COLORREF ColorRef(TColor color)
{
    // A top byte of FF marks a system colour, with its index in the low byte: 0xFF00000F gives
    // GetSysColor(15). Otherwise the top byte is dropped.
    if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0xFF000000u)
        return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color & 0x00FFFFFF);
}

LOGFONTW DefaultFont()
{
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    return font;
}

TNativeCanvas::TNativeCanvas(HWND image, int pixelsWide, int pixelsHigh)
    : shownIn(image), width(pixelsWide), height(pixelsHigh)
{
    // An empty image gets no bitmap, which HasPixels() reports as false.
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    if (!bitmap || !dc) {
        // A constructor that throws gets no destructor call, so whichever handle was made is freed
        // here.
        Release();
        throw Exception("ビットマップを作成できません");
    }
    // Points into the bitmap's own memory, so it is valid only until Release().
    pixels = static_cast<uint32_t*>(bits);
    originalBitmap = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, width, height, WHITENESS);
}

TNativeCanvas::~TNativeCanvas()
{
    Release();
}

void TNativeCanvas::Release()
{
    if (dc) {
        // GDI does not delete a bitmap still selected into a DC, so the original goes back first.
        if (originalBitmap)
            SelectObject(dc, originalBitmap);
        DeleteDC(dc);
    }
    if (bitmap)
        DeleteObject(bitmap);
}

bool TCanvas::HasPixels() const
{
    return surface_->bitmap != nullptr;
}

void TCanvas::FillPixels(const TRect& rect, TColor color)
{
    // Right and bottom are exclusive: 0 to 10 fills pixels 0 to 9.
    RECT area{rect.Left, rect.Top, rect.Right, rect.Bottom};
    HBRUSH brush = CreateSolidBrush(ColorRef(color));
    ::FillRect(surface_->dc, &area, brush);
    DeleteObject(brush);
    InvalidateRect(surface_->shownIn, nullptr, FALSE);
}

void TCanvas::PaintText(int x, int y, const AnsiString& text, const TColor* background)
{
    std::wstring line = AnsiToWide(text);

    // The desktop's default face, not the window's; a positive height is the cell height, as GDI
    // takes it. The character set is Shift-JIS's, not the system's: under another code page the
    // default face may have no Japanese characters, and the charset makes GDI take one that has.
    LOGFONTW face = DefaultFont();
    HFONT font = CreateFontW(Font->Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.lfFaceName);
    HDC dc = surface_->dc;
    HGDIOBJ previousFont = SelectObject(dc, font);
    SetTextColor(dc, ColorRef(Font->Color));
    if (background) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, ColorRef(*background));
    } else {
        // Without a background colour, the pixels between the strokes stay as they were.
        SetBkMode(dc, TRANSPARENT);
    }
    TextOutW(dc, x, y, line.c_str(), static_cast<int>(line.size()));
    // The font must leave the DC before it is deleted.
    SelectObject(dc, previousFont);
    DeleteObject(font);
    InvalidateRect(surface_->shownIn, nullptr, FALSE);
}
