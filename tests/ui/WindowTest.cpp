// The updater window as its form resource builds it, its place on the screen, and the banner.

#include "BannerCheck.h"
#include "UiTestSupport.h"

#include "Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Creates Form1 the way the program does (OnCreate included) and frees it at the end.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->CreateForm(Form1);
        window = UpdaterWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { delete Form1; }

    TempPrefix prefix{GameDirValue};
    QWidget* window = nullptr;
};

QWidget* Child(QWidget* window, const char* name)
{
    return window->findChild<QWidget*>(name);
}

} // namespace

TEST_F(WindowTest, LayoutComesFromTheFormResource)
{
    EXPECT_EQ(window->windowTitle(), "アップデーター");
    EXPECT_EQ(window->size(), QSize(602, 253));
    EXPECT_EQ(Form1->ClientWidth, 602);
    EXPECT_EQ(Form1->ClientHeight, 253);

    struct Expected {
        const char* name;
        QRect geometry;
        QString caption;
    };
    for (const Expected& control : {
             Expected{"Image1", QRect(8, 8, 593, 193), ""},
             Expected{"Button1", QRect(8, 216, 113, 33), "アップデート開始"},
             Expected{"Button3", QRect(496, 216, 83, 33), "終了"},
         }) {
        SCOPED_TRACE(control.name);
        QWidget* widget = Child(window, control.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.geometry);
        EXPECT_TRUE(widget->isEnabled());
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), control.caption);
            EXPECT_FALSE(button->isDefault());
            // The buttons take the window's font: the stand-in face at 12 pixels.
            QFontInfo font(button->font());
            EXPECT_EQ(font.family(), "IPAPGothic");
            EXPECT_EQ(font.pixelSize(), 12);
        }
    }
    EXPECT_EQ(Form1->Image1->Width, 593);
    EXPECT_EQ(Form1->Button1->Caption(), Utf8ToAnsi("アップデート開始"));

    EXPECT_EQ(window->font().families().value(0), "ＭＳ Ｐゴシック");
    EXPECT_EQ(Child(window, "Button1")->nextInFocusChain(), Child(window, "Button3"));
    EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(WindowTest, CreationCentresTheWindowOnThePrimaryScreen)
{
    // Per screen size (set by the test's offscreen configuration): the outer left and top edges,
    // truncated toward zero, for the 602x253 window whose frame is not known before it is shown.
    struct Case {
        QSize screen;
        QPoint origin;
    };
    QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const Case cases[] = {
        {QSize(1024, 768), QPoint(211, 257)},
        {QSize(601, 250), QPoint(0, -1)},  // (601 - 602) / 2 and (250 - 253) / 2
    };
    const Case* match = nullptr;
    for (const Case& c : cases)
        if (c.screen == screen)
            match = &c;
    ASSERT_NE(match, nullptr) << "no expectation for a screen of " << screen.width() << "x" << screen.height();

    EXPECT_EQ(Form1->Left, match->origin.x());
    EXPECT_EQ(Form1->Top, match->origin.y());
    window->show();
    EXPECT_EQ(window->frameGeometry().topLeft(), match->origin);
}

TEST_F(WindowTest, BannerIsABlueGradientUnderWhiteText)
{
    Form1->PaintNotice();
    QImage banner = Child(window, "Image1")->grab().toImage();
    ASSERT_EQ(banner.size(), QSize(593, 193));

    ExpectNoticeBanner([&](int x, int y) { return static_cast<uint32_t>(banner.pixel(x, y) & 0xFFFFFF); });
}

TEST_F(WindowTest, BannerTextReachesAssistiveTechnology)
{
    // What an AT-SPI reader gets for the banner: the five lines as the name of a static text.
    Form1->PaintNotice();
    QAccessibleInterface* banner = QAccessible::queryAccessibleInterface(Child(window, "Image1"));
    ASSERT_NE(banner, nullptr);
    QStringList lines;
    for (const wchar_t* line : NoticeLines)
        lines << QString::fromWCharArray(line);
    EXPECT_EQ(banner->text(QAccessible::Name).toStdString(), lines.join(QChar('\n')).toStdString());
    EXPECT_EQ(banner->role(), QAccessible::StaticText);
    EXPECT_FALSE(banner->state().focusable);
}

// The band's colour is worked out per row from the image's height: an empty image has no row to work
// it out for, and a division by its height of 0 would end the test. Nor is anything drawn: a painter
// on an image of no pixels makes Qt warn.
TEST_F(WindowTest, BannerOfAnEmptyImageDrawsNoBand)
{
    static std::vector<std::string> warnings;
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        warnings.push_back(text.toStdString());
    });
    Form1->Image1->Height = 0;
    Form1->PaintNotice();
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST_F(WindowTest, ProcessMessagesPaintsTheWaitingRepaints)
{
    window->show();
    Application->ProcessMessages();
    QWidget* start = Child(window, "Button1");
    auto onScreen = [&] {
        return window->screen()->grabWindow(window->winId()).toImage().copy(start->geometry());
    };
    QImage enabled = onScreen();

    Form1->Button1->Enabled = false;
    EXPECT_EQ(onScreen(), enabled);  // nothing repainted yet
    Application->ProcessMessages();
    EXPECT_NE(onScreen(), enabled);
}
