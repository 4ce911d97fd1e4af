#include "Controls.h"

#include "Exceptions.h"
#include "Forms.h"
#include "NativeControls.h"
#include "Resources.h"

namespace {

// The window property that links a window of ours to its control; a property, not the user data,
// which a window of a system class may use for itself.
const wchar_t* const ControlProperty = L"TControl";

// A window's bounds count its frame, in screen pixels; a child's are its place in the parent's
// client area.
RECT Bounds(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

void Move(HWND window, int left, int top)
{
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Resize(HWND window, int width, int height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CreateChild(const wchar_t* windowClass, DWORD style, const TControl& parent)
{
    HWND window = CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                  parent.Native().window, nullptr, HInstance, nullptr);
    if (!window)
        throw Exception("コントロールを作成できません");
    return window;
}

} // namespace

TControl* ControlOf(HWND window)
{
    return static_cast<TControl*>(GetPropW(window, ControlProperty));
}

AnsiString WindowText(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return WideToAnsi(text);
}

void SetText(HWND window, const AnsiString& text)
{
    SetWindowTextW(window, AnsiToWide(text).c_str());
}

void PaintImage(HWND image, HDC dc)
{
    TControl* control = ControlOf(image);
    const TNativeCanvas* picture = control ? control->Native().picture : nullptr;
    if (picture && picture->bitmap)
        BitBlt(dc, 0, 0, picture->width, picture->height, picture->dc, 0, 0, SRCCOPY);
    else  // until it has a picture the image shows the window behind it
        SendMessageW(GetParent(image), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}

TNativeControl::~TNativeControl()
{
    if (background)
        DeleteObject(background);
    if (font)
        DeleteObject(font);
}

TControl::TControl(std::unique_ptr<TNativeControl> native)
    : Left([this] { return static_cast<int>(Bounds(Native().window).left); },
           [this](const int& value) { Move(Native().window, value, Bounds(Native().window).top); }),
      Top([this] { return static_cast<int>(Bounds(Native().window).top); },
          [this](const int& value) { Move(Native().window, Bounds(Native().window).left, value); }),
      Width([this] {
                RECT bounds = Bounds(Native().window);
                return static_cast<int>(bounds.right - bounds.left);
            },
            [this](const int& value) {
                RECT bounds = Bounds(Native().window);
                Resize(Native().window, value, bounds.bottom - bounds.top);
            }),
      Height([this] {
                 RECT bounds = Bounds(Native().window);
                 return static_cast<int>(bounds.bottom - bounds.top);
             },
             [this](const int& value) {
                 RECT bounds = Bounds(Native().window);
                 Resize(Native().window, bounds.right - bounds.left, value);
             }),
      Enabled([this] { return IsWindowEnabled(Native().window) != FALSE; },
              [this](const bool& value) { EnableWindow(Native().window, value); }),
      native_(std::move(native))
{
    SetPropW(native_->window, ControlProperty, this);
}

TControl::~TControl()
{
    // The window no longer leads here while it goes, nor after.
    RemovePropW(native_->window, ControlProperty);
    DestroyWindow(native_->window);
}

TButton::TButton(TControl& parent)
    : TControl(std::make_unique<TNativeControl>(CreateChild(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, parent))),
      Caption([this] { return WindowText(Native().window); },
              [this](const AnsiString& value) { SetText(Native().window, value); })
{
    // The buttons take the window's font.
    if (HFONT font = parent.Native().font)
        SendMessageW(Native().window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The image is a static control of the system, owner-drawn: the form paints the picture into it, and
// its window text, which the system's accessibility proxies read as its name, says what the picture
// shows. Being a static control it takes no focus and has no place in the tab order.
TImage::TImage(TControl& parent)
    : TControl(std::make_unique<TNativeControl>(CreateChild(L"STATIC", SS_OWNERDRAW, parent))),
      Canvas([this] {
          if (!canvas_) {
              RECT client{};
              GetClientRect(Native().window, &client);
              auto surface = MakeBackendPtr<TNativeCanvas>(Native().window, client.right, client.bottom);
              Native().picture = surface.get();
              canvas_ = std::make_unique<TCanvas>(std::move(surface));
              InvalidateRect(Native().window, nullptr, TRUE);
          }
          return canvas_.get();
      }),
      // Windows breaks a control's lines with "\r\n", the class library's line break.
      AccessibleName([this] { return WindowText(Native().window); },
                     [this](const AnsiString& value) { SetText(Native().window, value); })
{
}

TImage::~TImage()
{
    // The canvas goes before the window does.
    Native().picture = nullptr;
}
