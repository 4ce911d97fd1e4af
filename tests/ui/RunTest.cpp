// Whole runs of the updater through WinMain, with the boxes answered and the window worked by the
// operator: each state a user can meet, from the not-installed refusal to the failed installation.

#include "UiTestSupport.h"

#include "Forms.h"
#include "Resources.h"
#include "SingleInstance.h"
#include "WinMain.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The caption of the exception report: this test program's file name, "updater_Window.tests", up
// to its first "." with the letters after the first in lower case.
const QString ReportCaption = "Updater_window";
const QString NotInstalledText = "ゲーム本体が正常にインストールされていません。";

const std::string PayloadData = ReadFile(QX_SOURCE_DIR "/resources/qx_scr2.mbl");

int RunUpdater()
{
    return WinMain(HInstance, nullptr, nullptr, 0);
}

Operator::Step Click(const char* button, size_t afterBoxes = 0)
{
    return {afterBoxes, [button](QWidget* window) { ClickLater(ButtonOf(window, button)); }};
}

void ExpectNotInstalledBox(const SeenBox& box)
{
    EXPECT_EQ(box.Title, "中止");
    EXPECT_EQ(box.Text, NotInstalledText);
    EXPECT_EQ(box.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.Buttons, QStringList{"OK"});
    EXPECT_FALSE(box.WindowVisible);
}

} // namespace

TEST(UpdaterRun, WithoutGameDirOnlyTheNotInstalledBoxShows)
{
    TempPrefix prefix("");
    Operator user;

    EXPECT_EQ(RunUpdater(), 0);

    ASSERT_EQ(user.Boxes.size(), 1u);
    ExpectNotInstalledBox(user.Boxes[0]);
    EXPECT_FALSE(user.WindowEverVisible);
    EXPECT_TRUE(std::filesystem::is_empty(prefix.GameFolder));
}

TEST(UpdaterRun, RegistryErrorIsReportedThenTheRunStopsAsNotInstalled)
{
    TempPrefix prefix(R"("GameDir"=dword:00000005)");
    Operator user;

    EXPECT_EQ(RunUpdater(), 0);

    ASSERT_EQ(user.Boxes.size(), 2u);
    EXPECT_EQ(user.Boxes[0].Title, ReportCaption);
    EXPECT_EQ(user.Boxes[0].Text, "'GameDir' のデータ型が不正です.");
    EXPECT_EQ(user.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(user.Boxes[0].Buttons, QStringList{"OK"});
    ExpectNotInstalledBox(user.Boxes[1]);
    EXPECT_FALSE(user.WindowEverVisible);
}

TEST(UpdaterRun, StartButtonInstallsThenConfirmsAndEnds)
{
    TempPrefix prefix(GameDirValue);
    std::string target = prefix.GameFolder + "/qx_scr2.mbl";
    std::ofstream(target) << std::string(200000, 'x');  // longer than the new content
    Operator user({Click("Button1")});

    EXPECT_EQ(RunUpdater(), 0);

    ASSERT_EQ(user.Boxes.size(), 1u);
    const SeenBox& done = user.Boxes[0];
    EXPECT_EQ(done.Title, "情報");
    EXPECT_EQ(done.Text, "アップデート完了しました");
    EXPECT_EQ(done.Icon, QMessageBox::Information);
    EXPECT_EQ(done.Buttons, QStringList{"OK"});
    EXPECT_TRUE(done.WindowVisible);
    EXPECT_FALSE(done.StartEnabled);
    EXPECT_FALSE(done.QuitEnabled);
    EXPECT_TRUE(ReadFile(target) == PayloadData);
}

TEST(UpdaterRun, QuitButtonAndCloseBoxEndTheRunWithoutInstalling)
{
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "quit button");
        TempPrefix prefix(GameDirValue);
        std::string target = prefix.GameFolder + "/qx_scr2.mbl";
        std::ofstream(target) << "old";
        Operator user({closeBox ? Operator::Step{0, [](QWidget* window) { window->close(); }}
                                : Click("Button3")});

        EXPECT_EQ(RunUpdater(), 0);

        EXPECT_TRUE(user.WindowEverVisible);
        EXPECT_TRUE(user.Boxes.empty());
        EXPECT_EQ(ReadFile(target), "old");
    }
}

TEST(UpdaterRun, FailedInstallationIsReportedAndLeavesTheButtonsDisabled)
{
    // The game folder named in the registry does not exist.
    TempPrefix prefix(R"("GameDir"="C:\\Missing\\")");
    bool startEnabledAfter = true;
    bool quitEnabledAfter = true;
    Operator user({
        Click("Button1"),
        {1, [&](QWidget* window) {
             startEnabledAfter = ButtonOf(window, "Button1")->isEnabled();
             quitEnabledAfter = ButtonOf(window, "Button3")->isEnabled();
             window->close();
         }},
    });

    EXPECT_EQ(RunUpdater(), 0);

    ASSERT_EQ(user.Boxes.size(), 1u);
    const SeenBox& report = user.Boxes[0];
    EXPECT_EQ(report.Title, ReportCaption);
    EXPECT_TRUE(report.Text.startsWith("ファイル \"")) << report.Text.toStdString();
    // The message ends in "。", whose trail byte sorts after ".", so the report appends one.
    EXPECT_TRUE(report.Text.endsWith("を作成できません。指定されたパスが見つかりません。."))
        << report.Text.toStdString();
    EXPECT_EQ(report.Icon, QMessageBox::Critical);
    EXPECT_TRUE(report.WindowVisible);
    EXPECT_FALSE(report.StartEnabled);
    EXPECT_FALSE(startEnabledAfter);
    EXPECT_FALSE(quitEnabledAfter);
}

TEST(UpdaterRun, SecondCopyIsRefusedWhileTheMutexIsHeld)
{
    TempPrefix prefix(GameDirValue);
    TNamedMutex firstCopy("WQV_SETUP", ProgramName);
    ASSERT_TRUE(firstCopy.Owned());
    Operator user;

    EXPECT_EQ(RunUpdater(), 1);

    EXPECT_TRUE(user.Boxes.empty());
    EXPECT_FALSE(user.WindowEverVisible);
    EXPECT_TRUE(std::filesystem::is_empty(prefix.GameFolder));
}

namespace {

// Runs the updater as `qxupdate arguments...`; the arguments are forgotten when it ends.
int RunUpdaterWith(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "qxupdate");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    SetProcessArguments(static_cast<int>(arguments.size()), argv.data());
    const int status = RunUpdater();
    SetProcessArguments(0, nullptr);
    return status;
}

} // namespace

TEST(UpdaterRun, NamedUpdaterIsInstalledInPlaceOfTheLinkedPayload)
{
    for (const char* separator : {"", "--"}) {
        SCOPED_TRACE(*separator ? "after --" : "alone");
        TempPrefix prefix(GameDirValue);
        const std::string target = prefix.GameFolder + "/qx_scr2.mbl";
        std::ofstream(target) << "old";
        Operator user({Click("Button1")});

        std::vector<std::string> arguments{VersionedUpdater};
        if (*separator)
            arguments.insert(arguments.begin(), separator);
        EXPECT_EQ(RunUpdaterWith(arguments), 0);

        ASSERT_EQ(user.Boxes.size(), 1u);
        EXPECT_EQ(user.Boxes[0].Text, "アップデート完了しました");
        EXPECT_EQ(ReadFile(target), VersionedUpdaterData);
    }
    // Without the file, the linked payload again.
    TempPrefix prefix(GameDirValue);
    Operator user({Click("Button1")});
    EXPECT_EQ(RunUpdaterWith({}), 0);
    EXPECT_TRUE(ReadFile(prefix.GameFolder + "/qx_scr2.mbl") == PayloadData);
}

TEST(UpdaterRun, NamedFileThatIsNoUpdaterOfTheGameIsRefusedBeforeTheWindow)
{
    TempPrefix prefix(GameDirValue);
    const std::string folder = prefix.GameFolder + "/..";
    const std::string text = prefix.GameFolder + "/../readme.txt";
    std::ofstream(text) << "MZ, but no program\n";
    const std::string missing = prefix.GameFolder + "/../qxupdate.exe";
    const std::string notOurs = QX_SOURCE_DIR "/tests/data/updater_template.exe";
    const struct {
        std::string path;
        QString text;
    } rows[] = {
        {missing, QString::fromStdString(missing) + " が見つかりません。"},
        {folder, QString::fromStdString(folder) + " はこのゲームのアップデーターではありません。"},
        {text, QString::fromStdString(text) + " はこのゲームのアップデーターではありません。"},
        {notOurs, QString::fromStdString(notOurs) + " はこのゲームのアップデーターではありません。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Operator user;

        EXPECT_EQ(RunUpdaterWith({row.path}), 0);

        ASSERT_EQ(user.Boxes.size(), 1u);
        EXPECT_EQ(user.Boxes[0].Title, "中止");
        EXPECT_EQ(user.Boxes[0].Text, row.text);
        EXPECT_EQ(user.Boxes[0].Icon, QMessageBox::NoIcon);
        EXPECT_EQ(user.Boxes[0].Buttons, QStringList{"OK"});
        EXPECT_FALSE(user.WindowEverVisible);
        EXPECT_TRUE(std::filesystem::is_empty(prefix.GameFolder));
    }
}
