#pragma once
// Decorator that records every call on its way to the wrapped connection:
// the dry run of a Save lists the statements it saw, and a test compares
// the exact statement stream with the expected text.
#include "core/ForwardingConnection.h"

#include <vector>

class RecordingConnection : public ForwardingConnection {
public:
    struct Entry {
        enum Kind { Execute, Query, Begin, Commit, Rollback } kind;
        QString sql;
        QVariantList params;
    };

    using ForwardingConnection::ForwardingConnection;

    void execute(const QString& sql) override;
    ResultSet query(const QString& sql, const QVariantList& params = {}) override;
    int executeWithParams(const QString& sql, const QVariantList& params) override;
    void beginTransaction(SaveLock lock) override;
    void commit() override;
    void rollback() override;

    const std::vector<Entry>& entries() const { return m_entries; }
    // Only the statement texts (queries and executes), in the order sent.
    QStringList statements() const;
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};
