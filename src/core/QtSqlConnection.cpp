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

#include <cstring>
#include <string>
#include <vector>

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
    if (sqlite3* raw = handle())
        SqliteExtensions::install(raw, &m_statementClock);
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

QSqlDatabase QtSqlConnection::database() const { return QSqlDatabase::database(m_name, false); }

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

namespace {

// The error of the handle's last call, as Qt's driver reports it.
ProgramError sqliteError(sqlite3* db)
{
    const QString text = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(db))).trimmed();
    return ProgramError(ProgramError::kUnspecified,
                        text.isEmpty() ? QStringLiteral("The database reported an error without a description.") : text,
                        sqliteFailureCause(QString::number(sqlite3_extended_errcode(db))));
}

class Finalize {
public:
    explicit Finalize(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Finalize() { sqlite3_finalize(m_stmt); }
    Finalize(const Finalize&) = delete;
    Finalize& operator=(const Finalize&) = delete;

private:
    sqlite3_stmt* m_stmt;
};

// A statement without parameters prepared on the SQLite handle; null for
// one of nothing but blanks or a comment. Throws for a failure and for more
// than one statement, as Qt's driver does.
sqlite3_stmt* prepareOnHandle(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    if (sqlite3_prepare16_v2(db, sql.utf16(), int(sql.size() * sizeof(char16_t)), &stmt, &tail) != SQLITE_OK)
        throw sqliteError(db);
    if (tail && !QStringView(static_cast<const char16_t*>(tail)).trimmed().isEmpty()) {
        sqlite3_finalize(stmt);
        throw ProgramError(ProgramError::kUnspecified,
                           QStringLiteral("Unable to execute multiple statements at a time"),
                           FailureCause::ServerRefused);
    }
    return stmt;
}

// The next row of a statement: false at its end; throws for a failure.
bool stepOnHandle(sqlite3* db, sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        throw sqliteError(db);
    return true;
}

// Whether the values of a result column of that declared type come back as
// read (readBack changes none of them).
bool readsAsStored(const char* declType) { return declType && !SqliteExtensions::isDateTimeType(declType); }

// One value of the current row as Qt's driver reads it, other than a text
// (readOnHandle), turned back as readBack says.
QVariant otherValue(sqlite3_stmt* stmt, int i, const char* declType)
{
    QVariant v;
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        v = qlonglong(sqlite3_column_int64(stmt, i));
        break;
    case SQLITE_FLOAT:
        v = sqlite3_column_double(stmt, i);
        break;
    case SQLITE_NULL:
        v = QVariant(QMetaType::fromType<QString>());
        break;
    case SQLITE_BLOB:
        v = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
        break;
    default:
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                              sqlite3_column_bytes(stmt, i));
        break;
    }
    return readsAsStored(declType) ? v : SqliteExtensions::readBack(v, declType);
}

// A statement without parameters run straight on the SQLite handle, its
// rows read as Qt's driver reads them (whole numbers as 64-bit integers,
// other numbers as doubles, NULL as a null text, blobs as bytes, the rest
// as text; column names without double quotes), turned back as readBack
// says, and handed to `take` one by one. Qt's own query keeps a copy of
// each row and hands out copies of its values: on the tables that Details
// reads whole, a third of its time.
void readOnHandle(sqlite3* db, const QString& sql, const Connection::RowTaker& take,
                  const std::function<void(const QStringList& columns)>& named = {})
{
    sqlite3_stmt* stmt = prepareOnHandle(db, sql);
    const Finalize finalize(stmt);
    if (!stmt)
        return; // nothing but blanks or a comment
    const int columnCount = sqlite3_column_count(stmt);
    QStringList columns;
    QVector<const char*> declTypes(columnCount, nullptr);
    QVector<bool> asRead(columnCount, false);
    for (int i = 0; i < columnCount; ++i) {
        columns << QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(stmt, i)))
                       .remove(QLatin1Char('"'));
        declTypes[i] = sqlite3_column_decltype(stmt, i);
        asRead[i] = readsAsStored(declTypes[i]);
    }
    if (named)
        named(columns);
    // A column's text that repeats the row above (a table's columns repeat
    // their values as a rule: the same report, the same flag text) is the
    // same text shared, not converted and held again. A column whose first
    // rows repeat nothing (names, numbers as text) is not compared further.
    struct RepeatedText {
        std::string bytes; // the last text read, as stored
        QString text;
        bool held = false;
        bool compared = true;
        int repeats = 0;
        int others = 0;
    };
    std::vector<RepeatedText> last(static_cast<size_t>(columnCount));
    const QVariant nullText{QMetaType::fromType<QString>()};
    QVector<QVariant> row;
    for (;;) {
        if (!stepOnHandle(db, stmt))
            break;
        row.clear(); // a row the last call kept was moved out
        row.reserve(columnCount);
        for (int i = 0; i < columnCount; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                row.emplaceBack(qlonglong(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT:
                row.emplaceBack(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                row.append(nullText);
                break;
            case SQLITE_BLOB:
                row.emplaceBack(
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
                break;
            default: {
                // Stored as UTF-8: read as it is stored, not converted by
                // SQLite first.
                const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                const size_t size = size_t(sqlite3_column_bytes(stmt, i));
                RepeatedText& same = last[size_t(i)];
                if (same.held && same.bytes.size() == size
                    && (size == 0 || std::memcmp(same.bytes.data(), bytes, size) == 0)) {
                    ++same.repeats;
                    row.emplaceBack(same.text);
                    break;
                }
                QString text = QString::fromUtf8(bytes, qsizetype(size));
                if (same.compared) {
                    if (++same.others >= 32 && same.repeats == 0) {
                        same = RepeatedText();
                        same.compared = false;
                    } else {
                        same.bytes.assign(bytes, size);
                        same.text = text;
                        same.held = true;
                    }
                }
                row.emplaceBack(std::move(text));
                break;
            }
            }
            if (!asRead[i])
                row.back() = SqliteExtensions::readBack(row.back(), declTypes[i]);
        }
        take(columns, row);
    }
}

} // namespace

void QtSqlConnection::forEachRow(const QString& sql, const RowTaker& take)
{
    const QString statement = dialect(sql);
    readOnHandle(openHandle(), statement, take);
}

void QtSqlConnection::forEachInColumn(const QString& sql, int column, const CellTaker& take)
{
    const QString statement = dialect(sql);
    sqlite3* db = openHandle();
    sqlite3_stmt* stmt = prepareOnHandle(db, statement);
    const Finalize finalize(stmt);
    if (!stmt || !stepOnHandle(db, stmt))
        return;
    if (column < 0 || column >= sqlite3_column_count(stmt))
        throw ProgramError::itemNotFound();
    // A text of a column read as stored goes straight from its bytes into
    // the text handed on: no value and no row are made for it.
    const char* declType = sqlite3_column_decltype(stmt, column);
    const bool asRead = readsAsStored(declType);
    do {
        if (asRead && sqlite3_column_type(stmt, column) == SQLITE_TEXT) {
            QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                             sqlite3_column_bytes(stmt, column));
            take(&text, nullptr);
        } else {
            QVariant value = otherValue(stmt, column, declType);
            takeCell(value, take);
        }
    } while (stepOnHandle(db, stmt));
}

sqlite3* QtSqlConnection::openHandle() const
{
    openDatabase(m_name); // throws when it is not open
    sqlite3* db = handle();
    if (!db)
        throw ProgramError::unspecified(QStringLiteral("The connection to the database is not open."));
    return db;
}

sqlite3* QtSqlConnection::handle() const
{
    const QVariant handle = database().driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.constData());
    return nullptr;
}

ResultSet QtSqlConnection::query(const QString& sql, const QVariantList& params)
{
    if (params.isEmpty()) {
        ResultSet result;
        const QString statement = dialect(sql);
        readOnHandle(
            openHandle(), statement,
            [&](const QStringList&, QVector<QVariant>& row) { result.rows.push_back(std::move(row)); },
            [&](const QStringList& columns) { result.columns = columns; });
        return result;
    }
    // With parameters: through Qt's driver, which binds them.
    QSqlQuery q = statementOn(m_name);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    bool ok = q.prepare(dialect(sql));
    if (ok) {
        for (const QVariant& p : params)
            q.addBindValue(p);
        ok = q.exec();
    }
    if (!ok)
        throw toProgramError(q.lastError());

    ResultSet result;
    const QSqlRecord record = q.record();
    const int columnCount = record.count();
    for (int i = 0; i < columnCount; ++i)
        result.columns << record.fieldName(i);

    // Declared types of the result columns, which tell an embedded
    // date-time column from a text or number; worked out once per column.
    // A value of a declared type that is no date-time comes back as read.
    QVector<QByteArray> declTypes(columnCount);
    QVector<bool> hasDeclType(columnCount, false);
    QVector<bool> asRead(columnCount, false);
    const QVariant handle = q.result()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
        for (int i = 0; stmt && i < columnCount; ++i) {
            if (const char* t = sqlite3_column_decltype(stmt, i)) {
                declTypes[i] = t;
                hasDeclType[i] = true;
                asRead[i] = !SqliteExtensions::isDateTimeType(t);
            }
        }
    }

    while (q.next()) {
        QVector<QVariant> row(columnCount);
        for (int i = 0; i < columnCount; ++i)
            row[i] = asRead[i]
                         ? q.value(i)
                         : SqliteExtensions::readBack(q.value(i), hasDeclType[i] ? declTypes[i].constData() : nullptr);
        result.rows.push_back(std::move(row));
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
    // SQLite ends the transaction at every ROLLBACK, also at one that
    // reports an error (a journal it could not roll back stays for the next
    // opening to roll back); the one it refuses is a ROLLBACK without a
    // transaction. Either way nothing is left open to roll back.
    static_cast<void>(q.exec(QStringLiteral("ROLLBACK")));
}
