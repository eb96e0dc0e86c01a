#pragma once
// A connection that passes every call on and lets a test act around the
// statements: `before` runs just before each statement goes on (what it
// throws stops the statement there), `after` just after each one that went
// through, each with the statement's 1-based position (queries and
// executes counted, transactions not) since the hook was made or its count
// restarted.
#include "core/ForwardingConnection.h"
#include "core/ProgramError.h"

#include <functional>

class StatementHook : public ForwardingConnection {
public:
    using Action = std::function<void(int position, const QString& sql)>;
    using ForwardingConnection::ForwardingConnection;

    Action before;
    Action after;
    // Runs just before each transaction begins (what it throws stops the
    // BEGIN there): another session's change made right before a Save.
    std::function<void()> beforeBegin;

    // The next statement is number 1.
    void restartCount() { m_count = 0; }

    // The statement at `position`, counted from now, fails with a database
    // error before it reaches the connection ("Injected failure at
    // statement <position>: <sql>"); 0: none fails.
    void failAt(int position)
    {
        restartCount();
        before = {};
        if (position > 0)
            before = [position](int at, const QString& sql) {
                if (at == position)
                    throw ProgramError::unspecified(
                        QStringLiteral("Injected failure at statement %1: %2").arg(at).arg(sql));
            };
    }

    void execute(const QString& sql) override
    {
        const int position = next(sql);
        ForwardingConnection::execute(sql);
        done(position, sql);
    }
    ResultSet query(const QString& sql, const QVariantList& params = {}) override
    {
        const int position = next(sql);
        ResultSet rs = ForwardingConnection::query(sql, params);
        done(position, sql);
        return rs;
    }
    int executeWithParams(const QString& sql, const QVariantList& params) override
    {
        const int position = next(sql);
        const int changed = ForwardingConnection::executeWithParams(sql, params);
        done(position, sql);
        return changed;
    }

    void beginTransaction(SaveLock lock) override
    {
        if (beforeBegin)
            beforeBegin();
        ForwardingConnection::beginTransaction(lock);
    }

private:
    int next(const QString& sql)
    {
        const int position = ++m_count;
        if (before)
            before(position, sql);
        return position;
    }
    void done(int position, const QString& sql)
    {
        if (after)
            after(position, sql);
    }

    int m_count = 0;
};
