// Speed of a Save on the SQL Server path (the program's ODBC connection, unixODBC, FreeTDS, TDS) on
// the T-SQL test engine:
//  1. a gold Save through the program's own code, against its floor: the
//     same statements (recorded from the program's run, with the lock batch
//     that begins its transaction) sent by a minimal ODBC client of this
//     benchmark, each prepared, executed and its results read, all in one
//     transaction; warm (Save after Save on one connection) and cold (each
//     on a connection of its own, as a user's one Save per process);
//  2. the round trips of one Save, counted by the tests' fault relay
//     (tests/support/FaultRelay.h) between the client and the server;
//  3. both again with the relay holding every packet back by a few
//     milliseconds each way, as a network between workstation and server.
// It starts a server of its own (tests/support/OwnTsqlServer) and the
// relay, and stops both at its end.
// Run: build/bench/excise-bench-tds [--rounds N] [--cold-rounds N] [--delay-ms D]
//      [--details-rounds N] [--no-details]
//      (see docs/performance.md)
#include "core/ConnectionFactory.h"
#include "core/FreeTdsConfiguration.h"
#include "core/OdbcConnection.h"
#include "core/ProgramEnd.h"
#include "core/RecordingConnection.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveDetailsText.h"
#include "excise/SaveRehearsal.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"
#include "support/FaultRelay.h"
#include "support/OwnTsqlServer.h"
#include "support/ShopSize.h"
#include "support/TsqlServer.h"
#include "ui/MessageBox.h"
#include "ui/UnhandledError.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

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

// ---- The program's Save ------------------------------------------------------

// The session on a new connection through the relay, as the window's load
// leaves it (the track-table test run on it), every statement recorded.
RecordingConnection* connectProgram(const TsqlServer& server, const FaultRelay& relay)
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
double programSave(FaultRelay& relay, long* roundTrips)
{
    relay.resetCounts();
    QElapsedTimer t;
    t.start();
    runHandler([] { ApplyExcise(currentConnection(), QStringLiteral("GOLD")); });
    const double s = t.nsecsElapsed() / 1e9;
    if (roundTrips)
        *roundTrips = relay.counts().roundTrips;
    if (ProgramEnd::requested())
        fail(QStringLiteral("the Save failed: ") + MessageBox::shown().back().text);
    return s;
}

// ---- The floor: a minimal ODBC client -----------------------------------------

class OdbcClient {
public:
    // Connects as the program does: the same connection string, and the
    // program's FreeTDS configuration in place for the connect.
    explicit OdbcClient(const ConnectionParams& params)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        const FreeTdsConfiguration::InPlace configuration(params);
        const std::u16string text = odbcConnectionString(params).toStdU16String();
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
    void rollback() { check(SQL_HANDLE_DBC, m_dbc, SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK), "rollback"); }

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
double floorSave(OdbcClient& client, const std::vector<RecordingConnection::Entry>& stream, FaultRelay& relay,
                 long* roundTrips, bool prepared = false)
{
    relay.resetCounts();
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
        *roundTrips = relay.counts().roundTrips;
    return s;
}

// ---- Details at a shop's size ------------------------------------------------

const QStringList kWatched{QStringLiteral("Options"),
                           QStringLiteral("PrimaryGroupOptions"),
                           QStringLiteral("MetalMaster"),
                           QStringLiteral("VoucherTypeMaster"),
                           QStringLiteral("VoucherPrintRelation"),
                           QStringLiteral("ExciseApplicableTrack")};

// The floor of Details: in the Save's lock and one transaction, the tables
// read, the rehearsal's statements sent, the tables read again, rolled back.
double floorDetails(OdbcClient& client, const std::vector<SaveRehearsal::Statement>& stream)
{
    QElapsedTimer t;
    t.start();
    client.run(OdbcConnection::saveLockBatch());
    client.autocommit(false);
    for (const QString& table : kWatched)
        client.run(QStringLiteral("Select * From ") + table);
    for (const SaveRehearsal::Statement& s : stream)
        client.run(s.sql, s.params);
    for (const QString& table : kWatched)
        client.run(QStringLiteral("Select * From ") + table);
    client.rollback();
    client.autocommit(true);
    client.run(OdbcConnection::saveUnlockBatch());
    return t.nsecsElapsed() / 1e9;
}

double programDetails()
{
    QElapsedTimer t;
    t.start();
    const QString text = saveDetailsText(currentConnection(), QStringLiteral("GOLD"), true);
    const double s = t.nsecsElapsed() / 1e9;
    if (!text.startsWith(QLatin1String("What Save would write now")))
        fail(QStringLiteral("Details failed: ") + text.left(400));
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

    std::unique_ptr<OwnTsqlServer> own;
    try {
        own = std::make_unique<OwnTsqlServer>();
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    const TsqlServer server(own->dir());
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
        FaultRelay direct(server.port());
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

    const auto measure = [&](std::chrono::milliseconds delay, int warm, int cold, Figures& warmFigures,
                             Figures& coldFigures) {
        FaultRelay::Plan plan;
        plan.delay = delay;
        FaultRelay relay(server.port(), plan);
        ConnectionParams p = server.params(kDb);
        p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=7.4").arg(relay.port());
        // Warm: one connection each, Save after Save (a first one unmeasured).
        connectProgram(server, relay);
        OdbcClient client(p);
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
            OdbcClient coldClient(p);
            coldClient.run(Expected::kTrackTableExists);
            coldFigures.floor.push_back(floorSave(coldClient, stream, relay, &coldFigures.floorRoundTrips));
        }
    };

    Figures warm, cold, warmDelayed, coldDelayed;
    measure(std::chrono::milliseconds(0), rounds, coldRounds, warm, cold);
    measure(std::chrono::milliseconds(delayMs), std::max(3, rounds / 2), 0, warmDelayed, coldDelayed);
    // Where a new connection's time goes: the open itself, the program's
    // (createConnection) against a bare SQLDriverConnect of the same string,
    // then the first statements on it (the track-table test, then a gold
    // Save's first lookup), which a new server process answers slowly while
    // it warms up; medians of 5, each on a new connection.
    std::vector<double> programOpen, bareOpen, programFirst, bareFirst;
    {
        ConnectionParams p = server.params(kDb);
        for (int k = 0; k < 5; ++k) {
            QElapsedTimer t;
            t.start();
            std::unique_ptr<Connection> c = createConnection(p);
            programOpen.push_back(t.nsecsElapsed() / 1e9);
            t.restart();
            c->query(Expected::kTrackTableExists);
            c->query(QStringLiteral("Select GroupID From Groupmaster Where Name = ?"), {QStringLiteral("GOLD")});
            programFirst.push_back(t.nsecsElapsed() / 1e9);
            c.reset();
            t.restart();
            OdbcClient bare(p);
            bareOpen.push_back(t.nsecsElapsed() / 1e9);
            t.restart();
            bare.run(Expected::kTrackTableExists);
            bare.run(QStringLiteral("Select GroupID From Groupmaster Where Name = ?"), {QStringLiteral("GOLD")});
            bareFirst.push_back(t.nsecsElapsed() / 1e9);
        }
    }
    server.dropDatabase(kDb);

    // Details at a shop's size, on a database of its own each, wall time
    // (the server works in processes of its own), fastest and median of
    // `--details-rounds` interleaved rounds.
    const int detailsRounds = option("--details-rounds", 5);
    struct DetailsCase {
        const char* what;
        int rows;
        QStringList statements;
        std::vector<double> program, floor;
    };
    std::vector<DetailsCase> details{{"print relations", 30000, ShopSize::printRelations(30000), {}, {}},
                                     {"voucher types", 32000, ShopSize::voucherTypes(32000), {}, {}}};
    if (args.contains(QStringLiteral("--no-details")))
        details.clear();
    for (DetailsCase& c : details) {
        const QString db = kDb + QStringLiteral("Size");
        try {
            server.createDatabase(db, content
                                          + QStringList{Expected::kCreateTrackTable + QStringLiteral("\nGO\n"),
                                                        c.statements.join(QStringLiteral("\nGO\n"))});
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        }
        FaultRelay relay(server.port());
        ConnectionParams p = server.params(db);
        p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=7.4").arg(relay.port());
        session().SharedConnection.reset();
        session().SharedConnection = createConnection(p);
        std::vector<SaveRehearsal::Statement> detailsStream;
        runHandler([&] {
            EnsureTrackTable(currentConnection());
            detailsStream = rehearseSave(currentConnection(), QStringLiteral("GOLD")).statements;
        });
        {
            OdbcClient client(p);
            floorDetails(client, detailsStream); // each connection's first run unmeasured
            for (int k = 0; k < detailsRounds; ++k) {
                c.program.push_back(programDetails());
                c.floor.push_back(floorDetails(client, detailsStream));
            }
        }
        session().SharedConnection.reset();
        server.dropDatabase(db);
    }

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
    std::printf("a new connection (medians of 5):    open: program %.1f ms, bare SQLDriverConnect %.1f ms;\n"
                "                                    its first two statements: program %.1f ms, bare %.1f ms\n",
                median(programOpen) * 1e3, median(bareOpen) * 1e3, median(programFirst) * 1e3, median(bareFirst) * 1e3);
    std::printf("gold Save over TDS (medians):\n");
    line("warm, one connection:", warm);
    line("cold, a connection each:", cold);
    std::printf("with %d ms more each way per packet (%d ms a round trip):\n", delayMs, 2 * delayMs);
    line("warm, one connection:", warmDelayed);
    std::printf("rounds:                             warm %d (%d delayed), cold %d\n", rounds, std::max(3, rounds / 2),
                coldRounds);
    std::printf("Details over TDS against its floor (the same reads, Save, roll-back; fastest of %d, median):\n",
                detailsRounds);
    for (const DetailsCase& c : details) {
        const double p = *std::min_element(c.program.begin(), c.program.end()) * 1e3;
        const double f = *std::min_element(c.floor.begin(), c.floor.end()) * 1e3;
        std::printf("  %s %d: program %7.1f ms, floor %7.1f ms, ratio %.2f (medians %.2f), goal 2.0 or less%s\n",
                    c.what, c.rows, p, f, p / f, median(c.program) / median(c.floor), p / f <= 2.0 ? "" : ": MISSED");
    }
    return 0;
}
