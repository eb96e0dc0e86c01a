#include "core/ConnectionFactory.h"

#include "core/FreeTdsConfiguration.h"
#include "core/OdbcConnection.h"
#include "core/OdbcError.h"
#include "core/ProgramError.h"
#include "core/QtSqlConnection.h"
#include "core/SecretText.h"
#include "core/Settings.h"
#include "core/SqlError.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUrl>

#ifndef Q_OS_WIN
#include "core/OdbcApi.h"
#endif

namespace {

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("excise-connection-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

bool isControl(QChar c) { return c.category() == QChar::Other_Control; }

#ifndef Q_OS_WIN
// The Driver attribute of the driver registered under `driver`, from the
// driver manager's list of drivers; empty when none has that name.
QString registeredDriverLibrary(const QString& driver)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return QString();
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    QString library;
    SQLCHAR description[512];
    SQLCHAR attributes[8192];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(env, direction, description, sizeof description, &descriptionLength, attributes,
                                    sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        if (QString::fromUtf8(reinterpret_cast<const char*>(description)).compare(driver, Qt::CaseInsensitive) != 0)
            continue;
        // key=value pairs, each ended by a NUL, the list by a second one.
        const char* pair = reinterpret_cast<const char*>(attributes);
        const char* const end = pair + qMin<qsizetype>(attributesLength, sizeof attributes - 1);
        while (pair < end && *pair) {
            const QString entry = QString::fromUtf8(pair);
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq > 0 && entry.left(eq).trimmed().compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
                library = entry.mid(eq + 1).trimmed();
            pair += qstrlen(pair) + 1;
        }
        break;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return library;
}
#endif

// Refused names: the same sentences for every driver, without the name
// itself, which is host data.
// A database name that names no database: the connection would land in the
// login's default database instead (master, or a shop database that Save
// would then change).
void checkDatabaseNamed(const QString& database)
{
    if (database.trimmed().isEmpty())
        throw ConnectionRefused(QStringLiteral("The database name is empty: the firm names no database."));
}

[[noreturn]] void notPlainDatabaseName()
{
    throw ConnectionRefused(QStringLiteral("The database name is not a plain name of a database in the server "
                                           "folder: it may not hold /, \\, :, .. or a control character."));
}

void appendQuoted(QString& out, QStringView value, OdbcBraces braces)
{
    out += QLatin1Char('{');
    if (braces == OdbcBraces::EndAtBraceSemicolon) {
        // The value ends at the first "};", taken as it stands: a value that
        // holds "};" itself cannot be passed, and would otherwise end early
        // and let the rest be read as further attributes.
        if (value.contains(u"};"))
            throw ProgramError::unspecified(
                QStringLiteral("A connection value holds \"};\", which the ODBC driver cannot take."));
        out += value;
    } else {
        for (const QChar c : value) {
            out += c;
            if (c == u'}')
                out += c;
        }
    }
    out += QLatin1Char('}');
}

// Whether FreeTDS is to check the server's certificate, which it does only
// for a server of its configuration file (FreeTdsConfiguration).
bool freeTdsChecksCertificate(const ConnectionParams& p)
{
    return p.encryption.required && !p.encryption.trustServerCertificate;
}

// The encryption of `p` in the words of a driver of `kind`.
QString encryptionAttributes(const ConnectionParams& p, OdbcDriverKind kind)
{
    const Encryption& e = p.encryption;
    if (kind == OdbcDriverKind::Sqlite)
        return QString();
    if (kind == OdbcDriverKind::FreeTds) {
#ifdef Q_OS_WIN
        if (freeTdsChecksCertificate(p))
            throw ConnectionRefused(
                QStringLiteral("FreeTDS on Windows cannot check the server's certificate: it takes a certificate "
                               "authority only from its own configuration, which this program hands it on Linux "
                               "alone. Set database/trust_server_certificate=yes in %1 (encrypted, the server "
                               "unchecked), or use Microsoft's ODBC driver.")
                    .arg(Settings::whereToSet()));
#endif
        if (!e.caFile.isEmpty() && !freeTdsChecksCertificate(p))
            throw ConnectionRefused(QStringLiteral("database/ca_file names a certificate authority, but the "
                                                   "certificate is not checked: database/encrypt is no or "
                                                   "database/trust_server_certificate is yes in %1.")
                                        .arg(Settings::whereToSet()));
        // Without it FreeTDS still encrypts the login where the server
        // offers encryption.
        return e.required ? QStringLiteral("Encryption=require;") : QString();
    }
    if (!e.caFile.isEmpty())
        throw ConnectionRefused(
            QStringLiteral("database/ca_file in %1 names a certificate authority's file, which only FreeTDS reads: "
                           "Microsoft's drivers check the server's certificate against the Windows certificate "
                           "store. Install the authority's certificate there (Trusted Root Certification "
                           "Authorities) and leave database/ca_file empty.")
                .arg(Settings::whereToSet()));
    if (!e.required)
        return QStringLiteral("Encrypt=no;");
    return e.trustServerCertificate ? QStringLiteral("Encrypt=yes;TrustServerCertificate=yes;")
                                    : QStringLiteral("Encrypt=yes;TrustServerCertificate=no;");
}

// The time limits in the words of a driver of `kind`, where the ODBC
// attributes (set by OdbcConnection) do not bound every wait: FreeTDS (1.3)
// leaves SQLEndTran, and the round trips of switching the commit mode,
// without a limit whatever SQL_ATTR_CONNECTION_TIMEOUT says, and waits for
// them as long as the network stalls. Its own Timeout attribute bounds every
// wait for the server that a statement's limit does not.
QString timeLimitAttributes(const ConnectionParams& p, OdbcDriverKind kind)
{
    if (kind != OdbcDriverKind::FreeTds)
        return QString();
    return QStringLiteral("Timeout=%1;").arg(p.limits.statementSeconds);
}

// What a user is told when the encrypted connection could not be set up.
QString encryptionRefusal(OdbcDriverKind kind)
{
    const QString where = kind == OdbcDriverKind::FreeTds
                              ? QStringLiteral("name the file of the certificate authority that signed it (PEM) in "
                                               "database/ca_file")
                              : QStringLiteral("install the certificate of the authority that signed it in the "
                                               "Windows certificate store (Trusted Root Certification Authorities)");
    return QStringLiteral("The encrypted connection to the server could not be set up, so the password was not "
                          "sent: the server's certificate was not accepted (signed by an authority this "
                          "workstation does not trust, or made out for another name), the server offers no "
                          "encryption, or the connection broke off while it was being set up. If the server's "
                          "certificate is signed by an authority of your own, %1 "
                          "(the settings: %2). Only on a network nobody else can reach: "
                          "database/trust_server_certificate=yes accepts any certificate, database/encrypt=no "
                          "turns encryption off.")
        .arg(where, Settings::whereToSet());
}

} // namespace

QString embeddedDatabasePath(const QString& server, const QString& database)
{
    return QDir(server).filePath(database + QStringLiteral(".sqlite"));
}

QString checkedDatabasePath(const QString& server, const QString& database)
{
    checkDatabaseNamed(database);
    for (const QChar c : database)
        if (c == u'/' || c == u'\\' || c == u':' || isControl(c))
            notPlainDatabaseName();
    if (database.contains(QLatin1String("..")))
        notPlainDatabaseName();
    const QString path = embeddedDatabasePath(server, database);
    // A link in the server folder to a file elsewhere is refused as well.
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink()) {
        const QString target = file.canonicalFilePath();
        const QString folder = QDir(server).canonicalPath();
        if (target.isEmpty() || folder.isEmpty() || QFileInfo(target).absolutePath() != folder)
            throw ConnectionRefused(QStringLiteral("The database file lies outside the server folder."));
    }
    return path;
}

void checkConnectionName(const QString& value, const QString& what)
{
    for (const QChar c : value)
        if (c == u';' || c == u'{' || c == u'}' || isControl(c))
            throw ConnectionRefused(QStringLiteral("The %1 name holds ;, {, } or a control character, which a "
                                                   "connection does not take.")
                                        .arg(what));
}

QString odbcDriverLibrary(const QString& driver)
{
#ifdef Q_OS_WIN
    return driver;
#else
    const QString library = registeredDriverLibrary(driver);
    return library.isEmpty() ? driver : library;
#endif
}

OdbcDriverKind odbcDriverKind(const QString& driver)
{
#ifdef Q_OS_WIN
    // The driver's registered name says what it is.
    if (driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        return OdbcDriverKind::FreeTds;
    if (driver.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return OdbcDriverKind::Sqlite;
    return OdbcDriverKind::SqlServer;
#else
    // The library file, its links followed where it is a path: a driver
    // may be registered under any name (FreeTDS as "MSSQL").
    QString library = odbcDriverLibrary(driver);
    const QFileInfo info(library);
    if (info.isAbsolute() && info.exists())
        library = info.canonicalFilePath();
    const QString file = QFileInfo(library).fileName();
    if (file.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive))
        return OdbcDriverKind::FreeTds;
    if (file.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
        return OdbcDriverKind::Sqlite;
    return OdbcDriverKind::SqlServer;
#endif
}

OdbcBraces odbcBracesOf(const QString& driver)
{
    return odbcDriverKind(driver) == OdbcDriverKind::FreeTds ? OdbcBraces::EndAtBraceSemicolon
                                                             : OdbcBraces::DoubledClosingBrace;
}

QString odbcQuote(const QString& value, OdbcBraces braces)
{
    QString quoted;
    appendQuoted(quoted, value, braces);
    return quoted;
}

QString odbcConnectionString(const ConnectionParams& p)
{
    checkConnectionName(p.server, QStringLiteral("server"));
    checkConnectionName(p.database, QStringLiteral("database"));
    checkDatabaseNamed(p.database);
    const OdbcDriverKind kind = odbcDriverKind(p.odbcDriver);
    const OdbcBraces braces =
        kind == OdbcDriverKind::FreeTds ? OdbcBraces::EndAtBraceSemicolon : OdbcBraces::DoubledClosingBrace;
    const QString options = p.odbcOptions.trimmed();
    QString s;
    // Room for every value doubled: the text is never moved while it holds
    // the password, so no stale copy of it is left in freed memory.
    s.reserve(128 + 2 * (p.odbcDriver.size() + p.server.size() + p.database.size() + p.login.size() + p.password.size())
              + options.size());
    s += QLatin1String("DRIVER=");
    appendQuoted(s, p.odbcDriver, OdbcBraces::DoubledClosingBrace);
    s += QLatin1Char(';');
    if (kind == OdbcDriverKind::Sqlite) {
        // The SQLite ODBC driver reads Database= only without braces, and
        // would create a missing file without NoCreat.
        s += QLatin1String("Database=") + checkedDatabasePath(p.server, p.database) + QLatin1String(";NoCreat=1;");
    } else if (kind == OdbcDriverKind::FreeTds && freeTdsChecksCertificate(p)) {
        // The server of the program's FreeTDS configuration, with the host
        // of p.server and the certificate authority.
        s += QLatin1String("SERVERNAME=") + QLatin1String(FreeTdsConfiguration::kServer) + QLatin1String(";DATABASE=");
        appendQuoted(s, p.database, braces);
        s += QLatin1Char(';');
    } else {
        s += QLatin1String("SERVER=");
        appendQuoted(s, p.server, braces);
        s += QLatin1String(";DATABASE=");
        appendQuoted(s, p.database, braces);
        s += QLatin1Char(';');
    }
    s += QLatin1String("UID=");
    appendQuoted(s, p.login, braces);
    s += QLatin1String(";PWD=");
    appendQuoted(s, p.password, braces);
    s += QLatin1Char(';');
    // Attributes that the program itself gives a kind of driver (kind) go
    // here, each ended by ';': after the login, before the setting's own
    // options.
    s += encryptionAttributes(p, kind);
    s += timeLimitAttributes(p, kind);
    if (!options.isEmpty()) {
        s += options;
        if (!options.endsWith(QLatin1Char(';')))
            s += QLatin1Char(';');
    }
    return s;
}

bool isEncryptionFailure(OdbcDriverKind kind, const QVector<OdbcDiagnostic>& diagnostics)
{
    bool failedAtTls = false;
    for (const OdbcDiagnostic& d : diagnostics) {
        if (kind == OdbcDriverKind::FreeTds) {
            // FreeTDS's own failures are numbered from 20000; any other
            // number is the server's (a refused login, a missing database).
            if (d.nativeError == 20002)
                failedAtTls = true;
            else if (d.nativeError > 0 && d.nativeError < 20000)
                return false;
        } else if (kind == OdbcDriverKind::SqlServer) {
            failedAtTls = failedAtTls || d.message.contains(QLatin1String("SSL"), Qt::CaseInsensitive)
                          || d.message.contains(QLatin1String("TLS"), Qt::CaseSensitive)
                          || d.message.contains(QLatin1String("certificate"), Qt::CaseInsensitive);
        }
    }
    return failedAtTls;
}

std::unique_ptr<Connection> openSqliteFile(const QString& path, const TimeLimits& limits)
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
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(limits.saveLockSeconds() * 1000));
        if (!db.open()) {
            ProgramError error = programErrorFrom(db.lastError(), QStringLiteral("unable to open database file"));
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw error;
        }
    }
    try {
        return std::make_unique<QtSqlConnection>(name);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
}

std::unique_ptr<Connection> createConnection(const ConnectionParams& p)
{
    if (p.backend == Backend::Sqlite)
        return openSqliteFile(checkedDatabasePath(p.server, p.database), p.limits);

    // Built, and its names checked, before anything is opened.
    QString connectionString = odbcConnectionString(p);
    const OdbcDriverKind kind = odbcDriverKind(p.odbcDriver);
    try {
#ifndef Q_OS_WIN
        // FreeTDS reads the program's configuration while it connects.
        std::unique_ptr<FreeTdsConfiguration::InPlace> freeTds;
        if (kind == OdbcDriverKind::FreeTds && freeTdsChecksCertificate(p))
            freeTds = std::make_unique<FreeTdsConfiguration::InPlace>(p);
#endif
        auto connection = std::make_unique<OdbcConnection>(connectionString, kind != OdbcDriverKind::Sqlite, p.limits);
        wipeSecret(connectionString);
        return connection;
    } catch (const OdbcError& e) {
        wipeSecret(connectionString);
        if (p.encryption.required && isEncryptionFailure(kind, e.diagnostics()))
            throw ConnectionRefused(encryptionRefusal(kind));
        throw;
    } catch (...) {
        wipeSecret(connectionString);
        throw;
    }
}
