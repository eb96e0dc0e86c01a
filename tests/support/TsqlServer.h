#pragma once
// The T-SQL test server that CTest's fixture started for the tests of the
// SQL Server path (tools/tsql-engine/tsql-server.sh): its folder is named
// by the environment variable EXCISE_TSQL_SERVER_DIR and holds its TDS port,
// its login and that login's TEST-ONLY password. Everything here goes
// through the program's own connection: its ODBC client, unixODBC and the FreeTDS
// driver, as a user's program reaches SQL Server from Linux.
//
// The engine is not SQL Server: names come back lower-case, unnamed result
// columns come back named, error texts and numbers differ, and an error
// inside a transaction aborts it. What is compared here is data only.
#include "platform/Connection.h"
#include "platform/ConnectionFactory.h"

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

    int port() const { return m_port; }
    QString login() const { return m_login; }

    // The ODBC attributes beyond the server name that reach this server
    // (the setting database/odbc_options).
    QString odbcOptions() const;
    // Connection parameters for `database`, as the server's own login
    // unless another login and password are given.
    ConnectionParams params(const QString& database, const QString& login = {}, const QString& password = {}) const;
    // A new connection to `database` through the program's connection
    // factory. Opening one takes about half a second on this engine (the
    // type list that QODBC asks for at every open), so the helpers below
    // keep theirs open.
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
    // A login of the server's own, made afresh with `password`, with a user
    // in `database` (dbo its default schema) that may read FirmMaster.
    void createLogin(const QString& login, const QString& password, const QString& database) const;

    // Points the program's settings and credentials in `host` at this
    // server: backend sqlserver, driver FreeTDS, the port and TDS version
    // in database/odbc_options, the server name 127.0.0.1 and the password
    // in credentials.ini. As the server's own login unless another is given.
    void pointProgramAt(HostFixture& host, const QString& login = {}, const QString& password = {}) const;

    // As HostFixture's: the rows of `sql` on `database` over a connection of
    // its own (only what is committed counts), the first value of the first
    // row, and every row of every table, table by table, each sorted.
    QStringList rows(const QString& database, const QString& sql) const;
    QVariant scalar(const QString& database, const QString& sql) const;
    QStringList dump(const QString& database) const;

private:
    QString m_dir;
    int m_port = 0;
    QString m_login;
    QString m_password; // TEST-ONLY, never printed
    mutable std::map<QString, std::unique_ptr<Connection>> m_connections;
};
