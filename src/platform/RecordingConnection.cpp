#include "platform/RecordingConnection.h"

#include "platform/ProgramError.h"

RecordingConnection::RecordingConnection(std::unique_ptr<Connection> inner)
    : ForwardingConnection(std::move(inner))
{
}

void RecordingConnection::countStatement(const QString& sql)
{
    ++m_statementCount;
    if (m_failAt != 0 && m_statementCount == m_failAt)
        throw ProgramError::unspecified(
            QStringLiteral("Injected failure at statement %1: %2").arg(m_statementCount).arg(sql));
}

void RecordingConnection::execute(const QString& sql)
{
    m_entries.push_back({Entry::Execute, sql, {}});
    countStatement(sql);
    ForwardingConnection::execute(sql);
}

ResultSet RecordingConnection::query(const QString& sql, const QVariantList& params)
{
    m_entries.push_back({Entry::Query, sql, params});
    countStatement(sql);
    return ForwardingConnection::query(sql, params);
}

int RecordingConnection::executeWithParams(const QString& sql, const QVariantList& params)
{
    m_entries.push_back({Entry::Execute, sql, params});
    countStatement(sql);
    return ForwardingConnection::executeWithParams(sql, params);
}

void RecordingConnection::beginTransaction()
{
    m_entries.push_back({Entry::Begin, {}, {}});
    ForwardingConnection::beginTransaction();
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
