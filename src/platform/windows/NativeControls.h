#pragma once
// The windows behind the controls and the bitmap behind the canvas, for the sources of this folder.

#include "Controls.h"
#include "Graphics.h"
#include "Win32.h"

// A control's window. The control's destructor destroys it; a window property points back to the
// control while it lives (Controls.cpp).
struct TNativeControl {
    explicit TNativeControl(HWND created) : window(created) {}
    ~TNativeControl();
    TNativeControl(const TNativeControl&) = delete;
    TNativeControl& operator=(const TNativeControl&) = delete;

    const HWND window;
    // The picture an image window shows once its canvas exists.
    const TNativeCanvas* picture = nullptr;
    // A form's background, and its font, which its buttons take, with what it was made from.
    HBRUSH background = nullptr;
    HFONT font = nullptr;
    LOGFONTW fontSpec{};
};

// A bitmap of the image's size, 32 bits a pixel, top row first, selected into a memory device
// context for drawing. A size of 0 has no bitmap: nothing is drawn.
struct TNativeCanvas {
    TNativeCanvas(HWND image, int pixelsWide, int pixelsHigh);
    ~TNativeCanvas();
    TNativeCanvas(const TNativeCanvas&) = delete;
    TNativeCanvas& operator=(const TNativeCanvas&) = delete;

    const HWND shownIn;  // the image window, repainted after each change
    const int width;
    const int height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ originalBitmap = nullptr;
    // The pixels, 0x00RRGGBB each, row by row.
    uint32_t* pixels = nullptr;

private:
    void Release();
};

// The control a window belongs to, or nullptr for a window of the system or one being destroyed.
TControl* ControlOf(HWND window);

// A window's text, its caption, and how to set it.
AnsiString WindowText(HWND window);
void SetText(HWND window, const AnsiString& text);

// Shows an image's picture in the device context of its window: what the form does when the image,
// an owner-drawn static control, asks it to draw.
void PaintImage(HWND image, HDC dc);

// The GDI colour of a TColor; a colour of the desktop's scheme is the scheme's current one.
COLORREF ColorRef(TColor color);

// The desktop's default font, the start of every font here.
LOGFONTW DefaultFont();

// Runs one message of a window procedure so that no exception leaves it: what is thrown is
// reported with the standard exception report and the message counts as handled.
LRESULT Guarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                LRESULT (*handle)(HWND, UINT, WPARAM, LPARAM));
