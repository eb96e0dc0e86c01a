#pragma once
// The T-SQL test server that CTest's fixture started for the tests of the
// SQL Server path (tools/tsql-engine/tsql-server.sh): its folder is named
// by the environment variable EXCISE_TSQL_SERVER_DIR and holds its TDS port,
// its login and that login's TEST-ONLY password. Everything here goes
// through the program's own connection, unixODBC and the ODBC driver of the
// run: FreeTDS, as a user's program reaches SQL Server from Linux, or, when
// the environment variable EXCISE_TEST_ODBC_DRIVER names it, the tests'
// double of Microsoft's driver (tests/odbc_double), registered in the
// odbcinst.ini that CTest names in ODBCSYSINI. Encrypted: through FreeTDS
// with the server's certificate checked against the certificate authority
// the server folder holds (its ca.pem), as a user sets it up; through the
// double, which does not model Microsoft's check against the Windows
// certificate store, with the certificate taken unchecked.
//
// The engine is not SQL Server: names come back lower-case, unnamed result
// columns come back named, error texts and numbers differ, and an error
// inside a transaction aborts it. What is compared here is data only.
#include "core/Connection.h"
#include "core/ConnectionFactory.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>

class HostFixture;

class TsqlServer {
public:
    // Reads the server's folder. Throws std::runtime_error when the
    // variable is not set or the server does not run: a test of this path
    // fails, it never passes without its server.
    TsqlServer();
    // The server in the folder `dir` (an OwnTsqlServer's), read the same way.
    explicit TsqlServer(const QString& dir);

    int port() const { return m_port; }
    QString login() const { return m_login; }
    // The login's TEST-ONLY password, for a test that writes credentials of
    // its own (never to be printed).
    QString password() const;
    // The certificate authority that signed the server's certificate, and
    // another one that signed nothing of it (PEM files).
    QString caFile() const;
    QString otherCaFile() const;

    // The run's ODBC driver (the setting database/odbc_driver), the server
    // as the credential component names it (Microsoft's drivers take the
    // port after a comma), and the ODBC attributes beyond the server name
    // that reach this server (the setting database/odbc_options).
    QString odbcDriver() const { return m_driver; }
    static bool throughDouble() { return qEnvironmentVariableIsSet("EXCISE_TEST_ODBC_DRIVER"); }
    QString serverName() const;
    QString odbcOptions() const;
    // A database name of the test's own for this run: runs on the two
    // drivers go side by side on the one server.
    static QString database(const QString& name);
    // Connection parameters for `database`, as the server's own login
    // unless another login and password are given: encrypted, the
    // certificate checked against caFile().
    ConnectionParams params(const QString& database, const QString& login = {}, const QString& password = {}) const;
    // A new connection to `database` through the program's connection
    // factory. The helpers below keep theirs open.
    std::unique_ptr<Connection> open(const QString& database) const;
    // The helpers' own connection to `database`, opened on first use.
    Connection& connection(const QString& database) const;

    // Drops `name` when it exists and creates it afresh, then loads the
    // host schema and the given scripts through the program's connection.
    void createDatabase(const QString& name, const QStringList& scripts = {}) const;
    // Empties every table of `name` and runs the given (data) scripts: the
    // same content as createDatabase gives, faster. Tables the scripts do
    // not create stay, empty.
    void refillDatabase(const QString& name, const QStringList& scripts) const;
    // Closes every connection to `name` (a session still open on it would
    // hold the drop off) and drops it when it exists.
    void dropDatabase(const QString& name) const;
    // A statement on the server's default database.
    void executeOnServer(const QString& sql) const;
    // Ends the session `spid` (KILL), which the caller knows is alive: it
    // has just run a statement on it. KILL looks the session up in the
    // engine's list of TDS sessions (sys.dm_exec_sessions), and under load
    // it was once refused there, "Process ID N is not an active process ID
    // for a TDS connection", for a session that had just answered: that
    // refusal is asked again, every 100 ms for up to 10 s.
    void killSession(const QString& spid) const;
    // A login of the server's own, made afresh with `password`, with a user
    // in `database` (dbo its default schema) that may read FirmMaster.
    void createLogin(const QString& login, const QString& password, const QString& database) const;

    // Points the program's settings and credentials in `host` at this
    // server: backend sqlserver, the run's driver and its options, its
    // encryption (FreeTDS: the certificate authority in database/ca_file;
    // the double: database/trust_server_certificate=yes), the server name
    // and the password in credentials.ini. As the server's own login unless
    // another is given.
    void pointProgramAt(HostFixture& host, const QString& login = {}, const QString& password = {}) const;
    // The settings pointProgramAt writes, for a test that changes some of
    // them first, and the server name of its credentials; `port` another
    // than the server's (a relay in between).
    QMap<QString, QString> programSettings(const QString& login = {}, int port = 0) const;
    QString serverName(int port) const;

    // As HostFixture's: the rows of `sql` on `database` over a connection of
    // its own (only what is committed counts), the first value of the first
    // row, and every row of every table, table by table, each sorted.
    QStringList rows(const QString& database, const QString& sql) const;
    QVariant scalar(const QString& database, const QString& sql) const;
    QStringList dump(const QString& database) const;

private:
    QString m_dir;
    QString m_driver;
    int m_port = 0;
    QString m_login;
    QString m_password; // TEST-ONLY, never printed
    mutable std::map<QString, std::unique_ptr<Connection>> m_connections;
};
