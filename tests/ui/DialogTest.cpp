// The updater built without a payload of its own, as it is packaged: started without FILE, it asks
// for the publisher's updater in a file dialog, and the file picked there takes the way of a FILE on
// the command line.

#include "UiTestSupport.h"

#include "Forms.h"
#include "Resources.h"
#include "WinMain.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The desktop connection, made the way the program makes it, but told of the publisher's updater:
// without one it would ask for it before any test is there to answer.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static std::string arguments[] = {"qxupdate", VersionedUpdater};
        static char* argv[] = {arguments[0].data(), arguments[1].data(), nullptr};
        SetProcessArguments(2, argv);
        Application->Initialize();
        SetProcessArguments(0, nullptr);
    }
};

testing::Environment* const qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

// A home folder of the test's own, made the current one through HOME, with or without its download
// folder; XDG_CONFIG_HOME in it names no folders of the user's (no user-dirs.dirs).
class TempHome {
public:
    explicit TempHome(bool downloads)
    {
        std::string pattern = (fs::temp_directory_path() / "qx-home-XXXXXX").string();
        Folder = mkdtemp(pattern.data());
        if (downloads)
            fs::create_directory(Folder / "Downloads");
        setenv("HOME", Folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Folder / ".config").c_str(), 1);
    }
    ~TempHome()
    {
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    fs::path Folder;
};

int RunUpdater()
{
    return WinMain(HInstance, nullptr, nullptr, 0);
}

// What the dialog showed.
struct SeenDialog {
    QString Title;
    QStringList Filters;
    QString Folder;
    bool OwnWidgets = false;
    QFileDialog::FileMode Mode = QFileDialog::AnyFile;
    QStringList Texts;  // of its visible buttons and labels
};

SeenDialog Seen(QFileDialog* dialog)
{
    SeenDialog seen{dialog->windowTitle(), dialog->nameFilters(), dialog->directory().absolutePath(),
                    dialog->testOption(QFileDialog::DontUseNativeDialog), dialog->fileMode(), {}};
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty())
            seen.Texts << button->text();
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            seen.Texts << label->text();
    return seen;
}

QPushButton* DialogButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which)
{
    return dialog->findChild<QDialogButtonBox*>()->button(which);
}

// The path typed as the file's name and the open button pressed. (QFileDialog::selectFile leaves the
// name alone while it has the focus.)
void Pick(QFileDialog* dialog, const std::string& path)
{
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
    DialogButton(dialog, QDialogButtonBox::Open)->click();
}

} // namespace

TEST(UpdaterDialog, AsksFromTheDownloadFolderAndWhenCancelledWritesNothing)
{
    const struct {
        const char* name;
        bool downloads;
        std::function<void(QFileDialog*)> cancel;
    } rows[] = {
        {"cancel button, from the download folder", true,
         [](QFileDialog* dialog) { DialogButton(dialog, QDialogButtonBox::Cancel)->click(); }},
        {"close box, from home without a download folder", false, [](QFileDialog* dialog) { dialog->close(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home(row.downloads);
        TempPrefix prefix(GameDirValue);
        const std::string registry = ReadFile(prefix.Prefix.UserReg());
        SeenDialog seen;
        Operator user;
        user.AnswerFileDialog = [&](QFileDialog* dialog) {
            seen = Seen(dialog);
            row.cancel(dialog);
        };

        EXPECT_EQ(RunUpdater(), 0);

        EXPECT_EQ(user.FileDialogs, 1);
        EXPECT_EQ(seen.Title, "アップデーターを選択");
        EXPECT_EQ(seen.Filters, QStringList{"アップデーター (*.exe)"});
        const fs::path start = row.downloads ? home.Folder / "Downloads" : home.Folder;
        EXPECT_EQ(seen.Folder, QString::fromStdString(start.string()));
        EXPECT_TRUE(seen.OwnWidgets);
        EXPECT_EQ(seen.Mode, QFileDialog::ExistingFile);
        EXPECT_TRUE(user.Boxes.empty());
        EXPECT_FALSE(user.WindowEverVisible);
        EXPECT_TRUE(fs::is_empty(prefix.GameFolder));
        EXPECT_EQ(ReadFile(prefix.Prefix.UserReg()), registry);
        std::vector<std::string> homeFiles;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.Folder))
            homeFiles.push_back(fs::relative(entry.path(), home.Folder).string());
        EXPECT_EQ(homeFiles, row.downloads ? std::vector<std::string>{"Downloads"} : std::vector<std::string>{});
    }
}

TEST(UpdaterDialog, ItsButtonsAndLabelsAreInJapanese)
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ja.qm"))
        GTEST_SKIP() << "Qt's Japanese translation (qt6-translations-l10n) is not installed";
    TempHome home(true);
    TempPrefix prefix(GameDirValue);
    SeenDialog seen;
    Operator user;
    user.AnswerFileDialog = [&](QFileDialog* dialog) {
        seen = Seen(dialog);
        dialog->reject();
    };

    EXPECT_EQ(RunUpdater(), 0);

    ASSERT_FALSE(seen.Texts.isEmpty());
    for (const QString& text : seen.Texts) {
        SCOPED_TRACE(text.toStdString());
        // Each has Japanese in it: an English one is left untranslated ("&Open", "Cancel", "Look in:").
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; }));
    }
}

TEST(UpdaterDialog, ThePickedFileIsInstalledOrRefusedAsOneNamedOnTheCommandLine)
{
    TempHome home(true);
    const std::string notOurs = QX_SOURCE_DIR "/tests/data/updater_template.exe";
    {
        SCOPED_TRACE("the publisher's updater");
        TempPrefix prefix(GameDirValue);
        Operator user({{0, [](QWidget* window) { ClickLater(ButtonOf(window, "Button1")); }}});
        user.AnswerFileDialog = [](QFileDialog* dialog) {
            Pick(dialog, VersionedUpdater);
        };

        EXPECT_EQ(RunUpdater(), 0);

        ASSERT_EQ(user.Boxes.size(), 1u);
        EXPECT_EQ(user.Boxes[0].Text, "アップデート完了しました");
        EXPECT_EQ(ReadFile(prefix.GameFolder + "/qx_scr2.mbl"), VersionedUpdaterData);
    }
    {
        SCOPED_TRACE("another program");
        TempPrefix prefix(GameDirValue);
        Operator user;
        user.AnswerFileDialog = [&](QFileDialog* dialog) {
            Pick(dialog, notOurs);
        };

        EXPECT_EQ(RunUpdater(), 0);

        ASSERT_EQ(user.Boxes.size(), 1u);
        EXPECT_EQ(user.Boxes[0].Title, "中止");
        EXPECT_EQ(user.Boxes[0].Text, QString::fromStdString(notOurs) + " はこのゲームのアップデーターではありません。");
        EXPECT_FALSE(user.WindowEverVisible);
        EXPECT_TRUE(fs::is_empty(prefix.GameFolder));
    }
}
