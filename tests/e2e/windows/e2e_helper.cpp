// Another Windows program beside the updater in the end-to-end test under Wine:
//   e2e_helper keep        stays connected to the desktop, so that Wine's desktop process stays up
//                          between the updater's runs, until the prefix's wineserver ends it
//   e2e_helper hold FILE   opens FILE shared with nobody, prints "held", and keeps it open until
//                          `e2e_helper release` runs
//   e2e_helper text TITLE  prints the texts of the controls of the visible window titled TITLE (the
//                          message of a message box), each line of each on a line of its own, in UTF-8
//   e2e_helper textline TITLE  prints where the box titled TITLE shows its text on the screen, as
//                          ImageMagick's geometry WIDTHxHEIGHT+X+Y
// Exit code 0, or 2 with a line on the standard error.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

void Print(HANDLE to, const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    utf8 += '\n';
    DWORD written = 0;
    WriteFile(to, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

int Fail(const std::wstring& message)
{
    Print(GetStdHandle(STD_ERROR_HANDLE), L"e2e_helper: " + message);
    return 2;
}

// Set by `e2e_helper release`. An event, not the end of a pipe: Wine's background processes started
// meanwhile inherit the test's descriptors and would keep a pipe open.
const wchar_t* const ReleaseEvent = L"e2e_helper release";

int Keep()
{
    // A window of this process, never shown, makes it one of the desktop's users.
    HWND window = CreateWindowExW(0, L"STATIC", L"e2e_helper", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return Fail(L"no window");
    Sleep(INFINITE);
    return 0;
}

int Hold(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Fail(L"cannot open " + path + L", error " + std::to_wstring(GetLastError()));
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, ReleaseEvent);
    if (!release)
        return Fail(L"no event");
    Print(GetStdHandle(STD_OUTPUT_HANDLE), L"held");
    WaitForSingleObject(release, INFINITE);
    CloseHandle(file);
    return 0;
}

int Release()
{
    HANDLE release = OpenEventW(EVENT_MODIFY_STATE, FALSE, ReleaseEvent);
    if (!release || !SetEvent(release))
        return Fail(L"nothing to release");
    return 0;
}

BOOL CALLBACK PrintControlText(HWND control, LPARAM)
{
    wchar_t text[1024];
    std::wstring lines(text, static_cast<size_t>(GetWindowTextW(control, text, 1024)));
    if (lines.empty())
        return TRUE;
    // Windows breaks a control's lines with "\r\n".
    for (size_t at = lines.find(L"\r\n"); at != std::wstring::npos; at = lines.find(L"\r\n", at))
        lines.erase(at, 1);
    Print(GetStdHandle(STD_OUTPUT_HANDLE), lines);
    return TRUE;
}

HWND VisibleWindow(const std::wstring& title)
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, title.c_str())) && !IsWindowVisible(window)) {
    }
    return window;
}

int Text(const std::wstring& title)
{
    HWND window = VisibleWindow(title);
    if (!window)
        return Fail(L"no visible window titled " + title);
    EnumChildWindows(window, PrintControlText, 0);
    return 0;
}

// The box's text is the one static control with a text: the icon beside it is a static control too.
BOOL CALLBACK FindTextControl(HWND control, LPARAM found)
{
    wchar_t name[16];
    if (GetClassNameW(control, name, 16) && lstrcmpiW(name, L"Static") == 0 && GetWindowTextLengthW(control) > 0) {
        *reinterpret_cast<HWND*>(found) = control;
        return FALSE;
    }
    return TRUE;
}

int TextLine(const std::wstring& title)
{
    HWND window = VisibleWindow(title);
    if (!window)
        return Fail(L"no visible window titled " + title);
    HWND text = nullptr;
    EnumChildWindows(window, FindTextControl, reinterpret_cast<LPARAM>(&text));
    RECT place{};
    if (!text || !GetWindowRect(text, &place))
        return Fail(L"no text in the window titled " + title);
    Print(GetStdHandle(STD_OUTPUT_HANDLE), std::to_wstring(place.right - place.left) + L"x" +
                                               std::to_wstring(place.bottom - place.top) + L"+" +
                                               std::to_wstring(place.left) + L"+" + std::to_wstring(place.top));
    return 0;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv, argv + count);
    LocalFree(argv);
    if (count == 2 && args[1] == L"keep")
        return Keep();
    if (count == 3 && args[1] == L"hold")
        return Hold(args[2]);
    if (count == 2 && args[1] == L"release")
        return Release();
    if (count == 3 && args[1] == L"text")
        return Text(args[2]);
    if (count == 3 && args[1] == L"textline")
        return TextLine(args[2]);
    return Fail(L"usage: e2e_helper keep | hold FILE | release | text TITLE | textline TITLE");
}
