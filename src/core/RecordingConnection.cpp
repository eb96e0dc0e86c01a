#include "core/RecordingConnection.h"

void RecordingConnection::execute(const QString& sql)
{
    m_entries.push_back({Entry::Execute, sql, {}});
    ForwardingConnection::execute(sql);
}

ResultSet RecordingConnection::query(const QString& sql, const QVariantList& params)
{
    m_entries.push_back({Entry::Query, sql, params});
    return ForwardingConnection::query(sql, params);
}

int RecordingConnection::executeWithParams(const QString& sql, const QVariantList& params)
{
    m_entries.push_back({Entry::Execute, sql, params});
    return ForwardingConnection::executeWithParams(sql, params);
}

void RecordingConnection::beginTransaction(SaveLock lock)
{
    m_entries.push_back({Entry::Begin, {}, {}});
    ForwardingConnection::beginTransaction(lock);
}

void RecordingConnection::commit()
{
    m_entries.push_back({Entry::Commit, {}, {}});
    ForwardingConnection::commit();
}

void RecordingConnection::rollback()
{
    m_entries.push_back({Entry::Rollback, {}, {}});
    ForwardingConnection::rollback();
}

QStringList RecordingConnection::statements() const
{
    QStringList out;
    for (const Entry& e : m_entries)
        if (e.kind == Entry::Execute || e.kind == Entry::Query)
            out << e.sql;
    return out;
}
