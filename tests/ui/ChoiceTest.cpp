// The box in which the player picks the prefix to update, where WINEPREFIX names none and the game is
// in more than one of the launchers' prefixes: its texts and rows, and each way it ends.

#include "UiTestSupport.h"

#include "Resources.h"
#include "WinMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A Wine prefix as wineboot makes it, its user.reg saved by Wine with GameDir C:\Games\Quenvale\.
fs::path MakeGamePrefix(const fs::path& prefix)
{
    fs::create_directories(prefix / "drive_c/Games/Quenvale");
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::copy_file(QX_SOURCE_DIR "/tests/data/wine-user-reg/reg-sz.reg", prefix / "user.reg");
    return prefix / "drive_c/Games/Quenvale";
}

// A home of the test's own where Wine's ~/.wine and a bottle of Bottles both hold the game, with the
// XDG folders at their defaults; WINEPREFIX is unset meanwhile, and the rest is as it was afterwards.
class TwoPrefixHome {
public:
    TwoPrefixHome()
    {
        for (const char* name : HomeVariables)
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        std::string pattern = (fs::temp_directory_path() / "qx-home-XXXXXX").string();
        home_ = fs::canonical(mkdtemp(pattern.data()));
        fs::create_directory(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("WINEPREFIX");
        WineFolder = MakeGamePrefix(home_ / ".wine");
        BottleFolder = MakeGamePrefix(home_ / ".local/share/bottles/bottles/Quenvale");
        WriteFile(home_ / ".local/share/bottles/bottles/Quenvale/bottle.yml",
                  "Name: Quenvale\nPath: Quenvale\nCustom_Path: false\nArch: win64\n");
        Registries = ReadFile(WineFolder / "../../../user.reg") + ReadFile(BottleFolder / "../../../user.reg");
    }
    ~TwoPrefixHome()
    {
        for (const char* name : HomeVariables)
            unsetenv(name);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    TwoPrefixHome(const TwoPrefixHome&) = delete;
    TwoPrefixHome& operator=(const TwoPrefixHome&) = delete;

    std::string RegistriesNow() const
    {
        return ReadFile(WineFolder / "../../../user.reg") + ReadFile(BottleFolder / "../../../user.reg");
    }

    fs::path WineFolder;
    fs::path BottleFolder;
    std::string Registries;  // both user.reg files as they were made

private:
    static constexpr const char* HomeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    std::vector<std::pair<std::string, std::string>> saved_;
    fs::path home_;
};

// What the choice box showed.
struct SeenChoice {
    QString Title;
    QString Text;
    QStringList Rows;
    int Selected = -1;
    QStringList Buttons;
};

// Answers the choice box, once, with act; the box as it was first seen is kept.
class Chooser {
public:
    explicit Chooser(std::function<void(QDialog*)> act) : act_(std::move(act))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }

    std::optional<SeenChoice> Seen;

private:
    void Tick()
    {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || qobject_cast<QMessageBox*>(box) || Seen)
            return;
        SeenChoice seen;
        seen.Title = box->windowTitle();
        seen.Text = box->findChild<QLabel*>()->text();
        auto* rows = box->findChild<QListWidget*>();
        for (int i = 0; i < rows->count(); ++i)
            seen.Rows << rows->item(i)->text();
        seen.Selected = rows->currentRow();
        for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
            seen.Buttons << button->text();
        Seen = seen;
        act_(box);
    }

    std::function<void(QDialog*)> act_;
    QTimer timer_;
};

// A key pressed where the box has its focus: the list of rows.
void Press(QDialog* box, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box->findChild<QListWidget*>(), &press);
}

} // namespace

TEST(PrefixChoice, ListsEachPrefixWithTheFirstSelectedAndCancellingEndsTheRunWithNothingWritten)
{
    const std::function<void(QDialog*)> cancels[] = {
        [](QDialog* box) { Press(box, Qt::Key_Escape); },
        [](QDialog* box) { box->close(); },
        [](QDialog* box) { box->findChild<QDialogButtonBox*>()->buttons().at(1)->click(); },
    };
    for (const auto& cancel : cancels) {
        TwoPrefixHome home;
        Chooser chooser(cancel);
        Operator user;

        EXPECT_EQ(WinMain(HInstance, nullptr, nullptr, 0), 0);

        ASSERT_TRUE(chooser.Seen);
        EXPECT_EQ(chooser.Seen->Title, "インストール先の選択");
        EXPECT_EQ(chooser.Seen->Text, "ゲームが複数の場所に見つかりました。アップデートする場所を選んでください。");
        EXPECT_EQ(chooser.Seen->Rows, (QStringList{"Wine: " + QString::fromStdString(home.WineFolder.string()),
                                                   "Bottles: " + QString::fromStdString(home.BottleFolder.string())}));
        EXPECT_EQ(chooser.Seen->Selected, 0);
        EXPECT_EQ(chooser.Seen->Buttons, (QStringList{"OK", "キャンセル"}));
        EXPECT_TRUE(user.Boxes.empty());
        EXPECT_FALSE(user.WindowEverVisible);
        EXPECT_EQ(home.RegistriesNow(), home.Registries);
        EXPECT_TRUE(fs::is_empty(home.WineFolder) && fs::is_empty(home.BottleFolder));
    }
}

TEST(PrefixChoice, DownAndReturnUpdateTheSecondPrefixOnly)
{
    TwoPrefixHome home;
    Chooser chooser([](QDialog* box) {
        Press(box, Qt::Key_Down);
        Press(box, Qt::Key_Return);
    });
    Operator user({{0, [](QWidget* window) { ClickLater(ButtonOf(window, "Button1")); }}});

    EXPECT_EQ(WinMain(HInstance, nullptr, nullptr, 0), 0);

    ASSERT_TRUE(chooser.Seen);
    ASSERT_EQ(user.Boxes.size(), 1u);
    EXPECT_EQ(user.Boxes[0].Text, "アップデート完了しました");
    EXPECT_EQ(ReadFile(home.BottleFolder / "qx_scr2.mbl"), ReadFile(QX_SOURCE_DIR "/resources/qx_scr2.mbl"));
    EXPECT_TRUE(fs::is_empty(home.WineFolder));
    EXPECT_EQ(home.RegistriesNow(), home.Registries);
}
