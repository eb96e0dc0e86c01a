#pragma once
// A connection that passes every call on to the one it wraps: the base of
// the decorators that watch or change some of the calls. It owns the
// connection it wraps, or borrows one that outlives it.
#include "core/Connection.h"

#include <memory>

class ForwardingConnection : public Connection {
public:
    explicit ForwardingConnection(std::unique_ptr<Connection> inner) : m_owned(std::move(inner)), m_inner(*m_owned) {}
    explicit ForwardingConnection(Connection& inner) : m_inner(inner) {}

    void execute(const QString& sql) override { m_inner.execute(sql); }
    ResultSet query(const QString& sql, const QVariantList& params = {}) override { return m_inner.query(sql, params); }
    int executeWithParams(const QString& sql, const QVariantList& params) override
    {
        return m_inner.executeWithParams(sql, params);
    }
    void beginTransaction(SaveLock lock) override { m_inner.beginTransaction(lock); }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }
    bool lost() const override { return m_inner.lost(); }

    Connection& inner() { return m_inner; }

private:
    std::unique_ptr<Connection> m_owned;
    Connection& m_inner;
};
