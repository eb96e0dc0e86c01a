// make-demo-databases --server DIR [--config DIR [--server-name NAME]]
//
// Builds fresh embedded demo host databases in DIR (existing demo files
// there are replaced) and, with --config, the demo settings and credentials
// that point the program at them. The credentials name the server by DIR's
// absolute path, or by NAME, which the program then reads relative to the
// folder it runs in (the login caption shows it).
//
// Exit codes: 0 done, 1 building failed, 2 wrong command line.
#include "hostschema/HostDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("make-demo-databases"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the embedded demo host databases of excise-applicable."));
    parser.addHelpOption();
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Directory that holds the demo databases (the server)."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("Configuration directory to write the demo settings into "
                                                         "(the settings go to DIR/excise-applicable)."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption serverNameOption(
        QStringLiteral("server-name"),
        QStringLiteral("Server name written into the demo credentials instead of the server directory's "
                       "absolute path; the program reads it relative to the directory it runs in."),
        QStringLiteral("NAME"));
    parser.addOption(serverOption);
    parser.addOption(configOption);
    parser.addOption(serverNameOption);

    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!parser.parse(QCoreApplication::arguments())) {
        err << "make-demo-databases: " << parser.errorText() << "\n\n" << parser.helpText();
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "make-demo-databases: unexpected argument " << parser.positionalArguments().first() << "\n\n"
            << parser.helpText();
        return 2;
    }
    if (!parser.isSet(serverOption) || parser.value(serverOption).isEmpty()) {
        err << "make-demo-databases: --server DIR is required\n\n" << parser.helpText();
        return 2;
    }
    if (parser.isSet(configOption) && parser.value(configOption).isEmpty()) {
        err << "make-demo-databases: --config needs a directory\n\n" << parser.helpText();
        return 2;
    }
    if (parser.isSet(serverNameOption) && (!parser.isSet(configOption) || parser.value(serverNameOption).isEmpty())) {
        err << "make-demo-databases: --server-name needs a name, and --config\n\n" << parser.helpText();
        return 2;
    }

    const QString serverDir = QDir(parser.value(serverOption)).absolutePath();
    try {
        HostDb::createDemoDatabases(serverDir);
        out << "Demo databases in " << QDir::toNativeSeparators(serverDir) << ": "
            << HostDb::demoDatabases().join(QStringLiteral(", ")) << "\n";
        if (parser.isSet(configOption)) {
            const QString configDir = QDir(parser.value(configOption)).absolutePath();
            HostDb::writeDemoSettings(configDir, serverDir, parser.value(serverNameOption));
            out << "Demo settings in "
                << QDir::toNativeSeparators(QDir(configDir).filePath(QStringLiteral("excise-applicable"))) << "\n";
        }
    } catch (const std::exception& e) {
        err << "make-demo-databases: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    return 0;
}
