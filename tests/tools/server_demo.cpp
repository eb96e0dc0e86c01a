// The demo databases on the tests' T-SQL server (the one CTest's fixture
// started, named by EXCISE_TSQL_SERVER_DIR), for the scripted tests that
// run a program against it, and reads of them in the form of the sqlite3
// shell's output, so that one set of expected rows serves both:
//
//   server_demo create DATABASE [AS]   the host schema and DATABASE's demo rows, as AS
//   server_demo drop NAME...           drops the databases
//   server_demo query DATABASE SQL     the rows, values joined by '|', NULL as NULL,
//                                      a date-time as yyyy-mm-dd hh:mm:ss, a bit as 0 or 1
//   server_demo dump DATABASE          every row of every table, table by table, sorted
//   server_demo rehearse DATABASE GROUP
//                                      Save's dry run for GROUP (the Save's own statements under
//                                      its lock, rolled back): another workstation's Save that
//                                      leaves nothing; exit code 0 only when it went through
//
// Everything goes through the program's own connection (its ODBC client, unixODBC,
// FreeTDS). Exit code 1 and a message on stderr when anything fails.
#include "core/ProgramError.h"
#include "excise/SaveRehearsal.h"
#include "hostschema/HostDatabase.h"
#include "support/HostFixture.h"
#include "support/TsqlServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

namespace {

QString shellValue(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

int usage()
{
    std::fputs("usage: server_demo create DATABASE [AS] | drop NAME... | query DATABASE SQL | dump DATABASE | "
               "rehearse DATABASE GROUP\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString& mode = args.first();
    QTextStream out(stdout);
    try {
        const TsqlServer server;
        if (mode == QLatin1String("create") && (args.size() == 2 || args.size() == 3)) {
            server.createDatabase(args.value(2, args[1]), HostDb::demoScripts(args[1]));
        } else if (mode == QLatin1String("drop") && args.size() >= 2) {
            for (const QString& name : args.mid(1))
                server.dropDatabase(name);
        } else if (mode == QLatin1String("query") && args.size() == 3) {
            for (const auto& row : server.connection(args[1]).query(args[2]).rows) {
                QStringList values;
                for (const QVariant& v : row)
                    values << shellValue(v);
                out << values.join(QLatin1Char('|')) << '\n';
            }
        } else if (mode == QLatin1String("dump") && args.size() == 2) {
            for (const QString& line : server.dump(args[1]))
                out << line << '\n';
        } else if (mode == QLatin1String("rehearse") && args.size() == 3) {
            const SaveRehearsal run = rehearseSave(server.connection(args[1]), args[2]);
            if (run.outcome != SaveRehearsal::Outcome::Writes) {
                std::fprintf(stderr, "server_demo: the dry run did not go through: %s %s\n", qPrintable(run.error),
                             qPrintable(run.why));
                return 1;
            }
            out << "went through, " << run.statements.size() << " statements, rolled back\n";
        } else {
            return usage();
        }
    } catch (const ProgramError& e) {
        std::fprintf(stderr, "server_demo: %s\n", qPrintable(e.description()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
