#include "platform/ConnectionFactory.h"

#include "platform/ProgramError.h"
#include "platform/QtSqlConnection.h"
#include "platform/SqlError.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

namespace {

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("excise-connection-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// Some ODBC drivers for embedded files take the file name only unquoted.
bool isSqliteOdbcDriver(const QString& driver)
{
    return driver.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive);
}

} // namespace

QString embeddedDatabasePath(const QString& server, const QString& database)
{
    return QDir(server).filePath(database + QStringLiteral(".sqlite"));
}

OdbcBraces odbcBracesOf(const QString& driver)
{
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive)
                   || driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive)
               ? OdbcBraces::EndAtBraceSemicolon
               : OdbcBraces::DoubledClosingBrace;
}

QString odbcQuote(const QString& value, OdbcBraces braces)
{
    if (braces == OdbcBraces::EndAtBraceSemicolon) {
        // The value ends at the first "};", taken as it stands: a value that
        // holds "};" itself cannot be passed, and would otherwise end early
        // and let the rest be read as further attributes.
        if (value.contains(QLatin1String("};")))
            throw ProgramError::unspecified(
                QStringLiteral("A connection value holds \"};\", which the ODBC driver cannot take."));
        return QLatin1Char('{') + value + QLatin1Char('}');
    }
    QString quoted = value;
    quoted.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

QString odbcConnectionString(const ConnectionParams& p)
{
    const OdbcBraces braces = odbcBracesOf(p.odbcDriver);
    QString s = QStringLiteral("DRIVER=") + odbcQuote(p.odbcDriver) + QLatin1Char(';');
    if (isSqliteOdbcDriver(p.odbcDriver)) {
        // The SQLite ODBC driver reads Database= only without braces.
        s += QStringLiteral("Database=") + embeddedDatabasePath(p.server, p.database) + QLatin1Char(';');
    } else {
        s += QStringLiteral("SERVER=") + odbcQuote(p.server, braces) + QLatin1Char(';');
        s += QStringLiteral("DATABASE=") + odbcQuote(p.database, braces) + QLatin1Char(';');
    }
    s += QStringLiteral("UID=") + odbcQuote(p.login, braces) + QLatin1Char(';');
    s += QStringLiteral("PWD=") + odbcQuote(p.password, braces) + QLatin1Char(';');
    const QString options = p.odbcOptions.trimmed();
    if (!options.isEmpty())
        s += options.endsWith(QLatin1Char(';')) ? options : options + QLatin1Char(';');
    return s;
}

std::unique_ptr<Connection> openSqliteFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ProgramError::cannotOpenDatabaseFile(path);

    const QString name = nextConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // A URI with mode=rw: an existing file opened read-write, never created.
        QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            ProgramError error = programErrorFrom(db.lastError(), QStringLiteral("unable to open database file"));
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw error;
        }
    }
    try {
        return std::make_unique<QtSqlConnection>(name, true);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
}

std::unique_ptr<Connection> createConnection(const ConnectionParams& p)
{
    if (p.backend == Backend::Sqlite)
        return openSqliteFile(embeddedDatabasePath(p.server, p.database));

    const QString name = nextConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        if (!db.isValid()) {
            QSqlDatabase::removeDatabase(name);
            throw ProgramError::unspecified(QStringLiteral("The ODBC database driver is not available."));
        }
        // The whole string is built here: Qt would append UID and PWD without
        // quoting, which a password holding ';' could break or rewrite.
        db.setDatabaseName(odbcConnectionString(p));
        if (!db.open()) {
            ProgramError error = programErrorFrom(db.lastError(), QStringLiteral("The connection to the server failed."));
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw error;
        }
    }
    return std::make_unique<QtSqlConnection>(name, false);
}
