#include "Forms.h"

#include "NativeControls.h"
#include "Resources.h"
#include "Win32File.h"

#include <commctrl.h>

#include <cwchar>

namespace {

const wchar_t* const FormClass = L"TForm";
// Sizeable border, title bar, system menu, minimise and maximise boxes.
const DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Tab moves between the controls.
const DWORD FormExStyle = WS_EX_CONTROLPARENT;

// The application's icon, which the window class gives every form.
HICON applicationIcon = nullptr;
HICON applicationSmallIcon = nullptr;

LRESULT HandleFormMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = dynamic_cast<TForm*>(ControlOf(window));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    HBRUSH background = form->Native().background;
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            auto* button = dynamic_cast<TButton*>(ControlOf(reinterpret_cast<HWND>(lParam)));
            if (button && button->OnClick)
                CallHandler(button->OnClick, button);
        }
        return 0;
    case WM_CLOSE:
        form->Close();
        return 0;
    case WM_ERASEBKGND:
        if (background) {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, background);
            return 1;
        }
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType == ODT_STATIC) {
            PaintImage(item->hwndItem, item->hDC);
            return TRUE;
        }
        break;
    }
    case WM_CTLCOLORBTN:
        // The corners of a themed button show the window's colour.
        if (background)
            return reinterpret_cast<LRESULT>(background);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Guarded(window, message, wParam, lParam, HandleFormMessage);
}

// Registered by the first form, with the application's icon when Initialize has loaded it.
void RegisterFormClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = FormProc;
    windowClass.hInstance = HInstance;
    windowClass.hIcon = applicationIcon;
    windowClass.hIconSm = applicationSmallIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = FormClass;
    if (!RegisterClassExW(&windowClass))
        throw Exception("ウィンドウを作成できません");
    registered = true;
}

HWND CreateFormWindow()
{
    RegisterFormClass();
    HWND window = CreateWindowExW(FormExStyle, FormClass, L"", FormStyle, 0, 0, 0, 0, nullptr, nullptr,
                                  HInstance, nullptr);
    if (!window)
        throw Exception("ウィンドウを作成できません");
    return window;
}

void ResizeClient(HWND window, int width, int height)
{
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, FormStyle, FALSE, FormExStyle);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT ClientRect(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

BOOL CALLBACK SetFontOfChild(HWND child, LPARAM font)
{
    SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

// Makes the form's font anew and gives it to the controls, which take the window's font.
void ApplyFont(TNativeControl& form, const LOGFONTW& font)
{
    HFONT made = CreateFontIndirectW(&font);
    if (!made)
        throw Exception("フォントを作成できません");
    EnumChildWindows(form.window, SetFontOfChild, reinterpret_cast<LPARAM>(made));
    if (form.font)
        DeleteObject(form.font);
    form.font = made;
    form.fontSpec = font;
}

// Handles one message taken from the queue: Tab and the arrow keys move between the main form's
// controls.
void Dispatch(MSG& message)
{
    if (Application->MainForm && IsDialogMessageW(Application->MainForm->Native().window, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

} // namespace

LRESULT Guarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                LRESULT (*handle)(HWND, UINT, WPARAM, LPARAM))
{
    LRESULT result = 0;
    try {
        CallHandler([&](TObject*) { result = handle(window, message, wParam, lParam); }, ControlOf(window));
    } catch (...) {
        // Not of the exception family, or thrown by the report itself: it still must not unwind
        // into the system's code that called the window procedure.
        Exception report("予期しないエラーが発生しました");
        Application->ShowException(&report);
    }
    return result;
}

// ---- TForm

TForm::TForm()
    : TControl(std::make_unique<TNativeControl>(CreateFormWindow())),
      ClientWidth([this] { return static_cast<int>(ClientRect(Native().window).right); },
                  [this](const int& value) { ResizeClient(Native().window, value, ClientRect(Native().window).bottom); }),
      ClientHeight([this] { return static_cast<int>(ClientRect(Native().window).bottom); },
                   [this](const int& value) { ResizeClient(Native().window, ClientRect(Native().window).right, value); }),
      Caption([this] { return WindowText(Native().window); },
              [this](const AnsiString& value) { SetText(Native().window, value); })
{
    // Every text of the program is Shift-JIS.
    Native().fontSpec = DefaultFont();
    Native().fontSpec.lfCharSet = SHIFTJIS_CHARSET;
}

void TForm::MakeVisible()
{
    HWND window = Native().window;
    ShowWindow(window, SW_SHOWNORMAL);
    // The first control in the tab order has the focus, as the class library gives it.
    if (HWND first = GetNextDlgTabItem(window, nullptr, FALSE))
        SetFocus(first);
    UpdateWindow(window);
}

void TForm::Close()
{
    ShowWindow(Native().window, SW_HIDE);
    Closed();
}

void TForm::SetColor(TColor color)
{
    TNativeControl& native = Native();
    if (native.background)
        DeleteObject(native.background);
    native.background = CreateSolidBrush(ColorRef(color));
    InvalidateRect(native.window, nullptr, TRUE);
}

void TForm::SetFontColor(TColor)
{
    // The window draws no text of its own, and a BUTTON control draws its caption in the desktop's
    // button-text colour whatever the font says, as the class library's buttons do.
}

void TForm::SetFontHeight(int height)
{
    LOGFONTW font = Native().fontSpec;
    font.lfHeight = height;
    ApplyFont(Native(), font);
}

void TForm::SetFontName(const AnsiString& face)
{
    std::wstring name = AnsiToWide(face);
    if (name.size() >= LF_FACESIZE)
        throw Exception(FormatMessage("書体名 %s は長すぎます", {face}));
    LOGFONTW font = Native().fontSpec;
    std::wcscpy(font.lfFaceName, name.c_str());
    ApplyFont(Native(), font);
}

void TForm::SetTabOrder(const std::vector<TControl*>& controls)
{
    // The dialog keys follow the order of the windows: each control goes right after the one before.
    for (size_t i = 1; i < controls.size(); ++i)
        SetWindowPos(controls[i]->Native().window, controls[i - 1]->Native().window, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm::Named(TControl&)
{
    // Windows have no names; the program reaches its controls through the form's fields.
}

// ---- TApplication

void SetProcessArguments(int, char**)
{
    // The system keeps the command line for the window system itself; there is nothing to hand over.
}

std::string TApplication::ProgramFileName()
{
    const std::wstring path = ProgramPath();
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    return TryWideToUtf8(name).value_or("");
}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    // The manifest asks for the themed controls of Common Controls 6, which load with this library.
    INITCOMMONCONTROLSEX controls{static_cast<DWORD>(sizeof controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    applicationIcon = LoadIconW(HInstance, L"MAINICON");
    applicationSmallIcon = static_cast<HICON>(LoadImageW(HInstance, L"MAINICON", IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    RegisterFormClass();
    // Nothing here ends the run before it begins.
    Terminated = false;
}

void TApplication::HandleEvents()
{
    MSG message;
    while (!Terminated) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0)
            Terminated = true;
        else
            Dispatch(message);
    }
}

void TApplication::Terminate()
{
    Terminated = true;
    PostQuitMessage(0);
}

void TApplication::ProcessMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            Terminated = true;
            return;
        }
        Dispatch(message);
    }
}

// ---- TScreen

TScreen::TScreen()
    : Width([] { return GetSystemMetrics(SM_CXSCREEN); }),
      Height([] { return GetSystemMetrics(SM_CYSCREEN); })
{
}
