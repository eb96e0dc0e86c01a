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
//     milliseconds each way, as a network between workstation and server;
//  4. a whole session as a user waits for it, each in a process of its
//     own: from the process's start through the firm dialog, the login,
//     the main window, New, Save's Details and Yes to the Save done (the
//     tests' helper save_runner in its mode user-session, the program's
//     own code and windows offscreen), against a floor process that sends
//     the same calls (recorded from the program's run) and nothing else
//     (excise-bench-session-floor); with the relay's delay at 0, 10 and 40
//     ms each way (0, 20 and 80 ms a round trip);
//  5. Details and the group list at a shop's size against their floors
//     (with --details-growth, Details at smaller sizes too).
// It starts a server of its own (tests/support/OwnTsqlServer) and the
// relay, and stops both at its end.
// Run: build/bench/excise-bench-tds [--rounds N] [--cold-rounds N] [--delay-ms D]
//      [--details-rounds N] [--details-growth] [--no-details] [--session-rounds N]
//      [--delayed-session-rounds N] [--no-session] [--groups-rounds N] [--no-groups]
//      (see docs/performance.md)
#include "core/ConnectionFactory.h"
#include "core/FreeTdsConfiguration.h"
#include "core/OdbcConnection.h"
#include "core/ProgramEnd.h"
#include "core/RecordingConnection.h"
#include "core/TimeLimits.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveDetailsText.h"
#include "excise/SaveRehearsal.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/ExpectedStatements.h"
#include "support/FaultRelay.h"
#include "support/OdbcFloorRead.h"
#include "support/OwnTsqlServer.h"
#include "support/ShopSize.h"
#include "support/TsqlServer.h"
#include "ui/MessageBox.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <sql.h>
#include <sqlext.h>
#include <time.h>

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
        readEveryResultAndFree(stmt);
    }
    // The first column of every row of `sql`, as texts.
    QStringList names(const QString& sql)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        const std::u16string text = sql.toStdU16String();
        check(SQL_HANDLE_STMT, stmt,
              SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())), SQL_NTS),
              "execute");
        QStringList out;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            SQLWCHAR value[256];
            SQLLEN length = 0;
            SQLGetData(stmt, 1, SQL_C_WCHAR, value, sizeof value, &length);
            out << (length > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(value),
                                                    qsizetype(length / sizeof(SQLWCHAR)))
                               : QString());
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return out;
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

// ---- A whole session ---------------------------------------------------------

// The session's databases: the default one, whose firm list has two
// enabled firms (so the firm dialog shows), and the first firm's, which the
// dialog chooses and the Save writes.
const QString kSessionFirmDb = HostDb::kDemoFirm1Database;

// One line of the floor's script: its fields apart by tabs, each escaped
// as bench/session_floor.cpp reads them.
QByteArray scriptField(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

ConnectionParams relayedParams(const TsqlServer& server, const QString& database, int relayPort)
{
    ConnectionParams p = server.params(database);
    p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=7.4").arg(relayPort);
    return p;
}

// The floor's script for the program's recorded session: the same
// connections (to the same databases, the same connection string, through
// the relay on `relayPort`) and the same statements with their parameters;
// a transaction that takes the Save's lock sends the lock's batches around
// it, as the program's connection does. Holds the password: it goes to the
// floor through a pipe only.
QByteArray floorScript(const QJsonArray& record, const TsqlServer& server, int relayPort, int* statements)
{
    QByteArray out;
    bool locked = false;
    *statements = 0;
    const auto end = [&](const char* how) {
        out += how;
        out += "\nA\t1\n";
        if (locked)
            out += "X\t" + scriptField(OdbcConnection::saveUnlockBatch()) + '\n';
        locked = false;
    };
    for (const auto& value : record) {
        const QJsonObject call = value.toObject();
        const QString kind = call.value(QStringLiteral("kind")).toString();
        if (kind.startsWith(QLatin1String("connect:"))) {
            out += "C\t" + scriptField(odbcConnectionString(relayedParams(server, kind.mid(8), relayPort))) + '\n';
        } else if (kind == QLatin1String("query") || kind == QLatin1String("execute")) {
            out += "X\t" + scriptField(call.value(QStringLiteral("sql")).toString());
            for (const auto& param : call.value(QStringLiteral("params")).toArray())
                out += param.isNull() ? QByteArray("\tN") : "\tS" + scriptField(param.toString());
            out += '\n';
            ++*statements;
        } else if (kind.startsWith(QLatin1String("mark:"))) {
            out += "M\t" + scriptField(kind.mid(5)) + '\n';
        } else if (kind == QLatin1String("begin-locked")) {
            out += "X\t" + scriptField(OdbcConnection::saveLockBatch(TimeLimits().saveLockSeconds())) + "\nA\t0\n";
            locked = true;
        } else if (kind == QLatin1String("begin")) {
            out += "A\t0\n";
        } else if (kind == QLatin1String("commit")) {
            end("K");
        } else if (kind == QLatin1String("rollback")) {
            end("R");
        } else {
            fail(QStringLiteral("a recorded call the floor does not know: ") + kind);
        }
    }
    return out;
}

// The program's settings and credentials in `configDir`, pointed at the
// relay on `relayPort`: the server's login, its certificate checked, the
// program's default time limits.
void pointProgramAt(const TsqlServer& server, const QString& configDir, int relayPort)
{
    const QString dir = QDir(configDir).filePath(QStringLiteral("excise-applicable"));
    QFile file(QDir(dir).filePath(QStringLiteral("excise-applicable.ini")));
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write the program's settings"));
    const QMap<QString, QString> settings = server.programSettings({}, relayPort);
    QString text = QStringLiteral("[database]\n");
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        text += QStringLiteral("%1=\"%2\"\n").arg(it.key().section(QLatin1Char('/'), 1), it.value());
    text += QStringLiteral("[login]\npassword_key=%1\n").arg(HostDb::kDemoPasswordKey);
    file.write(text.toUtf8());
    HostDb::writeCredentials(configDir, server.serverName(relayPort), server.password());
}

// The time on the system's monotonic clock, as the session's processes
// print it at each step (CLOCK_MONOTONIC, in ns).
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One session's run: seconds from its process's start to its end, and to
// each step it printed ("MARK <step> <ns>"), in order.
struct SessionRun {
    double seconds = 0;
    std::vector<std::pair<QString, double>> steps;
};

SessionRun sessionRun(long long startNs, long long endNs, const QString& out)
{
    SessionRun run;
    run.seconds = double(endNs - startNs) / 1e9;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QLatin1String("MARK"))
            run.steps.emplace_back(words[1], double(words[2].toLongLong() - startNs) / 1e9);
    }
    return run;
}

class SessionBench {
public:
    explicit SessionBench(const TsqlServer& server) : m_server(server)
    {
        if (!m_scratch.isValid())
            fail(QStringLiteral("no scratch folder"));
        m_content = HostDb::demoScripts(kSessionFirmDb);
        try {
            m_server.createDatabase(HostDb::kDemoDefaultDatabase, HostDb::demoScripts(HostDb::kDemoDefaultDatabase));
            m_server.createDatabase(kSessionFirmDb,
                                    m_content + QStringList{Expected::kCreateTrackTable + QStringLiteral("\nGO\n")});
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        }
    }
    ~SessionBench()
    {
        m_server.dropDatabase(kSessionFirmDb);
        m_server.dropDatabase(HostDb::kDemoDefaultDatabase);
    }
    SessionBench(const SessionBench&) = delete;
    SessionBench& operator=(const SessionBench&) = delete;

    // The program's session through `relay`, recorded: its calls.
    QJsonArray record(const FaultRelay& relay)
    {
        const QString path = QDir(m_scratch.path()).filePath(QStringLiteral("session.json"));
        program(relay, path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the session was not recorded"));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // The program's process from its start to its end, the Save done;
    // `recordTo`: the file for its record.
    SessionRun program(const FaultRelay& relay, const QString& recordTo = QString())
    {
        refill();
        pointProgramAt(m_server, m_scratch.path(), relay.port());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_scratch.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_scratch.path());
        if (!recordTo.isEmpty())
            env.insert(QStringLiteral("EXCISE_SAVE_RUNNER_RECORD"), recordTo);
        QProcess p;
        p.setProcessEnvironment(env);
        const long long start = monotonicNs();
        p.start(QStringLiteral(SAVE_RUNNER), {QStringLiteral("user-session"), m_scratch.path(), QStringLiteral("-"),
                                              m_scratch.path(), QStringLiteral("1"), QStringLiteral("GOLD")});
        p.waitForFinished(120000);
        const long long end = monotonicNs();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Its only boxes are Save's two questions, the second asked again
        // after its Details.
        const QStringList boxes = out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BOX ")));
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !out.contains(QLatin1String("\nDONE"))
            || boxes.size() != 3)
            fail(QStringLiteral("the program's session failed (exit %1):\n%2%3")
                     .arg(p.exitCode())
                     .arg(out, QString::fromUtf8(p.readAllStandardError())));
        saved(QStringLiteral("program"));
        return sessionRun(start, end, out);
    }

    // The same for the floor, its script made for `relay`.
    SessionRun floor(const FaultRelay& relay, const QByteArray& script)
    {
        refill();
        // The floor's FreeTDS configuration, as the program writes its own
        // for each connect (the same text: one server, the certificate
        // checked).
        const QString configuration = QDir(m_scratch.path()).filePath(QStringLiteral("freetds.conf"));
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(FreeTdsConfiguration::text(relayedParams(m_server, kSessionFirmDb, relay.port())).toUtf8())
                   < 0)
            fail(QStringLiteral("cannot write the floor's FreeTDS configuration"));
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FREETDSCONF"), configuration);
        QProcess p;
        p.setProcessEnvironment(env);
        const long long start = monotonicNs();
        p.start(QStringLiteral(SESSION_FLOOR), QStringList());
        p.write(script);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        const long long end = monotonicNs();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("the floor's session failed: ") + QString::fromUtf8(p.readAllStandardError()));
        saved(QStringLiteral("floor"));
        return sessionRun(start, end, QString::fromUtf8(p.readAllStandardOutput()));
    }

private:
    void refill() const { m_server.refillDatabase(kSessionFirmDb, m_content); }

    // The Save of the run is committed: the track table holds its row.
    void saved(const QString& who) const
    {
        if (m_server.scalar(kSessionFirmDb, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt() != 1)
            fail(QStringLiteral("the %1's session saved nothing").arg(who));
    }

    const TsqlServer& m_server;
    QStringList m_content;
    QTemporaryDir m_scratch;
};

struct SessionFigures {
    int delayMs = 0; // each way
    std::vector<SessionRun> program, floor;
    long programRoundTrips = 0, floorRoundTrips = 0;
};

// The median of the runs' whole times, and of each step's time since the
// step before (the last: to the process's end); the steps as the first run
// names them.
std::vector<std::pair<QString, double>> medianSteps(const std::vector<SessionRun>& runs)
{
    std::vector<std::pair<QString, double>> out;
    if (runs.empty())
        return out;
    const size_t steps = runs.front().steps.size();
    for (size_t i = 0; i <= steps; ++i) {
        std::vector<double> times;
        times.reserve(runs.size());
        for (const SessionRun& r : runs) {
            if (r.steps.size() != steps)
                fail(QStringLiteral("a session's run printed other steps than the first"));
            const double at = i < steps ? r.steps[i].second : r.seconds;
            times.push_back(at - (i > 0 ? r.steps[i - 1].second : 0.0));
        }
        out.emplace_back(i < steps ? runs.front().steps[i].first : QStringLiteral("end"), median(times));
    }
    std::vector<double> whole;
    whole.reserve(runs.size());
    for (const SessionRun& r : runs)
        whole.push_back(r.seconds);
    out.emplace_back(QStringLiteral("whole"), median(whole));
    return out;
}

// ---- The group list at a shop's size --------------------------------------

const QString kGroupQuery = QStringLiteral("Select Name from Groupmaster where Enabled=1 and parentGroupID=1");

// The main window's New, timed (Cancel first, untimed: New is pressed in
// view mode); wall time, the server working in a process of its own.
double programGroupList(frmExciseApplicable* window, int expected)
{
    window->findChild<QToolButton*>(QStringLiteral("cmdCancel"))->click();
    QElapsedTimer t;
    t.start();
    window->findChild<QToolButton*>(QStringLiteral("cmdNew"))->click();
    const double s = t.nsecsElapsed() / 1e9;
    if (window->findChild<QComboBox*>(QStringLiteral("cmbPrimaryGroup"))->count() != expected)
        fail(QStringLiteral("the group list is not filled"));
    return s;
}

// Its floor: the names read over the minimal client into a list, handed to
// an editable box as one model, item 0 chosen.
double floorGroupList(OdbcClient& client, QComboBox* box, int expected)
{
    box->setModel(new QStringListModel(box));
    QElapsedTimer t;
    t.start();
    const QStringList names = client.names(kGroupQuery);
    box->setModel(new QStringListModel(names, box));
    box->setCurrentIndex(0);
    const double s = t.nsecsElapsed() / 1e9;
    if (box->count() != expected)
        fail(QStringLiteral("the floor's group list is not filled"));
    return s;
}

struct Figures {
    std::vector<double> program, floor, prepared; // the floor with each statement prepared first
    long programRoundTrips = 0, floorRoundTrips = 0, preparedRoundTrips = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    // The main window of the group list's measurement needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char* name, int fallback) {
        const int i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? std::max(1, args[i + 1].toInt()) : fallback;
    };
    const int rounds = option("--rounds", 10);
    const int coldRounds = option("--cold-rounds", 4);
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
    const int detailsRounds = option("--details-rounds", 3);
    struct DetailsCase {
        const char* what;
        int rows;
        QStringList statements;
        std::vector<double> program, floor;
    };
    std::vector<DetailsCase> details{{"print relations", 30000, ShopSize::printRelations(30000), {}, {}},
                                     {"voucher types", 32000, ShopSize::voucherTypes(32000), {}, {}}};
    // The growth with the rows: smaller sizes before them, without a goal.
    if (args.contains(QStringLiteral("--details-growth"))) {
        std::vector<DetailsCase> growth;
        for (const int rows : {1000, 5000, 10000})
            growth.push_back({"print relations", rows, ShopSize::printRelations(rows), {}, {}});
        for (const int rows : {1000, 10000})
            growth.push_back({"voucher types", rows, ShopSize::voucherTypes(rows), {}, {}});
        details.insert(details.begin(), growth.begin(), growth.end());
    }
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

    // A whole session, each a process of its own, program and floor taking
    // turns, at each delay of the relay (each way).
    std::vector<SessionFigures> sessions;
    int sessionStatements = 0;
    long sessionCalls = 0;
    const int sessionRounds = option("--session-rounds", 3);
    const int delayedSessionRounds = option("--delayed-session-rounds", 1);
    if (!args.contains(QStringLiteral("--no-session"))) {
        SessionBench bench(server);
        QJsonArray record;
        {
            FaultRelay direct(server.port());
            record = bench.record(direct); // also the program's first run, unmeasured
        }
        sessionCalls = long(std::count_if(record.begin(), record.end(), [](const QJsonValue& call) {
            return !call.toObject().value(QStringLiteral("kind")).toString().startsWith(QLatin1String("mark:"));
        }));
        for (const int delay : {0, 10, 40}) {
            FaultRelay::Plan plan;
            plan.delay = std::chrono::milliseconds(delay);
            FaultRelay relay(server.port(), plan);
            const QByteArray script = floorScript(record, server, relay.port(), &sessionStatements);
            if (delay == 0)
                bench.floor(relay, script); // the floor's first run, unmeasured
            SessionFigures f;
            f.delayMs = delay;
            for (int i = 0; i < (delay == 0 ? sessionRounds : delayedSessionRounds); ++i) {
                relay.resetCounts();
                f.program.push_back(bench.program(relay));
                f.programRoundTrips = relay.counts().roundTrips;
                relay.resetCounts();
                f.floor.push_back(bench.floor(relay, script));
                f.floorRoundTrips = relay.counts().roundTrips;
            }
            sessions.push_back(std::move(f));
        }
    }

    // The group list at a shop's size: the main window's New against the
    // floor's list, taking turns, wall time.
    const int groupRounds = option("--groups-rounds", 5);
    const int groups = 30000;
    std::vector<double> groupProgram, groupFloor;
    if (!args.contains(QStringLiteral("--no-groups"))) {
        const QString db = kDb + QStringLiteral("Groups");
        try {
            server.createDatabase(db, content
                                          + QStringList{Expected::kCreateTrackTable + QStringLiteral("\nGO\n"),
                                                        ShopSize::groups(groups).join(QStringLiteral("\nGO\n"))});
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        }
        const int listed = groups + 3; // and the demo's GOLD, SILVER, DIAMOND
        FaultRelay relay(server.port());
        const ConnectionParams p = relayedParams(server, db, relay.port());
        session().SharedConnection.reset();
        session().SharedConnection = createConnection(p);
        auto* window = new frmExciseApplicable;
        runHandler([&] { window->showModeless(); });
        if (ProgramEnd::requested())
            fail(QStringLiteral("the main window did not open: ") + MessageBox::shown().back().text);
        QWidget floorWindow;
        auto* box = new QComboBox(&floorWindow);
        box->setEditable(true);
        (new QVBoxLayout(&floorWindow))->addWidget(box);
        floorWindow.show();
        {
            OdbcClient client(p);
            programGroupList(window, listed); // the first of each unmeasured
            floorGroupList(client, box, listed);
            for (int k = 0; k < groupRounds; ++k) {
                groupProgram.push_back(programGroupList(window, listed));
                groupFloor.push_back(floorGroupList(client, box, listed));
            }
        }
        delete window;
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
    std::printf("round trips per Save:               program %ld, floor %ld (prepared first %ld), goal the floor's%s\n",
                warm.programRoundTrips, warm.floorRoundTrips, warm.preparedRoundTrips,
                warm.programRoundTrips <= warm.floorRoundTrips ? "" : ": MISSED");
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
    if (!details.empty())
        std::printf("Details over TDS against its floor (the same reads, Save, roll-back; fastest of %d, median):\n",
                    detailsRounds);
    for (const DetailsCase& c : details) {
        const double p = *std::min_element(c.program.begin(), c.program.end()) * 1e3;
        const double f = *std::min_element(c.floor.begin(), c.floor.end()) * 1e3;
        const bool goal = c.rows >= 30000;
        std::printf("  %s %d: program %7.1f ms, floor %7.1f ms, ratio %.2f (medians %.2f)%s%s\n", c.what, c.rows, p, f,
                    p / f, median(c.program) / median(c.floor), goal ? ", goal 2.0 or less" : "",
                    goal && p / f > 2.0 ? ": MISSED" : "");
    }
    if (!groupProgram.empty()) {
        const double p = *std::min_element(groupProgram.begin(), groupProgram.end()) * 1e3;
        const double f = *std::min_element(groupFloor.begin(), groupFloor.end()) * 1e3;
        std::printf("The group list (New) over TDS against its floor (fastest of %d, median):\n", groupRounds);
        std::printf("  %d groups: program %7.1f ms, floor %7.1f ms, ratio %.2f (medians %.2f), goal 1.5 or less%s\n",
                    groups, p, f, p / f, median(groupProgram) / median(groupFloor), p / f <= 1.5 ? "" : ": MISSED");
    }
    if (!sessions.empty()) {
        std::printf("A whole session over TDS, each a new process: start, firm dialog, login, main window, New,\n"
                    "Save's Details, Yes, the Save done (%ld calls recorded, %d statements; medians of %d rounds, "
                    "%d delayed):\n",
                    sessionCalls, sessionStatements, sessionRounds, delayedSessionRounds);
        for (const SessionFigures& f : sessions) {
            const auto p = medianSteps(f.program), fl = medianSteps(f.floor);
            if (p.size() != fl.size())
                fail(QStringLiteral("the floor's session printed other steps than the program's"));
            std::printf(
                "  %2d ms a round trip: program %7.1f ms, floor %7.1f ms, ratio %.2f; round trips: program %ld, "
                "floor %ld\n",
                2 * f.delayMs, p.back().second * 1e3, fl.back().second * 1e3,
                fl.back().second > 0 ? p.back().second / fl.back().second : 0.0, f.programRoundTrips,
                f.floorRoundTrips);
            std::printf("      each step since the one before, program / floor ms:");
            for (size_t i = 0; i + 1 < p.size(); ++i)
                std::printf("%s %s %.0f / %.0f", i ? "," : "", qPrintable(p[i].first), p[i].second * 1e3,
                            fl[i].second * 1e3);
            std::printf("\n");
        }
    }
    return 0;
}
