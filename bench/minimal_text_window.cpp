// A second yardstick: the minimal window with one line of Japanese text, so that it loads a Japanese
// font as the updater must.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QString::fromUtf8(u8"『Quenvale』をお買い求めいただき、まことにありがとうございます。"));
    window.setWindowTitle(QStringLiteral("minimal text"));
    window.resize(602, 253);
    window.show();
    return app.exec();
}
