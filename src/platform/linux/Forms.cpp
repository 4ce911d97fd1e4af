#include "Forms.h"

#include "Boxes.h"
#include "PrefixChoice.h"
#include "ProgramPath.h"
#include "QtBridge.h"
#include "Resources.h"
#include "UpdaterFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The window's face, which Debian does not have; IPA P Gothic has the same proportional design.
const char* const WindowFace = "ＭＳ Ｐゴシック";
const char* const WindowFaceStandIn = "IPAPGothic";

// QApplication takes the process's arguments, and its own options from them (-display, -platform).
int processArgc = 0;
char** processArgv = nullptr;

// The exit code of a start without a display, or with a command line that names more than one file:
// neither 0 (a run) nor 1 (another copy runs).
constexpr int ExitNotStarted = 2;

// Qt's messages while it connects to the display. Without a display it gives warnings, then a fatal
// message after which it aborts; we end with one line that says what is missing instead.
void DisplayConnectionMessages(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type != QtFatalMsg)
        return;
    const char* display = std::getenv("DISPLAY");
    const std::string why = display && *display ? "DISPLAY is " + std::string(display) : "DISPLAY is not set";
    std::fprintf(stderr, "%s: cannot show the window: no display could be opened (%s)\n",
                 program_invocation_short_name, why.c_str());
    std::_Exit(ExitNotStarted);
}

// Hands the close box, and Close, over to the form.
class FormWidget : public QWidget {
public:
    explicit FormWidget(std::function<void()> closing) : closing_(std::move(closing)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        closing_();
    }

private:
    std::function<void()> closing_;
};

} // namespace

void SetProcessArguments(int argc, char** argv)
{
    processArgc = argc;
    processArgv = argv;
}

// ---- TForm

TForm::TForm()
    : TControl(std::make_unique<TNativeControl>(TNativeControl{new FormWidget([this] { Closed(); })})),
      ClientWidth([this] { return Native().widget->width(); },
                  [this](const int& value) { Native().widget->resize(value, Native().widget->height()); }),
      ClientHeight([this] { return Native().widget->height(); },
                   [this](const int& value) { Native().widget->resize(Native().widget->width(), value); }),
      Caption([this] { return ToAnsi(Native().widget->windowTitle()); },
              [this](const AnsiString& value) { Native().widget->setWindowTitle(ToQString(value)); })
{
}

void TForm::MakeVisible()
{
    // Qt gives the first control in the tab order the focus when the window first shows.
    Native().widget->show();
}

void TForm::Close()
{
    Native().widget->close();
}

void TForm::SetColor(TColor color)
{
    QWidget* widget = Native().widget;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget->setPalette(palette);
}

void TForm::SetFontColor(TColor color)
{
    // Only the enabled colours: disabled controls keep the desktop's grey.
    QWidget* widget = Native().widget;
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, ToQColor(color));
        palette.setColor(group, QPalette::ButtonText, ToQColor(color));
    }
    widget->setPalette(palette);
}

void TForm::SetFontHeight(int height)
{
    // Qt's pixel size is the character height without the internal leading, as a negative height is.
    QWidget* widget = Native().widget;
    QFont font = widget->font();
    font.setPixelSize(height < 0 ? -height : height);
    widget->setFont(font);
}

void TForm::SetFontName(const AnsiString& face)
{
    QWidget* widget = Native().widget;
    QFont font = widget->font();
    font.setFamilies({ToQString(face)});
    widget->setFont(font);
}

void TForm::SetTabOrder(const std::vector<TControl*>& controls)
{
    for (size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1]->Native().widget, controls[i]->Native().widget);
}

void TForm::Named(TControl& control)
{
    control.Native().widget->setObjectName(ToQString(control.Name));
}

namespace {

// A box with one OK button. Application modal either way, and centred on the screen while no window
// of the program is active.
void ExecBox(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(icon);
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
}

// What Qt left of the command line: nothing, or the publisher's updater, after "--" when its name
// could be taken for an option.
std::optional<std::string> UpdaterArgument()
{
    std::vector<std::string> arguments;
    for (int i = 1; i < processArgc; ++i)
        arguments.emplace_back(processArgv[i]);
    if (!arguments.empty() && arguments.front() == "--")
        arguments.erase(arguments.begin());
    if (arguments.size() > 1) {
        std::fprintf(stderr, "usage: %s [--] [FILE]\n", program_invocation_short_name);
        std::_Exit(ExitNotStarted);
    }
    if (arguments.empty())
        return std::nullopt;
    return arguments.front();
}

// The updater that the player picks: asked for when the program was started without one and carries
// no payload of its own (the packaged build, started from the desktop menu). Nothing when the
// dialog is cancelled or closed.
std::optional<std::string> ChosenUpdater()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QFileDialog dialog(nullptr, QString::fromUtf8("アップデーターを選択"), folder,
                       QString::fromUtf8("アップデーター (*.exe)"));
    // Qt's own dialog looks the same on every desktop, and its texts come from Qt's translation.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

// Takes the payload from the publisher's updater, named on the command line or picked in the dialog;
// false when that is refused, in a box, or the dialog is cancelled, and the run is to end.
bool OpenPublishersUpdater()
{
    CloseUpdaterFile();
    std::optional<std::string> path = UpdaterArgument();
    // Without the publisher's updater, the payload linked into this program, if it carries one.
    if (!path && FindResourceData(HInstance, "SCR2", RT_RCDATA))
        return true;
    if (!path)
        path = ChosenUpdater();
    if (!path)
        return false;
    QString text;
    switch (OpenUpdaterFile(*path)) {
    case TUpdaterFile::Opened:
        return true;
    case TUpdaterFile::Missing:
        text = QString::fromUtf8("%1 が見つかりません。");
        break;
    case TUpdaterFile::NotAnUpdater:
        text = QString::fromUtf8("%1 はこのゲームのアップデーターではありません。");
        break;
    }
    ExecBox(text.arg(QString::fromUtf8(*path)), QString::fromUtf8("中止"), QMessageBox::NoIcon);
    return false;
}

// Qt's own texts (the file dialog's labels and buttons) in Japanese, as the program's other texts are.
// Without the translation (Debian's qt6-translations-l10n) they stay English.
void LoadQtTranslation()
{
    auto* translator = new QTranslator(QApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

} // namespace

// ---- TApplication

std::string TApplication::ProgramFileName()
{
    return ProgramPath().filename().string();
}

// The forms go at the end of Run. The desktop connection is never torn down: by the time static
// objects are destroyed, Qt's own globals are gone, and destroying QApplication then crashes.
TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        // The layout is in pixels at 96 per inch, whatever the display's density.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        // Without the process's arguments (a test that runs the program's entry), Qt gets the
        // program file's name alone.
        static std::string fallbackName = ProgramFileName();
        static int fallbackArgc = 1;
        static char* fallbackArgv[] = {fallbackName.data(), nullptr};
        QtMessageHandler previous = qInstallMessageHandler(DisplayConnectionMessages);
        if (processArgc > 0)
            new QApplication(processArgc, processArgv);
        else
            new QApplication(fallbackArgc, fallbackArgv);
        qInstallMessageHandler(previous);
        LoadQtTranslation();
        // The program's only output is the game's file, but Qt's file dialog keeps its folders and its
        // layout in the user's settings (QtProject.conf): those go under /dev/null, where no file can be.
        QSettings::setPath(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("/dev/null"));
    }
    // The run ends when the main form closes, not when the last window does: a message box shown
    // while the main form is still hidden is the last window, too.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QString::fromUtf8(WindowFace), QString::fromUtf8(WindowFaceStandIn));

    if (std::optional<std::span<const uint8_t>> icon = FindResourceData(HInstance, "MAINICON", RT_GROUP_ICON)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(icon->data(), static_cast<uint>(icon->size()), "ICO"))
            QApplication::setWindowIcon(QIcon(pixmap));
    }
    // The prefix is chosen once the payload is known to be good, and before the window reads the registry.
    Terminated = !OpenPublishersUpdater() || !UseGamePrefix(AskWhichPrefix);
}

void TApplication::HandleEvents()
{
    QApplication::exec();
}

void TApplication::Terminate()
{
    Terminated = true;
    QApplication::quit();
}

void TApplication::ProcessMessages()
{
    QApplication::processEvents();
}

void ShowBox(const AnsiString& text, const AnsiString& caption, TBoxIcon icon, bool /*owned*/)
{
    switch (icon) {
    case TBoxIcon::None:
        ExecBox(ToQString(text), ToQString(caption), QMessageBox::NoIcon);
        break;
    case TBoxIcon::Stop:
        ExecBox(ToQString(text), ToQString(caption), QMessageBox::Critical);
        break;
    case TBoxIcon::Information:
        ExecBox(ToQString(text), ToQString(caption), QMessageBox::Information);
        break;
    }
}


// ---- TScreen

TScreen::TScreen()
    : Width([] { return QGuiApplication::primaryScreen()->geometry().width(); }),
      Height([] { return QGuiApplication::primaryScreen()->geometry().height(); })
{
}
