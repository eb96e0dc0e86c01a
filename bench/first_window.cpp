// A minimal Qt program that does what the main window does on its way to
// the screen and nothing else: it creates top-level widgets of the kinds
// named on its command line, one after the other ("dialog": Qt::Dialog, as
// the firm and login dialogs are; "window": Qt::Window, as the main window
// is), each with a label, and prints how long the native window's creation
// and the first show took. Built only for Windows; bench/wine_login_step.sh
// runs it under Wine (docs/windows.md, "The step from the login to the main
// window").
//
// Usage: first_window.exe dialog|window...
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QByteArray kind(argv[i]);
        if (kind != "dialog" && kind != "window") {
            std::fprintf(stderr, "usage: first_window dialog|window...\n");
            return 2;
        }
        QWidget widget(nullptr, kind == "dialog" ? Qt::Dialog : Qt::Window);
        widget.setWindowTitle(QStringLiteral("First window"));
        const QLabel label(QStringLiteral("Excise Applicable"), &widget);
        widget.resize(300, 200);
        QElapsedTimer clock;
        clock.start();
        widget.winId();
        const qint64 createdMs = clock.elapsed();
        widget.show();
        QApplication::processEvents();
        std::printf("%s: native window %lld ms, shown %lld ms\n", kind.constData(), static_cast<long long>(createdMs),
                    static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        widget.close();
        QApplication::processEvents();
    }
    return 0;
}
