#include "core/OdbcStatement.h"

#include "core/OdbcError.h"

#include <QDateTime>

#include <limits>

namespace {

// Text longer than this goes as a long text (NVARCHAR(MAX) on SQL Server).
constexpr qsizetype kLongestShortText = 4000;

// The pieces in which long values are read (bytes).
constexpr SQLLEN kPiece = 8192;

// SQL Server's own time and date-time-offset types, which the ODBC headers
// of the driver manager do not name.
constexpr SQLSMALLINT kSqlServerTime = -154;

} // namespace

// One bound parameter: its value in the form the driver reads, and its
// length or NULL indicator.
struct OdbcStatement::Parameter {
    QString text;
    QByteArray bytes;
    union {
        SQLINTEGER integer;
        SQLBIGINT bigInteger;
        SQLDOUBLE real;
        unsigned char bit;
        SQL_TIMESTAMP_STRUCT timestamp;
        SQL_DATE_STRUCT date;
        SQL_TIME_STRUCT time;
    } value{};
    SQLLEN indicator = 0;
};

OdbcStatement::OdbcStatement(SQLHDBC connection, int querySeconds) : m_connection(connection)
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &m_handle)))
        throw OdbcError(OdbcError::readDiagnostics(SQL_HANDLE_DBC, connection),
                        QStringLiteral("The database statement could not be made."));
    // The statement's own attributes, all of them here.
    if (querySeconds > 0)
        check(SQLSetStmtAttr(m_handle, SQL_ATTR_QUERY_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(querySeconds)), 0),
              "The statement's time limit could not be set.");
}

OdbcStatement::~OdbcStatement() { SQLFreeHandle(SQL_HANDLE_STMT, m_handle); }

void OdbcStatement::fail(const QString& fallback) const
{
    throw OdbcError(OdbcError::readDiagnostics(SQL_HANDLE_STMT, m_handle), fallback,
                    OdbcError::connectionDead(m_connection));
}

void OdbcStatement::check(SQLRETURN rc, const char* what) const
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail(QString::fromLatin1(what));
}

void OdbcStatement::bind(int position, const QVariant& v)
{
    auto p = std::make_unique<Parameter>();
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;

    if (!v.isValid() || v.isNull()) {
        p->indicator = SQL_NULL_DATA;
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            p->value.bit = v.toBool() ? 1 : 0;
            data = &p->value.bit;
            break;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
            cType = SQL_C_SLONG;
            sqlType = SQL_INTEGER;
            p->value.integer = v.toInt();
            data = &p->value.integer;
            break;
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            p->value.bigInteger = v.toLongLong();
            data = &p->value.bigInteger;
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            size = 15;
            p->value.real = v.toDouble();
            data = &p->value.real;
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime t = dt.time();
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            size = 23; // yyyy-mm-dd hh:mm:ss.fff
            digits = 3;
            p->value.timestamp = {SQLSMALLINT(d.year()),          SQLUSMALLINT(d.month()),  SQLUSMALLINT(d.day()),
                                  SQLUSMALLINT(t.hour()),         SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second()),
                                  SQLUINTEGER(t.msec()) * 1000000};
            data = &p->value.timestamp;
            break;
        }
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            cType = SQL_C_TYPE_DATE;
            sqlType = SQL_TYPE_DATE;
            size = 10;
            p->value.date = {SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
            data = &p->value.date;
            break;
        }
        case QMetaType::QTime: {
            const QTime t = v.toTime();
            cType = SQL_C_TYPE_TIME;
            sqlType = SQL_TYPE_TIME;
            size = 8;
            p->value.time = {SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second())};
            data = &p->value.time;
            break;
        }
        case QMetaType::QByteArray:
            p->bytes = v.toByteArray();
            cType = SQL_C_BINARY;
            sqlType = p->bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            size = SQLULEN(qMax<qsizetype>(1, p->bytes.size()));
            data = p->bytes.data();
            bufferLength = p->indicator = SQLLEN(p->bytes.size());
            break;
        default:
            p->text = v.toString();
            break;
        }
    }
    if (cType == SQL_C_WCHAR) {
        // UTF-16 as it stands; the length counts bytes, the size characters.
        sqlType = p->text.size() > kLongestShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        size = SQLULEN(qMax<qsizetype>(1, p->text.size()));
        if (p->indicator != SQL_NULL_DATA) {
            data = odbcText(p->text);
            bufferLength = p->indicator = SQLLEN(p->text.size() * sizeof(SQLWCHAR));
        }
    }
    check(SQLBindParameter(m_handle, SQLUSMALLINT(position), SQL_PARAM_INPUT, cType, sqlType, size, digits, data,
                           bufferLength, &p->indicator),
          "A statement parameter could not be bound.");
    m_parameters.push_back(std::move(p));
}

void OdbcStatement::execute(const QString& sql, const QVariantList& params)
{
    for (qsizetype i = 0; i < params.size(); ++i)
        bind(int(i + 1), params[i]);
    QString text = sql;
    // SQL_NO_DATA: a searched update or delete that changed no row.
    check(SQLExecDirectW(m_handle, odbcText(text), SQLINTEGER(text.size())), "The statement failed.");
}

int OdbcStatement::rowsChanged()
{
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(m_handle, &count)))
        return -1;
    return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(count);
}

ResultSet OdbcStatement::results()
{
    ResultSet first;
    bool taken = false;
    for (;;) {
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(m_handle, &columns), "The statement's result could not be read.");
        if (columns > 0 && !taken) {
            first = readResult(columns);
            taken = true;
        }
        // Discards what is left of this result and moves to the next.
        const SQLRETURN rc = SQLMoreResults(m_handle);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, "The statement failed.");
    }
    return first;
}

ResultSet OdbcStatement::readResult(SQLSMALLINT columnCount)
{
    ResultSet rs;
    QVector<SQLSMALLINT> types(columnCount);
    for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        check(SQLDescribeColW(m_handle, SQLUSMALLINT(c), name, SQLSMALLINT(std::size(name)), &nameLength, &types[c - 1],
                              &size, &digits, &nullable),
              "The statement's columns could not be read.");
        rs.columns << fromOdbcText(name, qBound(qsizetype(0), qsizetype(nameLength), qsizetype(std::size(name)) - 1));
    }
    for (;;) {
        const SQLRETURN rc = SQLFetch(m_handle);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, "A row of the statement's result could not be read.");
        QVector<QVariant> row(columnCount);
        for (SQLSMALLINT c = 1; c <= columnCount; ++c)
            row[c - 1] = readValue(SQLUSMALLINT(c), types[c - 1]);
        rs.rows.push_back(row);
    }
    return rs;
}

QVariant OdbcStatement::readValue(SQLUSMALLINT column, SQLSMALLINT type)
{
    SQLLEN indicator = 0;
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: {
        SQLINTEGER v = 0;
        check(SQLGetData(m_handle, column, SQL_C_SLONG, &v, sizeof v, &indicator), "A value could not be read.");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(int(v));
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        check(SQLGetData(m_handle, column, SQL_C_SBIGINT, &v, sizeof v, &indicator), "A value could not be read.");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(qint64(v));
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        SQLDOUBLE v = 0;
        check(SQLGetData(m_handle, column, SQL_C_DOUBLE, &v, sizeof v, &indicator), "A value could not be read.");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(double(v));
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT v{};
        check(SQLGetData(m_handle, column, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &indicator),
              "A value could not be read.");
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        return QDateTime(QDate(v.year, v.month, v.day), QTime(v.hour, v.minute, v.second, int(v.fraction / 1000000)));
    }
    case SQL_TYPE_DATE:
    case SQL_DATE: {
        SQL_DATE_STRUCT v{};
        check(SQLGetData(m_handle, column, SQL_C_TYPE_DATE, &v, sizeof v, &indicator), "A value could not be read.");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(QDate(v.year, v.month, v.day));
    }
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSqlServerTime: {
        SQL_TIME_STRUCT v{};
        check(SQLGetData(m_handle, column, SQL_C_TYPE_TIME, &v, sizeof v, &indicator), "A value could not be read.");
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(QTime(v.hour, v.minute, v.second));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return readBinary(column);
    default:
        return readText(column);
    }
}

QVariant OdbcStatement::readText(SQLUSMALLINT column)
{
    // Not a null string: an empty text is a value, not NULL.
    QString text = QStringLiteral("");
    QVector<SQLWCHAR> piece(kPiece / sizeof(SQLWCHAR));
    const SQLLEN pieceBytes = SQLLEN(piece.size() * sizeof(SQLWCHAR));
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(m_handle, column, SQL_C_WCHAR, piece.data(), pieceBytes, &indicator);
        if (rc == SQL_NO_DATA)
            break; // the last piece was read before
        check(rc, "A text value could not be read.");
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        // A piece that did not hold the rest fills the buffer but for its
        // terminating NUL; otherwise the indicator says what it holds.
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= pieceBytes);
        const qsizetype units = more ? piece.size() - 1 : qsizetype(indicator / SQLLEN(sizeof(SQLWCHAR)));
        text += fromOdbcText(piece.constData(), units);
        if (!more)
            break;
    }
    return text;
}

QVariant OdbcStatement::readBinary(SQLUSMALLINT column)
{
    QByteArray bytes;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(m_handle, column, SQL_C_BINARY, piece.data(), kPiece, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, "A binary value could not be read.");
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > kPiece);
        bytes.append(piece.constData(), more ? kPiece : qsizetype(indicator));
        if (!more)
            break;
    }
    return bytes;
}
