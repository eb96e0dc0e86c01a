// Speed of a Save on the SQL Server path (the program's ODBC connection, unixODBC, FreeTDS, TDS) on
// the T-SQL test engine:
//  1. a gold Save through the program's own code, against its floor: the
//     same statements (recorded from the program's run, with the lock batch
//     that begins its transaction) sent by a minimal ODBC client of this
//     benchmark, each prepared, executed and its results read, all in one
//     transaction; warm (Save after Save on one connection) and cold (each
//     on a connection of its own, as a user's one Save per process);
//  2. the round trips of one Save, counted by a TCP relay between the client
//     and the server;
//  3. both again with the relay holding every packet back by a few
//     milliseconds each way, as a network between workstation and server.
// It starts a server of its own (tools/tsql-engine/tsql-server.sh) and the
// relay, and stops both at its end.
// Run: build/bench/excise-bench-tds [--rounds N] [--cold-rounds N] [--delay-ms D]
//      (see docs/performance.md)
#include "core/ConnectionFactory.h"
#include "core/OdbcConnection.h"
#include "core/ProgramEnd.h"
#include "core/RecordingConnection.h"
#include "excise/ApplyExcise.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"
#include "support/TsqlServer.h"
#include "ui/MessageBox.h"
#include "ui/UnhandledError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString kDb = QStringLiteral("BenchSave");

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "excise-bench-tds: %s\n", qPrintable(what));
    std::exit(1);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- The relay ---------------------------------------------------------------
//
// Listens on 127.0.0.1 and joins each client connection to the server. Every
// chunk read from one side is sent to the other `delay` after it arrived (in
// order: a delay line, not a pause per chunk). It counts the client's turns:
// a chunk from the client after the server last spoke (or first) begins a
// round trip.
class Relay {
public:
    Relay(int serverPort, std::chrono::microseconds delay) : m_serverPort(serverPort), m_delay(delay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listener, 16) != 0)
            fail(QStringLiteral("the relay cannot listen"));
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~Relay()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        for (auto& t : m_threads)
            t.join();
    }
    int port() const { return m_port; }
    long roundTrips() const { return m_roundTrips; }
    void resetCount() { m_roundTrips = 0; }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    // One direction of one connection: a reader fills it, a writer drains it.
    struct Line {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Chunk> chunks;
        bool closed = false;
    };
    // Which side spoke last on a connection.
    struct Turn {
        std::atomic<bool> serverSpokeLast{true};
    };

    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(quint16(m_serverPort));
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto turn = std::make_shared<Turn>();
            auto up = std::make_shared<Line>();
            auto down = std::make_shared<Line>();
            m_threads.emplace_back([=] { readLoop(client, *up, turn.get(), true); });
            m_threads.emplace_back([=] { writeLoop(server, *up); });
            m_threads.emplace_back([=] { readLoop(server, *down, turn.get(), false); });
            m_threads.emplace_back([=] { writeLoop(client, *down); });
        }
    }
    void readLoop(int from, Line& line, Turn* turn, bool fromClient)
    {
        std::vector<char> buffer(65536);
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            if (fromClient && turn->serverSpokeLast.exchange(false))
                ++m_roundTrips;
            if (!fromClient)
                turn->serverSpokeLast = true;
            const std::lock_guard<std::mutex> lock(line.mutex);
            line.chunks.push_back({Clock::now() + m_delay, std::vector<char>(buffer.begin(), buffer.begin() + n)});
            line.wake.notify_one();
        }
        const std::lock_guard<std::mutex> lock(line.mutex);
        line.closed = true;
        line.wake.notify_one();
    }
    void writeLoop(int to, Line& line)
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> lock(line.mutex);
                line.wake.wait(lock, [&] { return !line.chunks.empty() || line.closed; });
                if (line.chunks.empty())
                    break;
                chunk = std::move(line.chunks.front());
                line.chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            for (size_t sent = 0; sent < chunk.bytes.size();) {
                const ssize_t n = ::send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int m_serverPort;
    std::chrono::microseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<long> m_roundTrips{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_threads;
};

// ---- The server ------------------------------------------------------------

// A server of the benchmark's own in a scratch folder, stopped by its pid
// (the server script's stop) however the benchmark ends.
class OwnServer {
public:
    OwnServer()
    {
        if (!m_dir.isValid())
            fail(QStringLiteral("no scratch folder"));
        // As root the server runs as a user of its own, which must reach it.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (script(QStringLiteral("start")) != 0)
            fail(QStringLiteral("the T-SQL test server did not start"));
        qputenv("EXCISE_TSQL_SERVER_DIR", m_dir.path().toLocal8Bit());
    }
    ~OwnServer() { script(QStringLiteral("stop")); }

private:
    int script(const QString& command) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"),
                {QStringLiteral(EXCISE_SOURCE_DIR "/tools/tsql-engine/tsql-server.sh"), command, m_dir.path()});
        p.waitForFinished(-1);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QTemporaryDir m_dir;
};

// ---- The program's Save ------------------------------------------------------

// The session on a new connection through the relay, as the window's load
// leaves it (the track-table test run on it), every statement recorded.
RecordingConnection* connectProgram(const TsqlServer& server, const Relay& relay)
{
    ConnectionParams p = server.params(kDb);
    p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=7.4").arg(relay.port());
    session().SharedConnection.reset();
    try {
        session().SharedConnection = std::make_unique<RecordingConnection>(createConnection(p));
    } catch (const ProgramError& e) {
        fail(QStringLiteral("no connection: ") + e.description());
    }
    auto* recorder = static_cast<RecordingConnection*>(session().SharedConnection.get());
    runHandler([] { EnsureTrackTable(currentConnection()); });
    recorder->clear();
    return recorder;
}

// One gold Save through the program's own code, as the window runs it once
// its questions are answered; returns seconds.
double programSave(Relay& relay, long* roundTrips)
{
    relay.resetCount();
    QElapsedTimer t;
    t.start();
    runHandler([] { ApplyExcise(currentConnection(), QStringLiteral("GOLD")); });
    const double s = t.nsecsElapsed() / 1e9;
    if (roundTrips)
        *roundTrips = relay.roundTrips();
    if (ProgramEnd::requested())
        fail(QStringLiteral("the Save failed: ") + MessageBox::shown().back().text);
    return s;
}

// ---- The floor: a minimal ODBC client -----------------------------------------

class OdbcClient {
public:
    explicit OdbcClient(const QString& connectionString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        const std::u16string text = connectionString.toStdU16String();
        check(SQL_HANDLE_DBC, m_dbc,
              SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
                                SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              "connect");
    }
    ~OdbcClient()
    {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    // Sends one statement, its parameters bound, and reads every result to
    // its end. With `prepared` the statement is prepared first and then
    // executed; FreeTDS then sends each statement twice over (SQLPrepare
    // makes a round trip of its own), so the floor executes directly.
    void run(const QString& sql, const QVariantList& params = {}, bool prepared = false)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        const std::u16string text = sql.toStdU16String();
        SQLWCHAR* const statement = reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str()));
        if (prepared)
            check(SQL_HANDLE_STMT, stmt, SQLPrepareW(stmt, statement, SQL_NTS), "prepare");
        std::vector<std::u16string> values;
        std::vector<SQLLEN> lengths(size_t(params.size()), SQL_NTS);
        values.reserve(size_t(params.size()));
        for (qsizetype i = 0; i < params.size(); ++i) {
            values.push_back(params[i].toString().toStdU16String());
            check(SQL_HANDLE_STMT, stmt,
                  SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                   std::max<SQLULEN>(1, values.back().size()), 0,
                                   const_cast<char16_t*>(values.back().c_str()), 0, &lengths[size_t(i)]),
                  "bind");
        }
        check(SQL_HANDLE_STMT, stmt, prepared ? SQLExecute(stmt) : SQLExecDirectW(stmt, statement, SQL_NTS), "execute");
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
    void autocommit(bool on)
    {
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    }
    void commit() { check(SQL_HANDLE_DBC, m_dbc, SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), "commit"); }

private:
    static void check(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc, const char* what)
    {
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
            return;
        SQLWCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRecW(type, handle, 1, state, &native, text, 512, &length);
        fail(QStringLiteral("floor, %1: %2")
                 .arg(QLatin1String(what), QString::fromUtf16(reinterpret_cast<char16_t*>(text))));
    }
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

// The program's statements sent by the minimal client in one transaction,
// between the batches that take and release the Save's lock, as the
// program's; returns seconds.
double floorSave(OdbcClient& client, const std::vector<RecordingConnection::Entry>& stream, Relay& relay,
                 long* roundTrips, bool prepared = false)
{
    relay.resetCount();
    QElapsedTimer t;
    t.start();
    client.run(OdbcConnection::saveLockBatch(), {}, prepared);
    client.autocommit(false);
    for (const RecordingConnection::Entry& e : stream)
        client.run(e.sql, e.params, prepared);
    client.commit();
    client.autocommit(true);
    client.run(OdbcConnection::saveUnlockBatch(), {}, prepared);
    const double s = t.nsecsElapsed() / 1e9;
    if (roundTrips)
        *roundTrips = relay.roundTrips();
    return s;
}

struct Figures {
    std::vector<double> program, floor, prepared; // the floor with each statement prepared first
    long programRoundTrips = 0, floorRoundTrips = 0, preparedRoundTrips = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char* name, int fallback) {
        const int i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? std::max(1, args[i + 1].toInt()) : fallback;
    };
    const int rounds = option("--rounds", 20);
    const int coldRounds = option("--cold-rounds", 6);
    const int delayMs = option("--delay-ms", 2);

    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int) {});
    session().HomeBranchID = 1;
    session().UserId = 1;
    session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));

    OwnServer own;
    const TsqlServer server;
    const QStringList content = HostDb::demoScripts(HostDb::kDemoFirm1Database);
    try {
        server.createDatabase(kDb, content + QStringList{Expected::kCreateTrackTable + QStringLiteral("\nGO\n")});
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    const auto fresh = [&] { server.refillDatabase(kDb, content); };

    // What the program sends in a gold Save, with its parameters.
    std::vector<RecordingConnection::Entry> stream;
    int statements = 0;
    QElapsedTimer opening;
    double openSeconds = 0;
    {
        Relay direct(server.port(), std::chrono::microseconds(0));
        fresh();
        opening.start();
        RecordingConnection* recorder = connectProgram(server, direct);
        openSeconds = opening.nsecsElapsed() / 1e9;
        programSave(direct, nullptr);
        for (const RecordingConnection::Entry& e : recorder->entries())
            if (e.kind == RecordingConnection::Entry::Execute || e.kind == RecordingConnection::Entry::Query)
                stream.push_back(e);
        statements = int(stream.size());
        session().SharedConnection.reset();
    }

    const auto measure = [&](std::chrono::microseconds delay, int warm, int cold, Figures& warmFigures,
                             Figures& coldFigures) {
        Relay relay(server.port(), delay);
        ConnectionParams p = server.params(kDb);
        p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=7.4").arg(relay.port());
        const QString connectionString = odbcConnectionString(p);
        // Warm: one connection each, Save after Save (a first one unmeasured).
        connectProgram(server, relay);
        OdbcClient client(connectionString);
        for (int i = 0; i <= warm; ++i) {
            fresh();
            const double s = programSave(relay, &warmFigures.programRoundTrips);
            fresh();
            const double f = floorSave(client, stream, relay, &warmFigures.floorRoundTrips);
            fresh();
            const double prepared = floorSave(client, stream, relay, &warmFigures.preparedRoundTrips, true);
            if (i > 0) {
                warmFigures.program.push_back(s);
                warmFigures.floor.push_back(f);
                warmFigures.prepared.push_back(prepared);
            }
        }
        session().SharedConnection.reset();
        // Cold: each on a new connection that has only read the track table's
        // existence (as the window's load leaves the program's).
        for (int i = 0; i < cold; ++i) {
            fresh();
            connectProgram(server, relay);
            coldFigures.program.push_back(programSave(relay, &coldFigures.programRoundTrips));
            session().SharedConnection.reset();
            fresh();
            OdbcClient coldClient(connectionString);
            coldClient.run(Expected::kTrackTableExists);
            coldFigures.floor.push_back(floorSave(coldClient, stream, relay, &coldFigures.floorRoundTrips));
        }
    };

    Figures warm, cold, warmDelayed, coldDelayed;
    measure(std::chrono::microseconds(0), rounds, coldRounds, warm, cold);
    measure(std::chrono::milliseconds(delayMs), std::max(3, rounds / 2), 0, warmDelayed, coldDelayed);
    server.dropDatabase(kDb);

    const auto line = [](const char* what, const Figures& f) {
        const double p = median(f.program), fl = median(f.floor);
        std::printf("  %-26s program %7.1f ms, floor %7.1f ms, ratio %.2f", what, p * 1e3, fl * 1e3,
                    fl > 0 ? p / fl : 0.0);
        if (!f.prepared.empty())
            std::printf("; floor prepared first %7.1f ms", median(f.prepared) * 1e3);
        std::printf("\n");
    };
    std::printf("statements in a gold Save:          %d, and the lock batch\n", statements);
    std::printf("round trips per Save:               program %ld, floor %ld (prepared first %ld)\n",
                warm.programRoundTrips, warm.floorRoundTrips, warm.preparedRoundTrips);
    std::printf("opening the program's connection:   %.1f ms (one, with the track-table test)\n", openSeconds * 1e3);
    std::printf("gold Save over TDS (medians):\n");
    line("warm, one connection:", warm);
    line("cold, a connection each:", cold);
    std::printf("with %d ms more each way per packet (%d ms a round trip):\n", delayMs, 2 * delayMs);
    line("warm, one connection:", warmDelayed);
    std::printf("rounds:                             warm %d (%d delayed), cold %d\n", rounds, std::max(3, rounds / 2),
                coldRounds);
    return 0;
}
