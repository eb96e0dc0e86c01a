#pragma once
// The functions of FreeTDS's ODBC driver, loaded by the double from the
// library the build found (EXCISE_FREETDS_DRIVER). The double defines the
// ones it changes (EXCISE_DOUBLE_OWN) in DriverDouble.cpp; every other one
// (EXCISE_DOUBLE_FORWARDED) is a jump into FreeTDS's own, arguments and
// result untouched. FreeTds::name calls FreeTDS's function of that name.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#define EXCISE_DOUBLE_OWN(X)                                                                                           \
    X(SQLDriverConnect)                                                                                                \
    X(SQLDriverConnectW)                                                                                               \
    X(SQLSetConnectAttr)                                                                                               \
    X(SQLSetConnectAttrW)                                                                                              \
    X(SQLSetConnectOption)                                                                                             \
    X(SQLSetConnectOptionW)                                                                                            \
    X(SQLGetConnectAttr)                                                                                               \
    X(SQLGetConnectAttrW)                                                                                              \
    X(SQLGetConnectOption)                                                                                             \
    X(SQLGetConnectOptionW)                                                                                            \
    X(SQLEndTran)                                                                                                      \
    X(SQLTransact)                                                                                                     \
    X(SQLDisconnect)                                                                                                   \
    X(SQLFreeHandle)                                                                                                   \
    X(SQLFreeConnect)                                                                                                  \
    X(SQLGetDiagRec)                                                                                                   \
    X(SQLGetDiagRecW)                                                                                                  \
    X(SQLGetDiagField)                                                                                                 \
    X(SQLGetDiagFieldW)                                                                                                \
    X(SQLError)                                                                                                        \
    X(SQLErrorW)                                                                                                       \
    X(SQLBindParameter)                                                                                                \
    X(SQLExecute)                                                                                                      \
    X(SQLExecDirect)                                                                                                   \
    X(SQLExecDirectW)                                                                                                  \
    X(SQLFreeStmt)

#define EXCISE_DOUBLE_FORWARDED(X)                                                                                     \
    X(SQLAllocConnect)                                                                                                 \
    X(SQLAllocEnv)                                                                                                     \
    X(SQLAllocHandle)                                                                                                  \
    X(SQLAllocStmt)                                                                                                    \
    X(SQLBindCol)                                                                                                      \
    X(SQLBindParam)                                                                                                    \
    X(SQLCancel)                                                                                                       \
    X(SQLCloseCursor)                                                                                                  \
    X(SQLColAttribute)                                                                                                 \
    X(SQLColAttributeW)                                                                                                \
    X(SQLColAttributes)                                                                                                \
    X(SQLColumnPrivileges)                                                                                             \
    X(SQLColumnPrivilegesW)                                                                                            \
    X(SQLColumns)                                                                                                      \
    X(SQLColumnsW)                                                                                                     \
    X(SQLConnect)                                                                                                      \
    X(SQLConnectW)                                                                                                     \
    X(SQLCopyDesc)                                                                                                     \
    X(SQLDescribeCol)                                                                                                  \
    X(SQLDescribeColW)                                                                                                 \
    X(SQLExtendedFetch)                                                                                                \
    X(SQLFetch)                                                                                                        \
    X(SQLFetchScroll)                                                                                                  \
    X(SQLForeignKeys)                                                                                                  \
    X(SQLForeignKeysW)                                                                                                 \
    X(SQLFreeEnv)                                                                                                      \
    X(SQLGetCursorName)                                                                                                \
    X(SQLGetCursorNameW)                                                                                               \
    X(SQLGetData)                                                                                                      \
    X(SQLGetDescField)                                                                                                 \
    X(SQLGetDescFieldW)                                                                                                \
    X(SQLGetDescRec)                                                                                                   \
    X(SQLGetDescRecW)                                                                                                  \
    X(SQLGetEnvAttr)                                                                                                   \
    X(SQLGetFunctions)                                                                                                 \
    X(SQLGetInfo)                                                                                                      \
    X(SQLGetInfoW)                                                                                                     \
    X(SQLGetStmtAttr)                                                                                                  \
    X(SQLGetStmtAttrW)                                                                                                 \
    X(SQLGetStmtOption)                                                                                                \
    X(SQLGetTypeInfo)                                                                                                  \
    X(SQLGetTypeInfoW)                                                                                                 \
    X(SQLMoreResults)                                                                                                  \
    X(SQLNativeSql)                                                                                                    \
    X(SQLNativeSqlW)                                                                                                   \
    X(SQLNumParams)                                                                                                    \
    X(SQLNumResultCols)                                                                                                \
    X(SQLParamData)                                                                                                    \
    X(SQLParamOptions)                                                                                                 \
    X(SQLPrepare)                                                                                                      \
    X(SQLPrepareW)                                                                                                     \
    X(SQLPrimaryKeys)                                                                                                  \
    X(SQLPrimaryKeysW)                                                                                                 \
    X(SQLProcedureColumns)                                                                                             \
    X(SQLProcedureColumnsW)                                                                                            \
    X(SQLProcedures)                                                                                                   \
    X(SQLProceduresW)                                                                                                  \
    X(SQLPutData)                                                                                                      \
    X(SQLRowCount)                                                                                                     \
    X(SQLSetCursorName)                                                                                                \
    X(SQLSetCursorNameW)                                                                                               \
    X(SQLSetDescField)                                                                                                 \
    X(SQLSetDescFieldW)                                                                                                \
    X(SQLSetDescRec)                                                                                                   \
    X(SQLSetEnvAttr)                                                                                                   \
    X(SQLSetParam)                                                                                                     \
    X(SQLSetPos)                                                                                                       \
    X(SQLSetScrollOptions)                                                                                             \
    X(SQLSetStmtAttr)                                                                                                  \
    X(SQLSetStmtAttrW)                                                                                                 \
    X(SQLSetStmtOption)                                                                                                \
    X(SQLSpecialColumns)                                                                                               \
    X(SQLSpecialColumnsW)                                                                                              \
    X(SQLStatistics)                                                                                                   \
    X(SQLStatisticsW)                                                                                                  \
    X(SQLTablePrivileges)                                                                                              \
    X(SQLTablePrivilegesW)                                                                                             \
    X(SQLTables)                                                                                                       \
    X(SQLTablesW)

#define EXCISE_DOUBLE_DECLARE(name) extern "C" __attribute__((visibility("hidden"))) void* excise_freetds_##name;
EXCISE_DOUBLE_OWN(EXCISE_DOUBLE_DECLARE)
EXCISE_DOUBLE_FORWARDED(EXCISE_DOUBLE_DECLARE)
#undef EXCISE_DOUBLE_DECLARE

namespace FreeTds {
#define EXCISE_DOUBLE_CALLER(name)                                                                                     \
    template <typename... Args>                                                                                        \
    inline SQLRETURN name(Args... args)                                                                                \
    {                                                                                                                  \
        return reinterpret_cast<decltype(&::name)>(excise_freetds_##name)(args...);                                    \
    }
EXCISE_DOUBLE_OWN(EXCISE_DOUBLE_CALLER)
EXCISE_DOUBLE_FORWARDED(EXCISE_DOUBLE_CALLER)
#undef EXCISE_DOUBLE_CALLER
} // namespace FreeTds
