/*
 * Reaches the T-SQL test server through the program's own connection code, so that tests can make
 * databases and logins there, point the program at it and compare data. The constructor reads
 * port, login and password from the server's folder, and the connection parameters and program
 * settings are derived from them. The helpers share one kept connection per database, opened on
 * first use and closed when that database is dropped. Making and dropping databases and logins
 * runs under a lock file that the test programs share.
 */
#include "support/TsqlServer.h"

#include "core/ProgramError.h"
#include "hostschema/HostDatabase.h"
#include "support/HostFixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The database the server's login lands in by default.
const QString kServerDatabase = QStringLiteral("master");

QString firstLineOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("TsqlServer: cannot read " + path.toStdString());
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Database and login names the tests make go into the statements below in
// brackets and N'...' literals: any script, but no ']', quote or control
// character.
void checkName(const QString& name)
{
    for (const QChar c : name)
        if (c == u']' || c == u'\'' || c.category() == QChar::Other_Control)
            throw std::runtime_error("TsqlServer: not a name the tests quote: " + name.toStdString());
}

// Holds the server folder's lock for making and dropping databases while it
// lives. The engine refuses two CREATE DATABASE at the same moment ("tuple
// concurrently updated"), and the test programs run side by side.
class DatabaseCatalogLock {
public:
    explicit DatabaseCatalogLock(const QString& serverDir)
    {
        const QByteArray path = QFile::encodeName(QDir(serverDir).filePath(QStringLiteral("databases.lock")));
        // The lock belongs to this one opening of the file, so a second lock object in the same
        // process waits for the first one too. O_CLOEXEC keeps a program started by a test from
        // inheriting the descriptor.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            throw std::runtime_error("TsqlServer: cannot lock " + path.toStdString());
    }
    ~DatabaseCatalogLock()
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    DatabaseCatalogLock(const DatabaseCatalogLock&) = delete;
    DatabaseCatalogLock& operator=(const DatabaseCatalogLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

TsqlServer::TsqlServer() : TsqlServer(qEnvironmentVariable("EXCISE_TSQL_SERVER_DIR")) {}

TsqlServer::TsqlServer(const QString& serverDir) : m_dir(serverDir)
{
    if (m_dir.isEmpty())
        throw std::runtime_error("TsqlServer: EXCISE_TSQL_SERVER_DIR is not set (the tests of the SQL Server path "
                                 "run under CTest, which starts the server)");
    const QDir dir(m_dir);
    bool ok = false;
    m_port = firstLineOf(dir.filePath(QStringLiteral("tds.port"))).toInt(&ok);
    if (!ok || m_port <= 0)
        throw std::runtime_error("TsqlServer: no TDS port in " + m_dir.toStdString());
    m_login = firstLineOf(dir.filePath(QStringLiteral("login")));
    m_driver = qEnvironmentVariable("EXCISE_TEST_ODBC_DRIVER", QStringLiteral("FreeTDS"));
    m_password = firstLineOf(dir.filePath(QStringLiteral("password")));
}

QString TsqlServer::serverName() const { return serverName(0); }

QString TsqlServer::odbcOptions() const
{
    // Microsoft's drivers take the port in the server name, and nothing
    // more (the encryption is the program's own part of the string).
    if (throughDouble())
        return QString();
    // FreeTDS takes the port only this way with this engine (not as
    // "host,port"); TDS 7.4 is what SQL Server 2012 and later speak.
    return QStringLiteral("Port=%1;TDS_Version=7.4").arg(m_port);
}

QString TsqlServer::caFile() const { return QDir(m_dir).filePath(QStringLiteral("ca.pem")); }

QString TsqlServer::otherCaFile() const { return QDir(m_dir).filePath(QStringLiteral("other-ca.pem")); }

// Through the double, Ostrivel becomes OstrivelMs, so the two runs do not drop each other's
// databases. The other methods take names as given, so a test passes them the name returned here.
QString TsqlServer::database(const QString& name) { return throughDouble() ? name + QStringLiteral("Ms") : name; }

// The password counts only together with a login: without one, the server's own login and password
// are both used and a given password is ignored.
ConnectionParams TsqlServer::params(const QString& database, const QString& login, const QString& password) const
{
    ConnectionParams p;
    p.backend = Backend::SqlServer;
    p.server = serverName();
    p.database = database;
    p.login = login.isEmpty() ? m_login : login;
    p.password = login.isEmpty() ? m_password : password;
    p.odbcDriver = m_driver;
    p.odbcOptions = odbcOptions();
    if (throughDouble())
        p.encryption.trustServerCertificate = true;
    else
        p.encryption.caFile = caFile();
    return p;
}

std::unique_ptr<Connection> TsqlServer::open(const QString& database) const
{
    try {
        return createConnection(params(database));
    } catch (const ProgramError& e) {
        throw std::runtime_error("TsqlServer: cannot connect to " + database.toStdString() + ": "
                                 + e.description().toStdString());
    }
}

// The reference holds until dropDatabase closes the connection of the same name. Ostrivel and
// OSTRIVEL give the same key and share one connection.
Connection& TsqlServer::connection(const QString& database) const
{
    const QString key = database.toLower(); // the engine's names ignore case
    auto it = m_connections.find(key);
    // When open throws, nothing is stored, and the next call tries to connect again.
    if (it == m_connections.end())
        it = m_connections.emplace(key, open(database)).first;
    return *it->second;
}

void TsqlServer::executeOnServer(const QString& sql) const
{
    try {
        connection(kServerDatabase).execute(sql);
    } catch (const ProgramError& e) {
        throw std::runtime_error("TsqlServer: " + sql.toStdString() + ": " + e.description().toStdString());
    }
}

void TsqlServer::killSession(const QString& spid) const
{
    const QString kill = QStringLiteral("KILL ") + spid;
    for (int attempt = 1;; ++attempt) {
        try {
            connection(kServerDatabase).execute(kill);
            return;
        } catch (const ProgramError& e) {
            // Only this refusal is asked again; another error throws at once. The 100th refusal
            // throws too, after 99 pauses of 100 ms, about 9.9 seconds of waiting.
            if (attempt == 100 || !e.description().contains(QLatin1String("is not an active process ID")))
                throw std::runtime_error("TsqlServer: " + kill.toStdString() + ": " + e.description().toStdString());
            QThread::msleep(100);
        }
    }
}

void TsqlServer::dropDatabase(const QString& name) const
{
    checkName(name);
    // Must come before the drop: the helpers' own connection would count as a session on the
    // database. References that connection() gave out for this name end here.
    m_connections.erase(name.toLower());
    // A program process that has just ended may still count as a session of
    // the database for a moment, until the server sees its connection go.
    const QString drop = QStringLiteral("IF DB_ID(N'%1') IS NOT NULL DROP DATABASE [%1]").arg(name);
    const DatabaseCatalogLock lock(m_dir);
    for (int attempt = 1;; ++attempt) {
        try {
            connection(kServerDatabase).execute(drop);
            return;
        } catch (const ProgramError& e) {
            // Unlike in killSession, any ProgramError is tried again, so a lasting one is reported
            // only after 49 pauses of 100 ms, about 4.9 seconds.
            if (attempt == 50)
                throw std::runtime_error("TsqlServer: " + drop.toStdString() + ": " + e.description().toStdString());
            QThread::msleep(100);
        }
    }
}

void TsqlServer::createDatabase(const QString& name, const QStringList& scripts) const
{
    // Takes and releases the catalogue lock itself, so it has to finish before the block below
    // takes it: called with the lock held, it would wait for its own process without end.
    dropDatabase(name);
    {
        // The block ends the lock before the scripts are loaded, so that other test programs can
        // make their databases during the load.
        const DatabaseCatalogLock lock(m_dir);
        executeOnServer(QStringLiteral("CREATE DATABASE [%1]").arg(name));
    }
    try {
        HostDb::loadHostDatabase(connection(name), name, scripts);
    } catch (const HostDb::Error& e) {
        throw std::runtime_error("TsqlServer: " + e.message().toStdString());
    }
}

void TsqlServer::createLogin(const QString& login, const QString& password, const QString& database) const
{
    checkName(login);
    if (password.contains(QLatin1Char('\'')))
        throw std::runtime_error("TsqlServer: a password for a test login holds no quote");
    // Logins and users are roles of the engine's catalogue, as databases.
    const DatabaseCatalogLock lock(m_dir);
    executeOnServer(QStringLiteral("IF SUSER_ID(N'%1') IS NOT NULL DROP LOGIN [%1]").arg(login));
    // Both values are filled in by one arg() call, in one pass: a %2 within the login's name stays
    // as it is.
    executeOnServer(QStringLiteral("CREATE LOGIN [%1] WITH PASSWORD = N'%2'").arg(login, password));
    try {
        // The login belongs to the server, but the user and its right belong to one database, so
        // these statements run on a connection to that database. It must already hold FirmMaster.
        Connection& db = connection(database);
        db.execute(QStringLiteral("CREATE USER [%1] FOR LOGIN [%1] WITH DEFAULT_SCHEMA = dbo").arg(login));
        db.execute(QStringLiteral("GRANT SELECT ON FirmMaster TO [%1]").arg(login));
    } catch (const ProgramError& e) {
        throw std::runtime_error("TsqlServer: the user " + login.toStdString() + ": " + e.description().toStdString());
    }
}

void TsqlServer::refillDatabase(const QString& name, const QStringList& scripts) const
{
    Connection& db = connection(name);
    try {
        for (const QString& table : rowsOf(db, QStringLiteral("Select name From sys.tables")))
            db.execute(QStringLiteral("Delete From [%1]").arg(table));
        // GO separates batches for client tools and is no T-SQL statement, so a script goes to the
        // server batch by batch.
        for (const QString& script : scripts)
            for (const QString& batch : HostDb::splitBatches(script))
                db.execute(batch);
    } catch (const ProgramError& e) {
        throw std::runtime_error("TsqlServer: refilling " + name.toStdString() + ": " + e.description().toStdString());
    }
}

QMap<QString, QString> TsqlServer::programSettings(const QString& login, int port) const
{
    QMap<QString, QString> settings{{QStringLiteral("database/backend"), QStringLiteral("sqlserver")},
                                    {QStringLiteral("database/login"), login.isEmpty() ? m_login : login},
                                    {QStringLiteral("database/odbc_driver"), m_driver}};
    if (throughDouble()) {
        settings.insert(QStringLiteral("database/trust_server_certificate"), QStringLiteral("yes"));
    } else {
        // FreeTDS takes the port only this way with this engine.
        settings.insert(QStringLiteral("database/odbc_options"),
                        QStringLiteral("Port=%1;TDS_Version=7.4").arg(port ? port : m_port));
        settings.insert(QStringLiteral("database/ca_file"), caFile());
    }
    return settings;
}

QString TsqlServer::serverName(int port) const
{
    // Microsoft's drivers take the port after a comma.
    if (throughDouble())
        return QStringLiteral("127.0.0.1,%1").arg(port ? port : m_port);
    return QStringLiteral("127.0.0.1");
}

void TsqlServer::pointProgramAt(HostFixture& host, const QString& login, const QString& password) const
{
    host.writeSettings(programSettings(login));
    host.writeCredentials(serverName(), login.isEmpty() ? m_password : password);
}

QString TsqlServer::password() const { return m_password; }

QStringList TsqlServer::rows(const QString& database, const QString& sql) const
{
    return rowsOf(connection(database), sql);
}

QVariant TsqlServer::scalar(const QString& database, const QString& sql) const
{
    const ResultSet result = connection(database).query(sql);
    // No row gives an invalid QVariant, whose toInt() is 0, so a caller that must tell a missing
    // row from a zero checks isValid().
    if (result.isEmpty() || result.rows.first().isEmpty())
        return {};
    return result.rows.first().first();
}

QStringList TsqlServer::dump(const QString& database) const
{
    Connection& db = connection(database);
    QStringList out;
    for (const QString& table : rowsOf(db, QStringLiteral("Select name From sys.tables Order By name"))) {
        QStringList tableRows = rowsOf(db, QStringLiteral("Select * From [%1]").arg(table));
        // The query sets no order, so the rows are sorted as text: 10|a comes before 2|b. Two
        // dumps of the same content then compare equal in whatever order the server returned the
        // rows.
        tableRows.sort();
        // Written for an empty table too, so a dump tells an empty table from a missing one.
        out << QStringLiteral("== %1").arg(table);
        out << tableRows;
    }
    return out;
}
