#include "Boxes.h"

#include "Win32.h"

#include <algorithm>
#include <vector>

namespace {

// The window's font, for a box whose text the system's font cannot show.
const wchar_t* const WindowFace = L"ＭＳ Ｐゴシック";

// Whether the font has a glyph for each character of the text that is drawn (not the line breaks).
bool HasGlyphs(const LOGFONTW& face, const std::wstring& text)
{
    std::wstring drawn;
    std::copy_if(text.begin(), text.end(), std::back_inserter(drawn), [](wchar_t c) { return c >= L' '; });
    HFONT font = CreateFontIndirectW(&face);
    if (!font)
        return true;
    HDC dc = GetDC(nullptr);
    HGDIOBJ original = SelectObject(dc, font);
    std::vector<WORD> glyphs(drawn.size());
    const bool all = GetGlyphIndicesW(dc, drawn.c_str(), static_cast<int>(drawn.size()), glyphs.data(),
                                      GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                     std::find(glyphs.begin(), glyphs.end(), 0xFFFF) == glyphs.end();
    SelectObject(dc, original);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return all;
}

// The box's text is its one static control with a text; its icon is a static control without one.
BOOL CALLBACK FindText(HWND control, LPARAM found)
{
    wchar_t name[8];
    if (GetClassNameW(control, name, 8) && lstrcmpiW(name, L"Static") == 0 && GetWindowTextLengthW(control) > 0) {
        *reinterpret_cast<HWND*>(found) = control;
        return FALSE;
    }
    return TRUE;
}

RECT PlaceIn(HWND parent, HWND child)
{
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

struct Growth {
    HWND text;
    int wider;
    int taller;
};

// The buttons below the text move down with its growth and stay centred.
BOOL CALLBACK MoveButton(HWND control, LPARAM growth)
{
    const auto& by = *reinterpret_cast<const Growth*>(growth);
    wchar_t name[8];
    if (control != by.text && GetClassNameW(control, name, 8) && lstrcmpiW(name, L"Button") == 0) {
        RECT place = PlaceIn(GetParent(control), control);
        SetWindowPos(control, nullptr, place.left + by.wider / 2, place.top + by.taller, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

// Gives the system's box the font for its text, and makes the text, the box and its place as much
// larger as the font needs: the system laid the box out for its own font's squares.
void GiveFont(HWND box, HFONT font)
{
    Growth growth{nullptr, 0, 0};
    EnumChildWindows(box, FindText, reinterpret_cast<LPARAM>(&growth.text));
    if (!growth.text)
        return;
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(growth.text)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(growth.text, text.data(), static_cast<int>(text.size()))));
    const RECT place = PlaceIn(box, growth.text);
    RECT needed{0, 0, GetSystemMetrics(SM_CXSCREEN) * 3 / 4, 0};
    HDC dc = GetDC(growth.text);
    HGDIOBJ original = SelectObject(dc, font);
    DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, original);
    ReleaseDC(growth.text, dc);
    growth.wider = std::max(0, static_cast<int>(needed.right - (place.right - place.left)));
    growth.taller = std::max(0, static_cast<int>(needed.bottom - (place.bottom - place.top)));

    SendMessageW(growth.text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(growth.text, nullptr, 0, 0, place.right - place.left + growth.wider,
                 place.bottom - place.top + growth.taller, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EnumChildWindows(box, MoveButton, reinterpret_cast<LPARAM>(&growth));
    RECT outer{};
    GetWindowRect(box, &outer);
    SetWindowPos(box, nullptr, outer.left - growth.wider / 2, outer.top - growth.taller / 2,
                 outer.right - outer.left + growth.wider, outer.bottom - outer.top + growth.taller,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The font the next box of this thread gets for its text; the hook that sees the box made, and the
// window procedure of the system's boxes, which lays the box out when it starts.
HFONT pendingFont = nullptr;
HHOOK boxHook = nullptr;
WNDPROC systemBoxProc = nullptr;

LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CallWindowProcW(systemBoxProc, box, message, wParam, lParam);
    if (message == WM_INITDIALOG && pendingFont) {
        // Nothing may unwind into the system's code; the box then keeps its own font.
        try {
            GiveFont(box, pendingFont);
        } catch (...) {
        }
        pendingFont = nullptr;
    }
    return result;
}

LRESULT CALLBACK OnWindowMade(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && pendingFont) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t name[8];
        if (GetClassNameW(window, name, 8) && lstrcmpW(name, L"#32770") == 0)
            systemBoxProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BoxProc)));
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

} // namespace

void ShowBox(const AnsiString& text, const AnsiString& caption, TBoxIcon icon, bool owned)
{
    UINT style = MB_OK;
    switch (icon) {
    case TBoxIcon::None:
        break;
    case TBoxIcon::Stop:
        style |= MB_ICONSTOP;
        break;
    case TBoxIcon::Information:
        style |= MB_ICONINFORMATION;
        break;
    }
    // Without an owner the box is centred on the screen; task-modal, it still keeps the program's
    // windows from input while it is shown.
    HWND owner = owned ? GetActiveWindow() : nullptr;
    if (!owned)
        style |= MB_TASKMODAL;
    const std::wstring message = AnsiToWide(text);
    const std::wstring title = AnsiToWide(caption);

    // The system's box shows its text in the system's message font, which under Wine outside a
    // Japanese locale has no Japanese glyphs: a square for each character. Where the font lacks a
    // glyph the box gets the window's font, which Wine finds on the host by its character set. (On
    // Windows the message font borrows the glyphs from linked fonts, which the font does not count
    // as its own: a system in another language shows the box in the window's font too.)
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = nullptr;
    HHOOK hook = nullptr;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
        !HasGlyphs(metrics.lfMessageFont, message)) {
        LOGFONTW windowFont = metrics.lfMessageFont;
        windowFont.lfCharSet = SHIFTJIS_CHARSET;
        lstrcpynW(windowFont.lfFaceName, WindowFace, LF_FACESIZE);
        font = CreateFontIndirectW(&windowFont);
        if (font)
            hook = SetWindowsHookExW(WH_CBT, OnWindowMade, nullptr, GetCurrentThreadId());
    }
    HFONT outerFont = pendingFont;
    HHOOK outerHook = boxHook;
    pendingFont = hook ? font : nullptr;
    boxHook = hook;
    MessageBoxW(owner, message.c_str(), title.c_str(), style);
    if (hook)
        UnhookWindowsHookEx(hook);
    if (font)
        DeleteObject(font);
    pendingFont = outerFont;
    boxHook = outerHook;
}
