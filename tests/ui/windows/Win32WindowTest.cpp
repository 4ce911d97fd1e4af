// The updater window as the Windows backend builds it: its frame and client size, its place on the
// screen, the controls, their font and tab order, the banner read back from the image's bitmap, and its
// text as assistive technology reads it. Texts are compared as UTF-16, as the window system holds them.

#include "BannerCheck.h"
#include "NativeControls.h"
#include "Unit1.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class Win32Environment : public testing::Environment {
public:
    void SetUp() override { Application->Initialize(); }
};

testing::Environment* const win32Environment = testing::AddGlobalTestEnvironment(new Win32Environment);

// Creates Form1 the way the program does (OnCreate included) and frees it at the end.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->CreateForm(Form1);
        window = WindowOf(Form1);
    }
    void TearDown() override { delete Form1; }

    static HWND WindowOf(const TControl* control) { return control->Native().window; }

    HWND window = nullptr;
};

std::wstring TextOf(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT ScreenBounds(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return bounds;
}

// A child's bounds in its parent's client area.
RECT ChildBounds(HWND child)
{
    RECT bounds = ScreenBounds(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

} // namespace

TEST_F(WindowTest, FrameAndClientSizeComeFromTheFormResource)
{
    EXPECT_EQ(TextOf(window), L"アップデーター");

    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 602);
    EXPECT_EQ(client.bottom, 253);
    EXPECT_EQ(Form1->ClientWidth, 602);
    EXPECT_EQ(Form1->ClientHeight, 253);

    // The class defaults: sizeable border, title bar, system menu, minimise and maximise boxes.
    LONG style = GetWindowLongW(window, GWL_STYLE);
    for (LONG part : {WS_CAPTION, WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
        EXPECT_EQ(style & part, part) << std::hex << part;
    RECT outer = client;
    AdjustWindowRectEx(&outer, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
    RECT bounds = ScreenBounds(window);
    EXPECT_EQ(bounds.right - bounds.left, outer.right - outer.left);
    EXPECT_EQ(bounds.bottom - bounds.top, outer.bottom - outer.top);
    EXPECT_EQ(Form1->Width, bounds.right - bounds.left);
    EXPECT_EQ(Form1->Height, bounds.bottom - bounds.top);

    // The application's icon, MAINICON, from the window class.
    auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, 32);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
}

TEST_F(WindowTest, ControlsTakeTheLayoutTheFontAndTheTabOrder)
{
    struct Expected {
        const char* name;
        const TControl* control;
        RECT bounds;
        const wchar_t* caption;
    };
    for (const Expected& expected : {
             Expected{"Image1", Form1->Image1, {8, 8, 601, 201}, L""},
             Expected{"Button1", Form1->Button1, {8, 216, 121, 249}, L"アップデート開始"},
             Expected{"Button3", Form1->Button3, {496, 216, 579, 249}, L"終了"},
         }) {
        HWND control = WindowOf(expected.control);
        SCOPED_TRACE(expected.name);
        RECT bounds = ChildBounds(control);
        EXPECT_EQ(bounds.left, expected.bounds.left);
        EXPECT_EQ(bounds.top, expected.bounds.top);
        EXPECT_EQ(bounds.right, expected.bounds.right);
        EXPECT_EQ(bounds.bottom, expected.bounds.bottom);
        EXPECT_EQ(TextOf(control), expected.caption);
        EXPECT_TRUE(IsWindowEnabled(control));
    }
    EXPECT_EQ(Form1->Image1->Left, 8);
    EXPECT_EQ(Form1->Button3->Width, 83);

    for (const TButton* button : {Form1->Button1, Form1->Button3}) {
        HWND control = WindowOf(button);
        // A plain push button: neither the default nor the cancel button.
        EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
        // The window's font.
        LOGFONTW font{};
        auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(handle, nullptr);
        GetObjectW(handle, sizeof font, &font);
        EXPECT_STREQ(font.lfFaceName, L"ＭＳ Ｐゴシック");
        EXPECT_EQ(font.lfHeight, -12);
        EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
    }

    EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), WindowOf(Form1->Button1));
    EXPECT_EQ(GetNextDlgTabItem(window, WindowOf(Form1->Button1), FALSE), WindowOf(Form1->Button3));
}

TEST_F(WindowTest, CreationCentresTheOuterWindowOnThePrimaryScreen)
{
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(Screen->Width, screenWidth);
    EXPECT_EQ(Screen->Height, screenHeight);

    RECT bounds = ScreenBounds(window);
    EXPECT_EQ(bounds.left, (screenWidth - (bounds.right - bounds.left)) / 2);
    EXPECT_EQ(bounds.top, (screenHeight - (bounds.bottom - bounds.top)) / 2);
    EXPECT_EQ(Form1->Left, bounds.left);
    EXPECT_EQ(Form1->Top, bounds.top);

    // Showing keeps the place.
    ShowWindow(window, SW_SHOWNORMAL);
    RECT shown = ScreenBounds(window);
    EXPECT_EQ(shown.left, bounds.left);
    EXPECT_EQ(shown.top, bounds.top);
}

TEST_F(WindowTest, BannerIsABlueGradientUnderWhiteText)
{
    Form1->PaintNotice();
    const TNativeCanvas& picture = Form1->Image1->Canvas->Native();
    ASSERT_EQ(picture.width, 593);
    ASSERT_EQ(picture.height, 193);
    GdiFlush();
    ExpectNoticeBanner([&](int x, int y) { return picture.pixels[y * picture.width + x] & 0x00FFFFFF; });
}

TEST_F(WindowTest, BannerTextIsTheImageWindowsTextForAssistiveTechnology)
{
    Form1->PaintNotice();
    std::wstring notice;
    for (const wchar_t* line : NoticeLines)
        notice += (notice.empty() ? L"" : L"\r\n") + std::wstring(line);

    // A static text control of the system, which the system's accessibility proxies know by its class
    // and read by its window text; it takes no part in the tab order.
    HWND image = WindowOf(Form1->Image1);
    wchar_t className[64] = {};
    RealGetWindowClassW(image, className, 64);
    EXPECT_STREQ(className, L"Static");
    EXPECT_EQ(TextOf(image), notice);
    EXPECT_EQ(GetWindowLongW(image, GWL_STYLE) & WS_TABSTOP, 0);

    // As a screen reader gets it from the proxy: the name of the image's client object.
    IAccessible* accessible = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(image, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&accessible)),
              S_OK);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
    EXPECT_EQ(std::wstring(name ? name : L""), notice);
    SysFreeString(name);
    accessible->Release();
}

TEST_F(WindowTest, BannerOfAnEmptyImageDrawsNoBand)
{
    Form1->Image1->Height = 0;
    Form1->PaintNotice();  // no band, and no division by the height: a division by 0 would end the test
    EXPECT_EQ(Form1->Image1->Canvas->Native().bitmap, nullptr);
}
