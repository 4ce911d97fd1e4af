// The yardstick for the updater's start-up: a Qt Widgets program that opens one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(602, 253);
    window.show();
    return app.exec();
}
