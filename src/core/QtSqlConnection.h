#pragma once
// A Connection over one Qt SQL database handle of the embedded (SQLite)
// backend: each statement passes through the T-SQL bridge first and values
// read back are turned into what SQL Server would deliver. (Every ODBC
// driver goes through OdbcConnection.) Like the handle it owns, a
// connection is used by one thread at a time.
#include "core/Connection.h"
#include "core/SqliteExtensions.h"

#include <QSqlDatabase>

class QtSqlConnection : public Connection {
public:
    // Takes over an open SQLite handle and extends it (SqliteExtensions);
    // throws ProgramError when that fails.
    explicit QtSqlConnection(const QString& connectionName);
    ~QtSqlConnection() override;
    QtSqlConnection(const QtSqlConnection&) = delete;
    QtSqlConnection& operator=(const QtSqlConnection&) = delete;

    void execute(const QString& sql) override;
    ResultSet query(const QString& sql, const QVariantList& params = {}) override;
    int executeWithParams(const QString& sql, const QVariantList& params) override;
    void forEachRow(const QString& sql, const RowTaker& take) override;
    void forEachInColumn(const QString& sql, int column, const CellTaker& take) override;
    // Takes the database's write lock at once (BEGIN IMMEDIATE), which keeps
    // Saves apart as the application lock does on SQL Server.
    void beginTransaction(SaveLock lock) override;
    void commit() override;
    void rollback() override;

private:
    // The statement as this backend takes it; it also marks the start of a
    // statement for GETDATE().
    QString dialect(const QString& sql);
    QSqlDatabase database() const;
    // The open SQLite handle beneath Qt's.
    sqlite3* handle() const;
    // The same, for a statement: throws when the connection is not open.
    sqlite3* openHandle() const;

    QString m_name;
    // What the handle's GETDATE() reads: one moment per statement.
    SqliteExtensions::StatementClock m_statementClock;
};
