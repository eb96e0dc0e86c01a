#pragma once
// A scratch host server for one test: a temporary directory that holds the
// embedded databases (the "server"), the configuration directories that
// QSettings and the credential stand-in read while the fixture lives (the
// user's and the machine-wide one, empty unless a test writes into it), and
// the folder the program's log goes to (stateDir, named through
// XDG_STATE_HOME and, on Windows, LOCALAPPDATA).
#include "core/Connection.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// Each row of `sql` as its values joined by '|': NULL as <NULL>, a
// date-time in ISO form (2024-12-17T00:00:00).
QStringList rowsOf(Connection& db, const QString& sql);

class HostFixture {
public:
    HostFixture();
    ~HostFixture();
    HostFixture(const HostFixture&) = delete;
    HostFixture& operator=(const HostFixture&) = delete;

    QString serverDir() const;
    QString configDir() const;
    QString stateDir() const;
    // <configDir>/excise-applicable
    QString settingsDir() const;
    // The machine-wide configuration directory's excise-applicable folder
    // (created on demand by the test).
    QString machineSettingsDir() const;

    // A fresh database <name> with the host schema and then the given
    // T-SQL scripts (batches ended by GO lines); no demo data.
    void createDatabase(const QString& name, const QStringList& extraScripts = {});
    // The three demo databases (HostDb::demoDatabases()).
    void createDemoDatabases();

    // Writes excise-applicable.ini: database/backend=sqlite and
    // login/password_key=158 unless `values` says otherwise; an empty
    // value leaves the key out.
    void writeSettings(const QMap<QString, QString>& values = {});
    // Writes credentials.ini with the given file mode (octal, e.g. 0644); on
    // Windows gives both values to the tests' stand-in COM component instead.
    void writeCredentials(const QString& serverName, const QString& pwd, int mode = 0600);

    // An open embedded connection to an existing database <name>.
    std::unique_ptr<Connection> open(const QString& name) const;
    // First value of the first row of `sql` on <name>; invalid without a row.
    QVariant scalar(const QString& name, const QString& sql) const;
    // The rows of `sql` on <name> (rowsOf), read over a connection of its
    // own: only what is committed counts.
    QStringList rows(const QString& name, const QString& sql) const;
    // Every row of every table of <name>, table by table ("== <table>"
    // lines), each table's rows sorted; over a connection of its own.
    QStringList dump(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldXdgConfigHome;
    bool m_hadXdgConfigHome = false;
    QByteArray m_oldStateHome;
    bool m_hadStateHome = false;
};
