#pragma once
// Shared by the window tests: a private Wine prefix for each test, and an operator that answers the
// modal boxes and works the window the way a user would.

#include "TestPrefix.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QPushButton;
class QWidget;

// A test prefix whose registry holds the given line in the game's section ("" for none), with its
// drive C:, an empty game folder and a runtime folder of its own.
class TempPrefix {
public:
    explicit TempPrefix(const std::string& gameDirLine);

    TestPrefix Prefix;
    std::string GameFolder;  // C:\Games\Quenvale on the host
};

inline const char* const GameDirValue = R"("GameDir"="C:\\Games\\Quenvale\\")";

// A publisher's updater: tests/data/updater_with_version.exe, a 64-bit program with the resources and
// version strings of one (CompanyName Brenvik, ProductName Quenvale) whose SCR2 is the packed
// VersionedUpdaterData. Made with mingw-w64 from a C function `start` and a resource script:
// x86_64-w64-mingw32-gcc -Os -nostdlib -e start -Wl,--dynamicbase, then strip --strip-all.
// tests/data/updater_template.exe has the resources but no version resource.
inline const std::string VersionedUpdater = QX_SOURCE_DIR "/tests/data/updater_with_version.exe";
inline const std::string VersionedUpdaterData = "made by a small updater\n";

// What a modal box showed, and the state of the main window under it.
struct SeenBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    bool WindowVisible = false;
    bool StartEnabled = false;
    bool QuitEnabled = false;
};

// Polls the screen while the code under test runs: every modal box is recorded and answered with
// its first button; each step runs once the window is up with no box over it and at least
// AfterBoxes boxes have been seen.
class Operator {
public:
    struct Step {
        size_t AfterBoxes;
        std::function<void(QWidget* window)> Act;
    };

    explicit Operator(std::vector<Step> steps = {});

    std::vector<SeenBox> Boxes;
    bool WindowEverVisible = false;
    // Called while the file dialog is up, which it is to close; the dialog is cancelled unless told.
    std::function<void(QFileDialog* dialog)> AnswerFileDialog;
    int FileDialogs = 0;

private:
    void Tick();

    std::vector<Step> steps_;
    QTimer timer_;
};

// The updater's window if it exists, and its buttons by name.
QWidget* UpdaterWindow();
QPushButton* ButtonOf(QWidget* window, const char* name);

// Clicks a button from the event loop, so that whatever the click opens is answered by the
// operator's next tick.
void ClickLater(QPushButton* button);
