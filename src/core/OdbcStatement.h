#pragma once
// One statement on an open ODBC connection, run once and read to its end.
//  - Forward-only and read-only (ODBC's default cursor): no server cursor,
//    no scrolling, each row read once.
//  - Executed directly (SQLExecDirectW), its `?` parameters bound: one
//    round trip, no prepare and unprepare around it.
//  - Text travels as UTF-16: parameters bound as SQL_C_WCHAR to
//    SQL_WVARCHAR (NVARCHAR on SQL Server), columns read as SQL_C_WCHAR in
//    pieces until the whole value is read.
//  - Values read back: NULL as a null QVariant; bit and the integer types
//    up to int as int, bigint as qint64; decimal, numeric, float and real
//    as double; date-time columns as QDateTime, date as QDate, time as
//    QTime; binary as QByteArray; everything else as text.
// Every failure throws OdbcError with the statement's diagnostic records.
// No statement waits without a limit: each has its own time limit.
#include "core/Connection.h"
#include "core/OdbcApi.h"

#include <memory>
#include <vector>

class OdbcStatement {
public:
    // `querySeconds`: the statement's time limit (SQL_ATTR_QUERY_TIMEOUT);
    // past it the driver cancels the statement and it fails with HYT00.
    OdbcStatement(SQLHDBC connection, int querySeconds);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    // Binds `params` to the statement's markers in order and runs it.
    void execute(const QString& sql, const QVariantList& params = {});
    // The rows the statement's first result changed (-1 where the driver
    // cannot tell). Right after execute.
    int rowsChanged();
    // The statement's first result that has columns, read whole; every
    // result is read to the end of the statement's answer, so that an error
    // reported after the first result is not missed.
    ResultSet results();

private:
    struct Parameter;

    [[noreturn]] void fail(const QString& fallback) const;
    void check(SQLRETURN rc, const char* what) const;
    void bind(int position, const QVariant& value);
    ResultSet readResult(SQLSMALLINT columnCount);
    QVariant readValue(SQLUSMALLINT column, SQLSMALLINT type);
    QVariant readText(SQLUSMALLINT column);
    QVariant readBinary(SQLUSMALLINT column);

    SQLHDBC m_connection;
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
    // What the bound parameters point at, kept until the statement ends.
    std::vector<std::unique_ptr<Parameter>> m_parameters;
};
