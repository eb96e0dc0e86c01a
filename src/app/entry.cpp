// The executable's entry point: starts the user interface, checks the
// settings, runs Main, then the event loop until no window of the program is
// left.
#include "app/Main.h"
#include "core/ProcessProtection.h"
#include "core/ProgramTitle.h"
#include "core/Settings.h"
#include "hostaccess/modBase.h"
#include "ui/UnhandledError.h"

#include <QApplication>

int main(int, char* argv[])
{
    // Before the password is ever read: no core file, no reading of this
    // process's memory by others.
    ProcessProtection::protectProcessMemory();
    // The program takes no command-line options, Qt's own included.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(kProgramTitle);
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(EXCISE_VERSION_MAJOR).arg(EXCISE_VERSION_MINOR).arg(EXCISE_VERSION_REVISION));
    runHandler([] {
        // Every setting is checked before any window opens: a fault is
        // shown with the file and the setting it names, and the program ends.
        Settings::checkAll();
        Main();
    });
    const int exitCode = QApplication::exec();
    // The session outlives the windows but not the application: its
    // connection and credential component are released while Qt's database
    // drivers are still loaded.
    session().SharedConnection.reset();
    session().CredentialComponent.reset();
    return exitCode;
}
