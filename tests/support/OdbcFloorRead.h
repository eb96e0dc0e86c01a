#pragma once
// What the benchmarks' minimal ODBC clients (their floors) do with a
// statement they have executed, as the program does with its results:
// every row of every result fetched and each cell read as text, to the
// end, then the statement freed. Header only: the floor of a whole session
// links nothing but the driver manager.
#include <sql.h>
#include <sqlext.h>

inline void readEveryResultAndFree(SQLHSTMT stmt)
{
    SQLRETURN more = SQL_SUCCESS;
    while (SQL_SUCCEEDED(more)) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        while (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR value[256];
                SQLLEN length = 0;
                SQLGetData(stmt, c, SQL_C_WCHAR, value, sizeof value, &length);
            }
        }
        more = SQLMoreResults(stmt);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}
