#include "RecordingConnection.h"

#include "ProgramError.h"

RecordingConnection::RecordingConnection(std::unique_ptr<Connection> inner)
    : m_inner(std::move(inner))
{
}

void RecordingConnection::countStatement(const QString& sql)
{
    ++m_statementCount;
    if (m_failAt != 0 && m_statementCount == m_failAt)
        throw ProgramError(ProgramError::kUnspecified, QStringLiteral("Injected failure at statement %1: %2")
                                            .arg(m_statementCount)
                                            .arg(sql));
}

void RecordingConnection::execute(const QString& sql)
{
    m_entries.push_back({Entry::Execute, sql, {}});
    countStatement(sql);
    m_inner->execute(sql);
}

ResultSet RecordingConnection::query(const QString& sql, const QVariantList& params)
{
    m_entries.push_back({Entry::Query, sql, params});
    countStatement(sql);
    return m_inner->query(sql, params);
}

void RecordingConnection::executeWithParams(const QString& sql, const QVariantList& params)
{
    m_entries.push_back({Entry::Execute, sql, params});
    countStatement(sql);
    m_inner->executeWithParams(sql, params);
}

void RecordingConnection::beginTransaction()
{
    m_entries.push_back({Entry::Begin, {}, {}});
    m_inner->beginTransaction();
}

void RecordingConnection::commit()
{
    m_entries.push_back({Entry::Commit, {}, {}});
    m_inner->commit();
}

void RecordingConnection::rollback()
{
    m_entries.push_back({Entry::Rollback, {}, {}});
    m_inner->rollback();
}

QStringList RecordingConnection::statements() const
{
    QStringList out;
    for (const Entry& e : m_entries)
        if (e.kind == Entry::Execute || e.kind == Entry::Query)
            out << e.sql;
    return out;
}
