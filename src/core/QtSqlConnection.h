#pragma once
// A Connection over one Qt SQL database handle. On an embedded (SQLite)
// handle each statement passes through the T-SQL bridge first and values
// read back are turned into what SQL Server would deliver. Like the handle
// it owns, a connection is used by one thread at a time.
#include "core/Connection.h"
#include "core/SqliteExtensions.h"

#include <QSqlDatabase>

class QtSqlConnection : public Connection {
public:
    // Takes over an open handle. `embedded` selects the SQLite dialect and
    // extends the handle (SqliteExtensions); throws ProgramError when that
    // fails.
    QtSqlConnection(const QString& connectionName, bool embedded);
    ~QtSqlConnection() override;
    QtSqlConnection(const QtSqlConnection&) = delete;
    QtSqlConnection& operator=(const QtSqlConnection&) = delete;

    void execute(const QString& sql) override;
    ResultSet query(const QString& sql, const QVariantList& params = {}) override;
    int executeWithParams(const QString& sql, const QVariantList& params) override;
    // On SQL Server it also takes the application lock that keeps Saves
    // apart (writeLockBatch), and throws ProgramError when the lock is not
    // granted in time.
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

    // The batch that takes that lock, as sent (the benchmark's floor sends
    // it too).
    static QString writeLockBatch();

private:
    // The statement as this backend takes it. On an embedded handle it also
    // marks the start of a statement for GETDATE().
    QString dialect(const QString& sql);
    QSqlDatabase database() const;

    QString m_name;
    bool m_embedded;
    // What the handle's GETDATE() reads: one moment per statement.
    SqliteExtensions::StatementClock m_statementClock;
};
