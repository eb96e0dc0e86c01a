#include "core/SqliteExtensions.h"

#include "core/Clock.h"
#include "core/ProgramError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <sqlite3.h>

#include <cmath>

namespace {

// ---- Reading date-times as SQL Server does -------------------------------

// A date (yyyy-MM-dd or yyyyMMdd), a time (H:m[:s[.fff]]), or a date and a
// time separated by blanks or a T; surrounding whitespace is trimmed by the
// caller.
const QRegularExpression& dateTimePattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(?:(?:(\\d{4})-(\\d{1,2})-(\\d{1,2})|(\\d{4})(\\d{2})(\\d{2}))(?:(?: +|T)(?=\\d)|$))?"
                       "(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,9}))?)?)?$"));
    return re;
}

// The text form ts_datetime produces (and QSQLITE writes for QDateTime).
const QRegularExpression& ownFormPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
    return re;
}

// The date-time a text stands for; invalid when it stands for none. An
// empty text is 1900-01-01 00:00, as on SQL Server.
QDateTime parseText(const QString& raw)
{
    const QString s = raw.trimmed();
    const QRegularExpressionMatch m = dateTimePattern().match(s);
    if (!m.hasMatch())
        return QDateTime();
    const auto num = [&m](int group) { return m.captured(group).toInt(); };
    QDate date(1900, 1, 1);
    if (m.hasCaptured(1))
        date = QDate(num(1), num(2), num(3));
    else if (m.hasCaptured(4))
        date = QDate(num(4), num(5), num(6));
    QTime time(0, 0);
    if (m.hasCaptured(7)) {
        const int ms = m.hasCaptured(10) ? (m.captured(10) + QStringLiteral("00")).left(3).toInt() : 0;
        time = QTime(num(7), num(8), m.hasCaptured(9) ? num(9) : 0, ms);
    }
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}

// SQL Server reads a number as days since 1900-01-01, the fraction as the
// time of day; invalid outside the years 1753 to 9999.
QDateTime fromDays(double days)
{
    if (!(days >= -53690.0 && days < 2958464.0))
        return QDateTime();
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    QDate date = QDate(1900, 1, 1).addDays(static_cast<qint64>(whole));
    if (ms >= 86400000)
        return QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

QByteArray ownForm(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec())
        .toLatin1();
}

// ---- SQL functions --------------------------------------------------------

const char kConversionFailed[] = "Conversion failed when converting date and/or time from character string.";

// The date-time an argument stands for. False with an error set on `ctx`
// when it stands for none; true with an invalid `out` for NULL.
bool argumentDateTime(sqlite3_context* ctx, sqlite3_value* v, QDateTime& out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        out = QDateTime();
        return true;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        out = fromDays(sqlite3_value_double(v));
        if (!out.isValid()) {
            sqlite3_result_error(ctx, "Arithmetic overflow error converting expression to data type datetime.", -1);
            return false;
        }
        return true;
    case SQLITE_TEXT:
        out =
            parseText(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
        if (!out.isValid()) {
            sqlite3_result_error(ctx, kConversionFailed, -1);
            return false;
        }
        return true;
    default:
        sqlite3_result_error(ctx, kConversionFailed, -1);
        return false;
    }
}

// ts_datetime(x): CAST(x AS DATETIME).
void tsDatetime(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    QDateTime dt;
    if (!argumentDateTime(ctx, argv[0], dt))
        return;
    if (!dt.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray text = ownForm(dt);
    sqlite3_result_text(ctx, text.constData(), text.size(), SQLITE_TRANSIENT);
}

// ts_getdate(): GETDATE(), the statement's time (see install).
void tsGetdate(sqlite3_context* ctx, int, sqlite3_value**)
{
    auto* statementClock = static_cast<SqliteExtensions::StatementClock*>(sqlite3_user_data(ctx));
    const QByteArray text = ownForm(statementClock ? statementClock->now() : Clock::now());
    sqlite3_result_text(ctx, text.constData(), text.size(), SQLITE_TRANSIENT);
}

// ts_datepart('hh' | 'mi' | 'ss', x): DATEPART(hh | mi | ss, x).
void tsDatepart(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const QByteArray part(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    QDateTime dt;
    if (!argumentDateTime(ctx, argv[1], dt))
        return;
    if (!dt.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QTime t = dt.time();
    if (part == "hh")
        sqlite3_result_int(ctx, t.hour());
    else if (part == "mi")
        sqlite3_result_int(ctx, t.minute());
    else if (part == "ss")
        sqlite3_result_int(ctx, t.second());
    else
        sqlite3_result_error(ctx, "ts_datepart: unknown date part", -1);
}

// Collation TSQL: letter case and trailing blanks do not count.
int tsqlCompare(void*, int n1, const void* p1, int n2, const void* p2)
{
    const char* a = static_cast<const char*>(p1);
    const char* b = static_cast<const char*>(p2);
    while (n1 > 0 && a[n1 - 1] == ' ')
        --n1;
    while (n2 > 0 && b[n2 - 1] == ' ')
        --n2;
    return QString::compare(QString::fromUtf8(a, n1), QString::fromUtf8(b, n2), Qt::CaseInsensitive);
}

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        throw ProgramError(rc, QString::fromUtf8(sqlite3_errmsg(db)));
}

// "datetime", "[datetime]", "datetime2](7" (SQLite's rendering of
// "[datetime2](7)") and the like name a date-time type.
} // namespace

QDateTime SqliteExtensions::StatementClock::now()
{
    if (m_readFor != m_statement) {
        m_time = Clock::now();
        m_readFor = m_statement;
    }
    return m_time;
}

void SqliteExtensions::install(sqlite3* db, StatementClock* statementClock)
{
    if (!db)
        throw ProgramError(SQLITE_MISUSE, QStringLiteral("No SQLite connection to extend"));
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    check(db, sqlite3_create_collation_v2(db, kCollation, SQLITE_UTF8, nullptr, tsqlCompare, nullptr));
    check(db, sqlite3_create_function_v2(db, "ts_datetime", 1, flags, nullptr, tsDatetime, nullptr, nullptr, nullptr));
    check(db, sqlite3_create_function_v2(db, "ts_datepart", 2, flags, nullptr, tsDatepart, nullptr, nullptr, nullptr));
    // Not deterministic: the time moves on from one statement to the next.
    check(db, sqlite3_create_function_v2(db, "ts_getdate", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, statementClock, tsGetdate,
                                         nullptr, nullptr, nullptr));
}

bool SqliteExtensions::isDateTimeType(const char* declType)
{
    QString name = QString::fromUtf8(declType).toLower();
    name.remove(u'[').remove(u']').remove(u'"');
    const int paren = name.indexOf(u'(');
    if (paren >= 0)
        name.truncate(paren);
    name = name.trimmed();
    return name == QLatin1String("datetime") || name == QLatin1String("date") || name == QLatin1String("smalldatetime")
           || name == QLatin1String("datetime2");
}

QVariant SqliteExtensions::readBack(const QVariant& raw, const char* declType)
{
    if (!declType) {
        if (raw.typeId() == QMetaType::QString && ownFormPattern().match(raw.toString()).hasMatch()) {
            const QDateTime dt = parseText(raw.toString());
            if (dt.isValid())
                return dt;
        }
        return raw;
    }
    if (!isDateTimeType(declType))
        return raw;
    if (raw.isNull())
        return QVariant(QMetaType::fromType<QDateTime>());
    switch (raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // yyyyMMdd, which numeric affinity made of a text such as '20241217 '.
        const qlonglong v = raw.toLongLong();
        if (v < 10000101 || v > 99991231)
            return raw;
        const QDate date(int(v / 10000), int(v / 100 % 100), int(v % 100));
        if (!date.isValid())
            return raw;
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    }
    case QMetaType::QString: {
        const QDateTime dt = parseText(raw.toString());
        return dt.isValid() ? QVariant(dt) : raw;
    }
    default:
        return raw;
    }
}
