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
//  - Microsoft's connection-string syntax (ConnectionString.h).
// Everything else goes to FreeTDS as it came: the functions this file does
// not define jump straight into FreeTDS's (Forwarders.cpp).
//
// The double's own failures (a translation it refuses, a statement of its
// own that fails) are reported as the connection's diagnostic records.
#include "odbc_double/ConnectionString.h"
#include "odbc_double/Forwarders.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// What the double keeps of one connection handle.
struct Connection {
    bool connected = false;
    bool autocommit = true;
    std::vector<Diagnostic> diagnostics; // of the double's last failure
};

std::mutex g_mutex;
std::map<SQLHDBC, Connection> g_connections;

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
    std::u16string text = utf16(sql);
    rc = FreeTds::SQLExecDirectW(stmt, wide(text), SQLINTEGER(text.size()));
    while (SQL_SUCCEEDED(rc))
        rc = FreeTds::SQLMoreResults(stmt);
    if (rc != SQL_NO_DATA) {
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

SQLRETURN afterConnect(SQLHDBC dbc, SQLRETURN rc)
{
    if (!SQL_SUCCEEDED(rc))
        return rc;
    const std::lock_guard<std::mutex> lock(g_mutex);
    Connection& c = state(dbc);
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
    if (type == SQL_HANDLE_DBC) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_connections.erase(handle);
    }
    return FreeTds::SQLFreeHandle(type, handle);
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
