// A test double of Microsoft's SQL Server ODBC drivers: an ODBC driver
// that unixODBC loads under a Microsoft driver's name and that hands every
// call on to FreeTDS's driver, except where Microsoft's drivers document a
// behaviour of their own that matters to the program (docs/odbc-drivers.md):
//  - manual-commit mode is SET IMPLICIT_TRANSACTIONS ON, sent when
//    SQL_ATTR_AUTOCOMMIT is switched off (at once, or right after the
//    connection is made); FreeTDS itself stays in automatic-commit mode;
//  - SQLEndTran sends IF @@TRANCOUNT > 0 COMMIT TRAN (or ROLLBACK TRAN) in
//    manual-commit mode, and nothing in automatic-commit mode;
//  - switching back to automatic commits commits an open transaction and
//    sends SET IMPLICIT_TRANSACTIONS OFF;
//  - the requests of the connection that are no statement of the
//    application's (SQLEndTran, the switches of the commit mode) wait no
//    longer than SQL_ATTR_CONNECTION_TIMEOUT, "the number of seconds to wait
//    for any request on the connection to complete", and past it fail with
//    HYT01 "Connection timeout expired" (0, the default: no limit); the login
//    (SQL_ATTR_LOGIN_TIMEOUT) and each statement (SQL_ATTR_QUERY_TIMEOUT)
//    FreeTDS bounds itself, as the attributes say;
//  - Microsoft's connection-string syntax (ConnectionString.h);
//  - narrow text parameters (SQL_C_CHAR) pass through the client's ANSI code
//    page (1252, a western Windows's) and lose what it cannot carry: each
//    such character becomes '?', as WideCharToMultiByte's default character
//    (without its best-fit look-alikes). Wide text (SQL_C_WCHAR) goes as it
//    is, NVARCHAR for SQL_WVARCHAR.
// Everything else goes to FreeTDS as it came: the functions this file does
// not define jump straight into FreeTDS's (Forwarders.cpp).
//
// The double's own failures (a translation it refuses, a statement of its
// own that fails) are reported as the connection's diagnostic records.
#include "odbc_double/ConnectFailure.h"
#include "odbc_double/ConnectionString.h"
#include "odbc_double/Forwarders.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the double keeps of one connection handle.
struct Connection {
    bool connected = false;
    bool autocommit = true;
    SQLULEN connectionTimeout = 0;       // SQL_ATTR_CONNECTION_TIMEOUT, seconds
    ConnectAttempt attempt;              // of the last connect
    std::vector<Diagnostic> diagnostics; // of the double's last failure
};

// A narrow text parameter as the application bound it.
struct NarrowParameter {
    SQLUSMALLINT number;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLPOINTER data;
    SQLLEN capacity;
    SQLLEN* indicator;
};

// What the double keeps of one statement handle: its narrow parameters,
// and their text after the ANSI code page, which FreeTDS is given.
struct Statement {
    std::vector<NarrowParameter> narrow;
    std::vector<std::string> converted;
    std::vector<SQLLEN> lengths;
};

std::mutex g_mutex;
std::map<SQLHDBC, Connection> g_connections;
std::map<SQLHSTMT, Statement> g_statements;

Connection& state(SQLHDBC dbc) { return g_connections[dbc]; }

// ---- Text --------------------------------------------------------------------

std::string utf8(const SQLWCHAR* text, SQLINTEGER length)
{
    std::string out;
    if (!text)
        return out;
    if (length == SQL_NTS)
        for (length = 0; text[length]; ++length) {}
    for (SQLINTEGER i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else {
            c = b & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// Whether code page 1252 has a character for the code point.
bool inCodePage1252(char32_t c)
{
    static const char32_t extra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                     0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (const char32_t e : extra)
        if (c == e)
            return true;
    return false;
}

// UTF-8 text as it comes back from the ANSI code page: every character the
// code page lacks is '?'.
std::string throughAnsiCodePage(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (inCodePage1252(c))
            out.append(text, i, n);
        else
            out += '?';
        i += n;
    }
    return out;
}

// Right before a statement runs: FreeTDS is given each narrow parameter's
// text as it is after the ANSI code page (read from the application's
// buffer now, as a driver reads it at execution).
void narrowParametersThroughAnsi(SQLHSTMT stmt)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_statements.find(stmt);
    if (it == g_statements.end())
        return;
    Statement& s = it->second;
    s.converted.assign(s.narrow.size(), std::string());
    s.lengths.assign(s.narrow.size(), 0);
    for (size_t i = 0; i < s.narrow.size(); ++i) {
        const NarrowParameter& p = s.narrow[i];
        const SQLLEN length = p.indicator ? *p.indicator : SQL_NTS;
        if (length == SQL_NULL_DATA || length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET || !p.data)
            continue;
        const char* data = static_cast<const char*>(p.data);
        const std::string text = length == SQL_NTS ? std::string(data) : std::string(data, size_t(length));
        s.converted[i] = throughAnsiCodePage(text);
        s.lengths[i] = SQLLEN(s.converted[i].size());
        FreeTds::SQLBindParameter(stmt, p.number, SQL_PARAM_INPUT, SQL_C_CHAR, p.sqlType, p.size, p.digits,
                                  s.converted[i].data(), s.lengths[i], &s.lengths[i]);
    }
}

// ---- The double's own statements and failures ----------------------------------

void failWith(Connection& c, const std::string& state, const std::string& message)
{
    c.diagnostics.push_back({state, 0, "[excise ODBC driver double] " + message});
}

// Runs one batch through FreeTDS on the connection and reads it to its end;
// on failure the batch's diagnostic records become the connection's.
SQLRETURN runBatch(SQLHDBC dbc, Connection& c, const char* sql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = FreeTds::SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(rc)) {
        failWith(c, "HY000", std::string("no statement for: ") + sql);
        return SQL_ERROR;
    }
    // A request of the connection: bounded by the connection's time limit.
    if (c.connectionTimeout > 0)
        FreeTds::SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(c.connectionTimeout), 0);
    std::u16string text = utf16(sql);
    rc = FreeTds::SQLExecDirectW(stmt, wide(text), SQLINTEGER(text.size()));
    while (SQL_SUCCEEDED(rc))
        rc = FreeTds::SQLMoreResults(stmt);
    if (rc != SQL_NO_DATA) {
        const size_t first = c.diagnostics.size();
        for (SQLSMALLINT record = 1;; ++record) {
            SQLWCHAR sqlState[6] = {};
            SQLWCHAR message[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(FreeTds::SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, record, sqlState, &native, message,
                                                       SQLSMALLINT(sizeof message / sizeof *message), &length)))
                break;
            c.diagnostics.push_back({utf8(sqlState, 5), native, utf8(message, SQL_NTS)});
        }
        // FreeTDS's statement time-out is the connection's here.
        for (size_t i = first; i < c.diagnostics.size(); ++i)
            if (c.diagnostics[i].state == "HYT00")
                c.diagnostics[i] = {"HYT01", 0, "[excise ODBC driver double] Connection timeout expired"};
        if (c.diagnostics.empty())
            failWith(c, "HY000", std::string("failed: ") + sql);
    }
    FreeTds::SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rc == SQL_NO_DATA ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN setAutocommit(SQLHDBC dbc, Connection& c, bool on)
{
    if (c.connected && on != c.autocommit) {
        // Microsoft: "If an application switches from manual-commit to
        // autocommit mode, the driver commits any transactions currently
        // open on the connection."
        const SQLRETURN rc = runBatch(dbc, c,
                                      on ? "IF @@TRANCOUNT > 0 COMMIT TRAN; SET IMPLICIT_TRANSACTIONS OFF"
                                         : "SET IMPLICIT_TRANSACTIONS ON");
        if (rc != SQL_SUCCESS)
            return rc;
    }
    c.autocommit = on;
    return SQL_SUCCESS;
}

SQLRETURN endTransaction(SQLHDBC dbc, SQLSMALLINT completion)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    Connection& c = state(dbc);
    c.diagnostics.clear();
    if (c.autocommit)
        return SQL_SUCCESS;
    return runBatch(dbc, c,
                    completion == SQL_COMMIT ? "IF @@TRANCOUNT > 0 COMMIT TRAN" : "IF @@TRANCOUNT > 0 ROLLBACK TRAN");
}

// FreeTDS's diagnostic records of a handle.
std::vector<Diagnostic> freeTdsDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::vector<Diagnostic> records;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR sqlState[6] = {};
        SQLWCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(FreeTds::SQLGetDiagRecW(type, handle, record, sqlState, &native, message,
                                                   SQLSMALLINT(sizeof message / sizeof *message), &length)))
            break;
        records.push_back({utf8(sqlState, 5), native, utf8(message, SQL_NTS)});
    }
    return records;
}

SQLRETURN afterConnect(SQLHDBC dbc, SQLRETURN rc)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    Connection& c = state(dbc);
    if (!SQL_SUCCEEDED(rc)) {
        // The failure in Microsoft's words: the connection's own records.
        c.diagnostics = microsoftConnectFailure(freeTdsDiagnostics(SQL_HANDLE_DBC, dbc), c.attempt);
        return rc;
    }
    c.connected = true;
    if (!c.autocommit) {
        c.autocommit = true;
        if (setAutocommit(dbc, c, false) != SQL_SUCCESS)
            return SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

// The translated string, or the reason written into the connection's
// diagnostics (an empty optional-like result).
bool translated(SQLHDBC dbc, const std::string& microsoft, std::string& freeTds)
{
    const TranslatedConnection t = translateConnectionString(microsoft);
    const std::lock_guard<std::mutex> lock(g_mutex);
    Connection& c = state(dbc);
    c.diagnostics.clear();
    if (!t.ok) {
        failWith(c, "08001", "cannot connect: " + t.error);
        return false;
    }
    freeTds = t.freeTds;
    c.attempt = t.attempt;
    return true;
}

// The double's diagnostics of a connection, when it has any.
const std::vector<Diagnostic>* ownDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    if (type != SQL_HANDLE_DBC)
        return nullptr;
    const auto it = g_connections.find(handle);
    return it == g_connections.end() || it->second.diagnostics.empty() ? nullptr : &it->second.diagnostics;
}

template <typename Char>
void copyText(const std::string& text, Char* buffer, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    std::u16string w = utf16(text);
    if (length)
        *length = SQLSMALLINT(sizeof(Char) == 1 ? text.size() : w.size());
    if (!buffer || capacity <= 0)
        return;
    const size_t n = std::min<size_t>(size_t(capacity - 1), sizeof(Char) == 1 ? text.size() : w.size());
    for (size_t i = 0; i < n; ++i)
        buffer[i] = sizeof(Char) == 1 ? Char(text[i]) : Char(w[i]);
    buffer[n] = 0;
}

template <typename Char>
SQLRETURN diagRec(const std::vector<Diagnostic>& d, SQLSMALLINT record, Char* sqlState, SQLINTEGER* native,
                  Char* message, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    if (record < 1 || size_t(record) > d.size())
        return SQL_NO_DATA;
    const Diagnostic& r = d[size_t(record - 1)];
    copyText(r.state, sqlState, 6, nullptr);
    if (native)
        *native = r.native;
    copyText(r.message, message, capacity, length);
    return SQL_SUCCESS;
}

template <typename Char>
SQLRETURN diagField(const std::vector<Diagnostic>& d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info,
                    SQLSMALLINT capacity, SQLSMALLINT* length)
{
    if (record == 0) {
        if (field == SQL_DIAG_NUMBER) {
            *static_cast<SQLINTEGER*>(info) = SQLINTEGER(d.size());
            return SQL_SUCCESS;
        }
        if (field == SQL_DIAG_RETURNCODE) {
            *static_cast<SQLRETURN*>(info) = SQL_ERROR;
            return SQL_SUCCESS;
        }
        return SQL_NO_DATA;
    }
    if (record < 0 || size_t(record) > d.size())
        return SQL_NO_DATA;
    const Diagnostic& r = d[size_t(record - 1)];
    const SQLSMALLINT chars = SQLSMALLINT(capacity / SQLSMALLINT(sizeof(Char)));
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        copyText(r.state, static_cast<Char*>(info), chars, length);
        break;
    case SQL_DIAG_MESSAGE_TEXT:
        copyText(r.message, static_cast<Char*>(info), chars, length);
        break;
    case SQL_DIAG_NATIVE:
        *static_cast<SQLINTEGER*>(info) = r.native;
        break;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        copyText("ODBC 3.0", static_cast<Char*>(info), chars, length);
        break;
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        copyText("", static_cast<Char*>(info), chars, length);
        break;
    default:
        return SQL_NO_DATA;
    }
    if (length && sizeof(Char) == 2)
        *length = SQLSMALLINT(*length * 2);
    return SQL_SUCCESS;
}

SQLRETURN setConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLULEN value, bool wideCall, SQLPOINTER pointer,
                         SQLINTEGER length)
{
    if (attribute == SQL_ATTR_CONNECTION_TIMEOUT) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        state(dbc).connectionTimeout = value;
    }
    if (attribute != SQL_ATTR_AUTOCOMMIT)
        return wideCall ? FreeTds::SQLSetConnectAttrW(dbc, attribute, pointer, length)
                        : FreeTds::SQLSetConnectAttr(dbc, attribute, pointer, length);
    const std::lock_guard<std::mutex> lock(g_mutex);
    Connection& c = state(dbc);
    c.diagnostics.clear();
    return setAutocommit(dbc, c, value == SQL_AUTOCOMMIT_ON);
}

bool autocommitOf(SQLHDBC dbc, SQLPOINTER value)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    *static_cast<SQLUINTEGER*>(value) = state(dbc).autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return true;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion)
{
    std::string freeTds;
    if (!translated(dbc, utf8(in, inLength), freeTds))
        return SQL_ERROR;
    std::u16string text = utf16(freeTds);
    return afterConnect(dbc, FreeTds::SQLDriverConnectW(dbc, window, wide(text), SQLSMALLINT(text.size()), out,
                                                        outCapacity, outLength, completion));
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion)
{
    const std::string microsoft = inLength == SQL_NTS ? std::string(reinterpret_cast<char*>(in))
                                                      : std::string(reinterpret_cast<char*>(in), size_t(inLength));
    std::string freeTds;
    if (!translated(dbc, microsoft, freeTds))
        return SQL_ERROR;
    return afterConnect(dbc, FreeTds::SQLDriverConnect(dbc, window, reinterpret_cast<SQLCHAR*>(freeTds.data()),
                                                       SQLSMALLINT(freeTds.size()), out, outCapacity, outLength,
                                                       completion));
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    return setConnectAttr(dbc, attribute, SQLULEN(value), false, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    return setConnectAttr(dbc, attribute, SQLULEN(value), true, value, length);
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
    if (option != SQL_AUTOCOMMIT)
        return FreeTds::SQLSetConnectOption(dbc, option, value);
    return setConnectAttr(dbc, option, value, false, nullptr, 0);
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
    if (option != SQL_AUTOCOMMIT)
        return FreeTds::SQLSetConnectOptionW(dbc, option, value);
    return setConnectAttr(dbc, option, value, true, nullptr, 0);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                    SQLINTEGER* length)
{
    if (attribute == SQL_ATTR_AUTOCOMMIT && autocommitOf(dbc, value))
        return SQL_SUCCESS;
    return FreeTds::SQLGetConnectAttr(dbc, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                     SQLINTEGER* length)
{
    if (attribute == SQL_ATTR_AUTOCOMMIT && autocommitOf(dbc, value))
        return SQL_SUCCESS;
    return FreeTds::SQLGetConnectAttrW(dbc, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    if (option == SQL_AUTOCOMMIT && autocommitOf(dbc, value))
        return SQL_SUCCESS;
    return FreeTds::SQLGetConnectOption(dbc, option, value);
}

SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    if (option == SQL_AUTOCOMMIT && autocommitOf(dbc, value))
        return SQL_SUCCESS;
    return FreeTds::SQLGetConnectOptionW(dbc, option, value);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    // The driver manager ends an environment's transactions connection by
    // connection.
    if (type != SQL_HANDLE_DBC)
        return FreeTds::SQLEndTran(type, handle, completion);
    return endTransaction(handle, completion);
}

SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion)
{
    if (dbc == SQL_NULL_HDBC)
        return FreeTds::SQLTransact(env, dbc, completion);
    return endTransaction(dbc, SQLSMALLINT(completion));
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        Connection& c = state(dbc);
        c.connected = false;
        c.autocommit = true;
        c.diagnostics.clear();
    }
    return FreeTds::SQLDisconnect(dbc);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (type == SQL_HANDLE_DBC)
            g_connections.erase(handle);
        else if (type == SQL_HANDLE_STMT)
            g_statements.erase(handle);
    }
    return FreeTds::SQLFreeHandle(type, handle);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option)
{
    if (option == SQL_DROP || option == SQL_RESET_PARAMS) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_statements.erase(stmt);
    }
    return FreeTds::SQLFreeStmt(stmt, option);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER data,
                                   SQLLEN capacity, SQLLEN* indicator)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        Statement& s = g_statements[stmt];
        s.narrow.erase(std::remove_if(s.narrow.begin(), s.narrow.end(),
                                      [number](const NarrowParameter& p) { return p.number == number; }),
                       s.narrow.end());
        if (cType == SQL_C_CHAR && io == SQL_PARAM_INPUT)
            s.narrow.push_back({number, sqlType, size, digits, data, capacity, indicator});
    }
    return FreeTds::SQLBindParameter(stmt, number, io, cType, sqlType, size, digits, data, capacity, indicator);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt)
{
    narrowParametersThroughAnsi(stmt);
    return FreeTds::SQLExecute(stmt);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length)
{
    narrowParametersThroughAnsi(stmt);
    return FreeTds::SQLExecDirect(stmt, text, length);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length)
{
    narrowParametersThroughAnsi(stmt);
    return FreeTds::SQLExecDirectW(stmt, text, length);
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_connections.erase(dbc);
    }
    return FreeTds::SQLFreeConnect(dbc);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (const auto* own = ownDiagnostics(type, handle))
            return diagRec(*own, record, sqlState, native, message, capacity, length);
    }
    return FreeTds::SQLGetDiagRecW(type, handle, record, sqlState, native, message, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (const auto* own = ownDiagnostics(type, handle))
            return diagRec(*own, record, sqlState, native, message, capacity, length);
    }
    return FreeTds::SQLGetDiagRec(type, handle, record, sqlState, native, message, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER info, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (const auto* own = ownDiagnostics(type, handle))
            return diagField<SQLWCHAR>(*own, record, field, info, capacity, length);
    }
    return FreeTds::SQLGetDiagFieldW(type, handle, record, field, info, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (const auto* own = ownDiagnostics(type, handle))
            return diagField<SQLCHAR>(*own, record, field, info, capacity, length);
    }
    return FreeTds::SQLGetDiagField(type, handle, record, field, info, capacity, length);
}

SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState, SQLINTEGER* native,
                            SQLWCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    if (stmt == SQL_NULL_HSTMT && dbc != SQL_NULL_HDBC) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (auto* own = const_cast<std::vector<Diagnostic>*>(ownDiagnostics(SQL_HANDLE_DBC, dbc))) {
            // SQLError hands each record out once.
            const SQLRETURN rc = diagRec(*own, 1, sqlState, native, message, capacity, length);
            own->erase(own->begin());
            return rc;
        }
    }
    return FreeTds::SQLErrorW(env, dbc, stmt, sqlState, native, message, capacity, length);
}

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* native,
                           SQLCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length)
{
    if (stmt == SQL_NULL_HSTMT && dbc != SQL_NULL_HDBC) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (auto* own = const_cast<std::vector<Diagnostic>*>(ownDiagnostics(SQL_HANDLE_DBC, dbc))) {
            const SQLRETURN rc = diagRec(*own, 1, sqlState, native, message, capacity, length);
            own->erase(own->begin());
            return rc;
        }
    }
    return FreeTds::SQLError(env, dbc, stmt, sqlState, native, message, capacity, length);
}

} // extern "C"
