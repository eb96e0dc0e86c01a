#pragma once
// Decorator that records every statement on its way to the wrapped
// connection, so a test can compare the exact statement stream with the
// expected text. It can also make a chosen statement fail, to show what a
// failure halfway through a run leaves behind.
#include "platform/ForwardingConnection.h"

class RecordingConnection : public ForwardingConnection {
public:
    struct Entry {
        enum Kind { Execute, Query, Begin, Commit, Rollback } kind;
        QString sql;
        QVariantList params;
    };

    explicit RecordingConnection(std::unique_ptr<Connection> inner);

    void execute(const QString& sql) override;
    ResultSet query(const QString& sql, const QVariantList& params = {}) override;
    int executeWithParams(const QString& sql, const QVariantList& params) override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

    const std::vector<Entry>& entries() const { return m_entries; }
    // Only the statement texts (queries and executes), in the order sent.
    QStringList statements() const;
    void clear() { m_entries.clear(); m_statementCount = 0; }

    // Makes the statement with this 1-based position (counting queries and
    // executes since the last clear) fail with a database error; 0 disables.
    void failAtStatement(int position) { m_failAt = position; }

private:
    void countStatement(const QString& sql);

    std::vector<Entry> m_entries;
    int m_statementCount = 0;
    int m_failAt = 0;
};
