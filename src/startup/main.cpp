// The executable's entry point: starts the user interface, runs Main, then
// the event loop until no window of the program is left.
#include "UnhandledError.h"
#include "modBase.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(EXCISE_VERSION_MAJOR)
                                            .arg(EXCISE_VERSION_MINOR)
                                            .arg(EXCISE_VERSION_REVISION));
    RunHandler([] { Main(); });
    return QApplication::exec();
}
