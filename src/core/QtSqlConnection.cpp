#include "core/QtSqlConnection.h"

#include "core/ProgramError.h"
#include "core/SqlError.h"
#include "core/SqliteExtensions.h"
#include "core/TsqlBridge.h"

#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

namespace {

ProgramError toProgramError(const QSqlError& error)
{
    return programErrorFrom(error, QStringLiteral("The database reported an error without a description."));
}

// The open handle of that name. A handle that is no longer open gives Qt no
// error of its own to report (only a console warning), so the statement
// fails with this text.
QSqlDatabase openDatabase(const QString& connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        throw ProgramError::unspecified(QStringLiteral("The connection to the database is not open."));
    return db;
}

// A statement on the open handle of that name, forward-only: every row is
// read once, and Qt keeps no copy of the rows read.
QSqlQuery statementOn(const QString& connectionName)
{
    QSqlQuery q(openDatabase(connectionName));
    q.setForwardOnly(true);
    return q;
}

// The embedded dialect of every statement translated so far. The program
// sends the same fixed statements again and again: each is translated once
// and kept, the cache bounded (statements that carry numbers of their own
// simply take a new entry). It is one cache for the process, not a member of
// each connection: a translation depends on the statement's text alone, and
// a Save runs on a connection opened just before it (after the firm choice),
// whose own cache would translate the whole run afresh each time
// (docs/performance.md). Connections on other threads may share it: it is
// locked.
class TranslationCache {
public:
    QString translated(const QString& sql)
    {
        const QMutexLocker lock(&m_mutex);
        const auto hit = m_translated.constFind(sql);
        if (hit != m_translated.constEnd())
            return hit.value();
        if (m_translated.size() >= 1024)
            m_translated.clear();
        const QString result = TsqlBridge::toSqlite(sql);
        m_translated.insert(sql, result);
        return result;
    }

private:
    QMutex m_mutex;
    QHash<QString, QString> m_translated;
};

TranslationCache& translationCache()
{
    static TranslationCache cache;
    return cache;
}

} // namespace

QtSqlConnection::QtSqlConnection(const QString& connectionName) : m_name(connectionName)
{
    const QVariant handle = database().driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* raw = *static_cast<sqlite3* const*>(handle.constData());
        if (raw)
            SqliteExtensions::install(raw, &m_statementClock);
    }
}

QtSqlConnection::~QtSqlConnection()
{
    // The program releases a connection without closing it first (a new
    // OpenConnection simply replaces it). For Qt that release is the removal
    // of the handle, which wants it closed: it is closed here, right before
    // it is removed, and the server session ends with it.
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase QtSqlConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QString QtSqlConnection::dialect(const QString& sql)
{
    m_statementClock.nextStatement();
    return translationCache().translated(sql);
}

void QtSqlConnection::execute(const QString& sql)
{
    QSqlQuery q = statementOn(m_name);
    if (!q.exec(dialect(sql)))
        throw toProgramError(q.lastError());
}

int QtSqlConnection::executeWithParams(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = statementOn(m_name);
    if (!q.prepare(dialect(sql)))
        throw toProgramError(q.lastError());
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        throw toProgramError(q.lastError());
    // SQLite's count of changed rows.
    return q.numRowsAffected();
}

ResultSet QtSqlConnection::query(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = statementOn(m_name);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    bool ok;
    if (params.isEmpty()) {
        ok = q.exec(dialect(sql));
    } else {
        ok = q.prepare(dialect(sql));
        if (ok) {
            for (const QVariant& p : params)
                q.addBindValue(p);
            ok = q.exec();
        }
    }
    if (!ok)
        throw toProgramError(q.lastError());

    ResultSet result;
    const QSqlRecord record = q.record();
    const int columnCount = record.count();
    for (int i = 0; i < columnCount; ++i)
        result.columns << record.fieldName(i);

    // Declared types of the result columns, which tell an embedded
    // date-time column from a text or number.
    QVector<QByteArray> declTypes(columnCount);
    QVector<bool> hasDeclType(columnCount, false);
    const QVariant handle = q.result()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
        for (int i = 0; stmt && i < columnCount; ++i) {
            if (const char* t = sqlite3_column_decltype(stmt, i)) {
                declTypes[i] = t;
                hasDeclType[i] = true;
            }
        }
    }

    while (q.next()) {
        QVector<QVariant> row(columnCount);
        for (int i = 0; i < columnCount; ++i)
            row[i] = SqliteExtensions::readBack(q.value(i), hasDeclType[i] ? declTypes[i].constData() : nullptr);
        result.rows.push_back(row);
    }
    if (q.lastError().isValid())
        throw toProgramError(q.lastError());
    return result;
}

void QtSqlConnection::beginTransaction(SaveLock)
{
    // Take the write lock at once, whatever the transaction: a run reads the
    // current maximum of an identifier and inserts right after, so two runs
    // must not interleave; a one-row write waits for it no longer than any
    // other write (the busy time-out).
    execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void QtSqlConnection::commit() { execute(QStringLiteral("COMMIT")); }

void QtSqlConnection::rollback()
{
    QSqlDatabase db = database();
    if (!db.isValid() || !db.isOpen())
        return; // a closed handle has nothing left to roll back
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
}
