#pragma once
// A Connection over one Qt SQL database handle. On an embedded (SQLite)
// handle each statement passes through the T-SQL bridge first and values
// read back are turned into what SQL Server would deliver.
#include "platform/Connection.h"

#include <QSqlDatabase>

class QtSqlConnection : public Connection {
public:
    // Takes over an open handle. `embedded` selects the SQLite dialect.
    QtSqlConnection(const QString& connectionName, bool embedded);
    ~QtSqlConnection() override;

    void execute(const QString& sql) override;
    ResultSet query(const QString& sql, const QVariantList& params = {}) override;
    void executeWithParams(const QString& sql, const QVariantList& params) override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

private:
    QString dialect(const QString& sql) const;
    QSqlDatabase database() const;

    QString m_name;
    bool m_embedded;
};
