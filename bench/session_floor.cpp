// The floor of a whole session over TDS, for excise-bench-tds: a minimal
// ODBC client in a process of its own that sends what the program's
// session sent (recorded from its run), with nothing else around it: no
// Qt, no window, no settings, no log. It reads its script from standard
// input, one call a line, fields apart by tabs, with a backslash before n
// (line break), r, t (tab) and another backslash:
//   C <connection string>     a new connection in place of the one before
//   X <sql> [N | S<text>]...  a statement, each parameter NULL or a text
//                             (bound as a wide text), every row of every
//                             result read
//   A 0 | A 1                 automatic commits off or on
//   K, R                      commit, roll back
//   M <step>                  prints "MARK <step> <ns>", the time on the
//                             system's monotonic clock: where the
//                             program's session reached a step a user
//                             waits for
// It exits with 0 at the end of its script, leaving its connection to the
// server to close (as the program's process in the benchmark leaves its
// own), or with 1 and the driver's message at the first failure. FreeTDS
// reads its configuration where FREETDSCONF points, which the benchmark
// sets.
#include "support/OdbcFloorRead.h"

#include <sql.h>
#include <sqlext.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::u16string utf16(const std::string& utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t code = 0;
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6) {
            code = c & 0x1F;
            length = 2;
        } else if ((c >> 4) == 0xE) {
            code = c & 0x0F;
            length = 3;
        } else {
            code = c & 0x07;
            length = 4;
        }
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

// A line's fields, tab apart, each unescaped.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            out.back() += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        } else {
            out.back() += c;
        }
    }
    return out;
}

SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRecA(type, handle, 1, state, &native, text, sizeof text, &length);
    std::fprintf(stderr, "session floor, %s: %s\n", what, reinterpret_cast<const char*>(text));
    std::exit(1);
}

void check(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc, const char* what)
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail(type, handle, what);
}

class Client {
public:
    Client()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Client()
    {
        disconnect();
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void connect(const std::string& connectionString)
    {
        disconnect();
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        std::u16string text = utf16(connectionString);
        check(SQL_HANDLE_DBC, m_dbc,
              SQLDriverConnectW(m_dbc, nullptr, wide(text), SQLSMALLINT(text.size()), nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
              "connect");
    }

    void run(const std::vector<std::string>& call)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        std::u16string sql = utf16(call[1]);
        std::vector<std::u16string> values;
        values.reserve(call.size());
        std::vector<SQLLEN> lengths(call.size(), SQL_NTS);
        for (size_t i = 2; i < call.size(); ++i) {
            const bool null = call[i] == "N";
            values.push_back(null ? std::u16string() : utf16(call[i].substr(1)));
            if (null)
                lengths[i] = SQL_NULL_DATA;
            check(SQL_HANDLE_STMT, stmt,
                  SQLBindParameter(stmt, SQLUSMALLINT(i - 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                   values.back().empty() ? 1 : values.back().size(), 0, values.back().data(), 0,
                                   &lengths[i]),
                  "bind");
        }
        check(SQL_HANDLE_STMT, stmt, SQLExecDirectW(stmt, wide(sql), SQL_NTS), "execute");
        readEveryResultAndFree(stmt);
    }

    void autocommit(bool on)
    {
        check(SQL_HANDLE_DBC, m_dbc,
              SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              "autocommit");
    }
    void end(bool commit)
    {
        check(SQL_HANDLE_DBC, m_dbc, SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK),
              commit ? "commit" : "rollback");
    }

private:
    void disconnect()
    {
        if (m_dbc == SQL_NULL_HDBC)
            return;
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = SQL_NULL_HDBC;
    }

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

} // namespace

int main()
{
    Client client;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> call = fields(line);
        const std::string& kind = call[0];
        if (kind == "C" && call.size() == 2)
            client.connect(call[1]);
        else if (kind == "X" && call.size() >= 2)
            client.run(call);
        else if (kind == "A" && call.size() == 2)
            client.autocommit(call[1] == "1");
        else if (kind == "K" || kind == "R")
            client.end(kind == "K");
        else if (kind == "M" && call.size() == 2) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("MARK %s %lld\n", call[1].c_str(),
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        } else {
            std::fprintf(stderr, "session floor: a line it does not know: %s\n", line.c_str());
            return 1;
        }
    }
    // Gone without closing the connection, as the program's process ends
    // once its Save is done.
    std::fflush(stdout);
    std::_Exit(0);
}
