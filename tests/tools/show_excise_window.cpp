// show_excise_window: opens the Excise Applicable window on a fresh demo
// database, in edit mode with the first group chosen and the box ticked,
// and keeps it open until it is closed. For pictures of the window (the
// README's docs/excise-window.png); not a test.
//
//   build/tests/tools/show_excise_window
//
// Message boxes are answered without being shown (Save is answered No) and
// an end of the program ends this tool.
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "ui/MessageBox.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "show_excise_window: no temporary directory\n");
        return 1;
    }
    const QString server = dir.filePath(QStringLiteral("server"));
    const QString config = dir.filePath(QStringLiteral("config"));
    try {
        HostDb::createDemoDatabases(server);
        HostDb::writeDemoSettings(config, server);
    } catch (const HostDb::Error& e) {
        std::fprintf(stderr, "show_excise_window: %s\n", e.what());
        return 1;
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    MessageBox::setTestMode(true);

    frmExciseApplicable* window = nullptr;
    runHandler([&] {
        session().AppTitle = QStringLiteral("Brenmoor");
        session().DatabaseName = HostDb::kDemoFirm1Database;
        OpenConnection();
        window = new frmExciseApplicable();
        window->showModeless();
    });
    if (!window)
        return 1;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "show_excise_window: the window did not become active\n");
    // New, Enter to the check box, Space to tick it, Enter to Save.
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("cmdNew")), Qt::LeftButton);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(window->focusWidget(), key);

    const int exitCode = QApplication::exec();
    session().SharedConnection.reset();
    return exitCode;
}
