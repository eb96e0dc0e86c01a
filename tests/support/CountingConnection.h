#pragma once
// A connection that passes every call on and lets a test act just before a
// statement goes on: beforeStatement(n) runs before the n-th statement
// (queries and executes counted, from 1) since it was made or since the
// last restartCount(). Transactions are passed on uncounted.
#include "platform/ForwardingConnection.h"

class CountingConnection : public ForwardingConnection {
public:
    using ForwardingConnection::ForwardingConnection;

    void execute(const QString& sql) override
    {
        beforeStatement(++m_count);
        ForwardingConnection::execute(sql);
    }
    ResultSet query(const QString& sql, const QVariantList& params = {}) override
    {
        beforeStatement(++m_count);
        return ForwardingConnection::query(sql, params);
    }
    int executeWithParams(const QString& sql, const QVariantList& params) override
    {
        beforeStatement(++m_count);
        return ForwardingConnection::executeWithParams(sql, params);
    }

protected:
    virtual void beforeStatement(int position) = 0;
    void restartCount() { m_count = 0; }

private:
    int m_count = 0;
};
