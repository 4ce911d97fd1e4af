#include "UiTestSupport.h"

#include "Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QWidget>

TempPrefix::TempPrefix(const std::string& gameDirLine)
    : GameFolder(Prefix.MakeGameFolder().string())
{
    Prefix.MakeRuntimeDir();
    WriteFile(Prefix.UserReg(),
              "WINE REGISTRY Version 2\n"
              ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
              "[Software\\\\Brenvik\\\\Quenvale] 1797312753\n#time=1dd8c55ba91d1ee\n@=\"\"\n" +
                  gameDirLine + "\n");
}

Operator::Operator(std::vector<Step> steps) : steps_(std::move(steps))
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
}

void Operator::Tick()
{
    QWidget* window = UpdaterWindow();
    bool visible = window && window->isVisible();
    WindowEverVisible = WindowEverVisible || visible;

    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        ++FileDialogs;
        if (AnswerFileDialog)
            AnswerFileDialog(dialog);
        else
            dialog->reject();
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        SeenBox seen;
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.Buttons << button->text();
        seen.WindowVisible = visible;
        if (window) {
            seen.StartEnabled = ButtonOf(window, "Button1")->isEnabled();
            seen.QuitEnabled = ButtonOf(window, "Button3")->isEnabled();
        }
        Boxes.push_back(seen);
        box->buttons().first()->click();
        return;
    }
    if (visible && !steps_.empty() && Boxes.size() >= steps_.front().AfterBoxes) {
        Step step = std::move(steps_.front());
        steps_.erase(steps_.begin());
        step.Act(window);
    }
}

QWidget* UpdaterWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "Form1")
            return widget;
    return nullptr;
}

QPushButton* ButtonOf(QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(name);
}

void ClickLater(QPushButton* button)
{
    QTimer::singleShot(0, button, &QPushButton::click);
}
