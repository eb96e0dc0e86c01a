// The sweep of network faults: the program (the helper save_runner, the
// program's own code in a process of its own) through the tests' fault
// relay (tests/support/FaultRelay.h) at every packet of a whole run, with
// every fault, several cases side by side, each on a database of its own.
//
// Runs (the save_runner modes):
//   session       connect, the login check and its stamp, the window's
//                 load, Save: every packet from the first
//   save          a Save on a connection made unharmed: its packets
//   save-details  the same with the second confirmation's Details (the dry
//                 run) before Yes
// Faults at packet N, N over every packet the run has in that direction
// (a clean run first counts them): FIN and RST toward the server and
// toward the program, a stall (for good) either way, a lost reply.
//
// Each case is checked:
//   - no table the Save writes left mixed: every table but the login's
//     (usermaster) and the track table's time of day holds wholly what it
//     held before or wholly what a clean run writes, the track row with it;
//   - no lock left behind: right after the case (a stall ended first, as
//     a network that comes back) a second program process saves on the
//     same database, directly, and finishes;
//   - the program ended within the bound (it is killed then: a hang);
//   - what the user was told (the last message box, or none), and whether
//     that was right: a run that ended as done wrote everything, one that
//     reported a failure wrote nothing.
// Every case is one line of the log; the counts come at the end. The exit
// status is 0 only when every case passed every check.
//
// Usage: fault_sweep [--runs session,save,save-details] [--faults fin,rst,lose,stall]
//                    [--jobs N] [--bound SECONDS] [--stride K] [--packet N] [--log FILE]
// (--packet N: only the cases at packet N, to look at one again; --stride
// K: every K-th packet from the first, and always the run's last
// kWholeTail packets each way, where the commit, its answer and what
// follows them are)
// The T-SQL test server: the one EXCISE_TSQL_SERVER_DIR names, or else one
// of the sweep's own, started and stopped by it. The driver: FreeTDS, or the
// tests' double of Microsoft's driver as the server tests name it
// (EXCISE_TEST_ODBC_DRIVER, ODBCSYSINI). docs/fault-sweep.md.
#include "core/ConnectionFactory.h"
#include "core/TimeLimits.h"
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"
#include "support/FaultRelay.h"
#include "support/OwnTsqlServer.h"
#include "support/TsqlServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Fault = FaultRelay::Fault;
using Direction = FaultRelay::Direction;

// The packets at the end of a run that a stride never leaves out: the
// commit and its answer, the switch back to committing each statement and
// the lock's release, each way.
constexpr long kWholeTail = 6;

// The program's time limits in the sweep's settings: the shortest statement
// limit the settings take (the Save's lock is then waited 1 s, three seconds
// short of it).
constexpr int kLoginSeconds = 3;
constexpr int kStatementSeconds = TimeLimits::kShortestStatementSeconds;
// The second workstation's, after the case: its lock wait of 6 s takes in
// the moment the server needs to end a session the case's program left.
constexpr int kSecondStatementSeconds = 9;

struct Options {
    QStringList runs{QStringLiteral("session"), QStringLiteral("save"), QStringLiteral("save-details")};
    QStringList faults{QStringLiteral("fin"), QStringLiteral("rst"), QStringLiteral("lose"), QStringLiteral("stall")};
    int jobs = 4;
    int boundSeconds = 20;
    int stride = 1;
    long only = 0; // a single packet, to look at one case again
    QString log = QStringLiteral("fault-sweep.log");
};

struct Case {
    QString run;
    QString fault;
    Direction direction = Direction::ToServer;
    long packet = 0;
    QString name() const
    {
        return QStringLiteral("%1 %2 %3 packet %4")
            .arg(run, fault,
                 direction == Direction::ToServer ? QStringLiteral("to-server") : QStringLiteral("to-client"))
            .arg(packet);
    }
};

// What the user was told of the database: that everything was written (the
// run ended as done, or the box says the Save was applied), that nothing of
// the Save was (any other failure: the Save not applied, or nothing
// changed), or that it is not known (the program could not find out).
enum class Claim { Written, AsBefore, NotKnown };

Claim claimOf(int exitCode, const QString& detail)
{
    if (exitCode == 0 || detail.contains(QLatin1String("The Save was applied")))
        return Claim::Written;
    if (detail.contains(QLatin1String("Whether the Save was applied is not known")))
        return Claim::NotKnown;
    return Claim::AsBefore;
}

struct Outcome {
    bool hung = false;
    bool crashed = false;
    int exitCode = -1;
    Claim claim = Claim::AsBefore;
    QString told; // the last box's text, "(none)" when the run ended without one
    bool asBefore = false;
    bool written = false;
    bool lockLeft = false;
    QString secondTold;
    double seconds = 0;
    bool passed() const { return !hung && !crashed && (asBefore || written) && !lockLeft && reportedRight(); }
    bool reportedRight() const
    {
        if (hung || crashed)
            return false;
        switch (claim) {
        case Claim::Written:
            return written;
        case Claim::AsBefore:
            return asBefore;
        case Claim::NotKnown:
            return true;
        }
        return false;
    }
};

// What a clean run (no fault) does: its packets each way and what it leaves.
struct Reference {
    long toServer = 0;
    long toClient = 0;
    QStringList written;
};

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "fault_sweep: %s\n", qPrintable(what));
    std::exit(2);
}

Fault faultOf(const QString& name)
{
    if (name == QLatin1String("fin"))
        return Fault::Fin;
    if (name == QLatin1String("rst"))
        return Fault::Rst;
    if (name == QLatin1String("lose"))
        return Fault::Lose;
    return Fault::Stall;
}

// A file lock that the helper waits for (as SaveRace's gates): held until
// the relay is armed.
class Gate {
public:
    explicit Gate(const QString& path)
    {
        QFile(path).open(QIODevice::WriteOnly);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            fail(QStringLiteral("cannot hold the gate ") + path);
    }
    ~Gate() { open(); }
    void open()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// One worker: a database and a configuration folder of its own, its cases
// one after the other.
class Worker {
public:
    Worker(int index, const QString& serverDir, const Options& options)
        : m_index(index), m_options(options), m_server(serverDir),
          m_database(TsqlServer::database(QStringLiteral("FaultSweep%1").arg(index)))
    {
        if (!m_config.isValid())
            fail(QStringLiteral("no scratch folder"));
        m_server.createDatabase(m_database,
                                content() + QStringList{Expected::kCreateTrackTable + QStringLiteral("\nGO\n")});
        m_before = tables();
    }
    ~Worker()
    {
        try {
            m_server.dropDatabase(m_database);
        } catch (const std::exception&) {}
    }

    // The clean run of `run`: its packets and what it writes.
    Reference reference(const QString& run)
    {
        Reference r;
        refill();
        FaultRelay relay(m_server.port());
        const Outcome o = runThrough(relay, run, nullptr, &r.toServer, &r.toClient);
        if (o.hung || o.exitCode != 0)
            fail(QStringLiteral("the clean %1 did not finish: %2").arg(run, o.told));
        r.written = tables();
        return r;
    }

    Outcome runCase(const Case& c, const Reference& reference)
    {
        QElapsedTimer timer;
        timer.start();
        refill();
        FaultRelay::Plan plan;
        plan.fault = faultOf(c.fault);
        plan.direction = c.direction;
        plan.packet = c.packet;
        Outcome o;
        {
            FaultRelay relay(m_server.port());
            o = runThrough(relay, c.run, &plan, nullptr, nullptr);
            // The outage ends once the program has given up: what the relay
            // held goes on (the program's end with it), as a network that
            // comes back does. (A stall that never ends leaves the lost
            // session, its transaction and its lock to the server, which
            // ends it when it finds the workstation gone.)
            relay.endStalls();
            const QStringList state = tables();
            o.asBefore = state == m_before;
            o.written = state == reference.written;
            // A second workstation saves at once, directly, while the relay
            // still holds what the fault left open.
            writeSettings(m_server.port(), kSecondStatementSeconds);
            const Outcome second = runProcess(QStringLiteral("save"), nullptr);
            o.lockLeft = second.hung || second.exitCode != 0;
            o.secondTold = second.told;
        }
        o.seconds = timer.nsecsElapsed() / 1e9;
        return o;
    }

private:
    static QStringList content() { return HostDb::demoScripts(HostDb::kDemoFirm1Database); }

    void refill() { m_server.refillDatabase(m_database, content()); }

    // Every table but the login's, the track table's rows without their
    // time of day.
    QStringList tables() const
    {
        QStringList out;
        bool skip = false;
        bool track = false;
        for (const QString& row : m_server.dump(m_database)) {
            if (row.startsWith(QLatin1String("== "))) {
                skip = row == QLatin1String("== usermaster");
                track = row == QLatin1String("== exciseapplicabletrack");
                if (!skip)
                    out << row;
                continue;
            }
            if (skip)
                continue;
            out << (track ? row.section(QLatin1Char('|'), 0, 3) : row);
        }
        return out;
    }

    void writeSettings(int port, int statementSeconds = kStatementSeconds) const
    {
        QDir().mkpath(QDir(m_config.path()).filePath(QStringLiteral("excise-applicable")));
        QFile file(QDir(m_config.path()).filePath(QStringLiteral("excise-applicable/excise-applicable.ini")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write the settings"));
        QMap<QString, QString> settings = m_server.programSettings({}, port);
        // Short time limits, so that a stall or a lost reply ends soon.
        settings.insert(QStringLiteral("database/login_timeout"), QString::number(kLoginSeconds));
        settings.insert(QStringLiteral("database/statement_timeout"), QString::number(statementSeconds));
        QString text = QStringLiteral("[database]\n");
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            text += QStringLiteral("%1=\"%2\"\n").arg(it.key().section(QLatin1Char('/'), 1), it.value());
        text += QStringLiteral("[login]\npassword_key=%1\n").arg(HostDb::kDemoPasswordKey);
        file.write(text.toUtf8());
        // Microsoft's drivers (the double) take the port in the server name.
        HostDb::writeCredentials(m_config.path(), m_server.serverName(port), m_server.password(),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // `run` through `relay`, planned with `plan` once the helper waits at
    // its gate (before it connects for a session, before the Save
    // otherwise); with no plan the packets it had are counted.
    Outcome runThrough(FaultRelay& relay, const QString& run, const FaultRelay::Plan* plan, long* toServer,
                       long* toClient)
    {
        writeSettings(relay.port());
        const Outcome o = runProcess(run, [&] { relay.replan(plan ? *plan : FaultRelay::Plan()); });
        if (toServer)
            *toServer = relay.counts().toServer;
        if (toClient)
            *toClient = relay.counts().toClient;
        return o;
    }

    // The helper in `mode`, `atGate` run while it waits at its gate; ended
    // within the bound, or killed.
    Outcome runProcess(const QString& mode, const std::function<void()>& atGate)
    {
        QTemporaryDir barriers;
        Gate gate(QDir(barriers.path()).filePath(QStringLiteral("start.gate")));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), barriers.path());
        env.insert(QStringLiteral("EXCISE_SAVE_RUNNER_DETAILS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(SAVE_RUNNER),
                {mode, m_config.path(), m_database, barriers.path(), QString::number(m_index), QStringLiteral("GOLD")});
        Outcome o;
        QElapsedTimer waited;
        waited.start();
        const QString ready = QDir(barriers.path()).filePath(QStringLiteral("start-%1.ready").arg(m_index));
        while (!QFile::exists(ready) && p.state() != QProcess::NotRunning && waited.elapsed() < 60000)
            QThread::msleep(2);
        if (atGate)
            atGate();
        gate.open();
        if (!p.waitForFinished(m_options.boundSeconds * 1000)) {
            o.hung = true;
            p.kill();
            p.waitForFinished();
        }
        o.crashed = !o.hung && p.exitStatus() != QProcess::NormalExit;
        o.exitCode = p.exitCode();
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString lastBox;
        QString lastDetail;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("BOX "))) {
                lastBox = line.section(QLatin1Char('|'), 1);
                lastDetail.clear();
            } else if (line.startsWith(QLatin1String("DETAIL "))) {
                lastDetail = line.mid(7);
            }
        }
        o.claim = claimOf(o.hung || o.crashed ? -1 : o.exitCode, lastDetail);
        if (o.claim == Claim::Written && o.exitCode != 0)
            lastBox += QStringLiteral(" (told: applied)");
        else if (o.claim == Claim::NotKnown)
            lastBox += QStringLiteral(" (told: not known)");
        o.told = o.hung              ? QStringLiteral("(hung)")
                 : o.crashed         ? QStringLiteral("(crashed)")
                 : lastBox.isEmpty() ? QStringLiteral("(none)")
                                     : lastBox;
        if (!o.hung && !o.crashed && o.exitCode == 0)
            o.told = QStringLiteral("(done)");
        return o;
    }

    int m_index;
    const Options& m_options;
    TsqlServer m_server;
    QString m_database;
    QTemporaryDir m_config;
    QStringList m_before;
};

Options parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&] {
            if (i + 1 >= args.size())
                fail(QStringLiteral("%1 needs a value").arg(a));
            return args[++i];
        };
        if (a == QLatin1String("--runs"))
            o.runs = value().split(QLatin1Char(','));
        else if (a == QLatin1String("--faults"))
            o.faults = value().split(QLatin1Char(','));
        else if (a == QLatin1String("--jobs"))
            o.jobs = std::max(1, value().toInt());
        else if (a == QLatin1String("--bound"))
            o.boundSeconds = std::max(1, value().toInt());
        else if (a == QLatin1String("--stride"))
            o.stride = std::max(1, value().toInt());
        else if (a == QLatin1String("--packet"))
            o.only = value().toLong();
        else if (a == QLatin1String("--log"))
            o.log = value();
        else
            fail(QStringLiteral("unknown argument %1 (see the head of tests/tools/fault_sweep.cpp)").arg(a));
    }
    return o;
}

// A message as it is counted: its first line, numbers and all.
QString shortly(const QString& told)
{
    QString t = told.section(QStringLiteral("\\n"), 0, 0);
    if (told.contains(QStringLiteral("\\n")))
        t += QStringLiteral(" / ") + told.section(QStringLiteral("\\n"), -1).left(90);
    return t.left(160);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());

    std::unique_ptr<OwnTsqlServer> own;
    QString serverDir = qEnvironmentVariable("EXCISE_TSQL_SERVER_DIR");
    if (serverDir.isEmpty()) {
        try {
            own = std::make_unique<OwnTsqlServer>();
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        }
        serverDir = own->dir();
    }

    std::vector<std::unique_ptr<Worker>> workers;
    try {
        for (int w = 1; w <= options.jobs; ++w)
            workers.push_back(std::make_unique<Worker>(w, serverDir, options));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }

    // The clean runs, and from them the cases.
    QMap<QString, Reference> references;
    std::vector<Case> cases;
    for (const QString& run : options.runs) {
        const Reference r = workers.front()->reference(run);
        references.insert(run, r);
        std::printf("%s: %ld packets to the server, %ld to the program\n", qPrintable(run), r.toServer, r.toClient);
        for (const QString& fault : options.faults)
            for (const Direction d : {Direction::ToServer, Direction::ToClient}) {
                if (fault == QLatin1String("lose") && d == Direction::ToServer)
                    continue; // a reply is lost, on its way to the program
                const long packets = d == Direction::ToServer ? r.toServer : r.toClient;
                for (long n = 1; n <= packets; ++n)
                    if ((n % options.stride == 1 % options.stride || n > packets - kWholeTail)
                        && (options.only == 0 || n == options.only))
                        cases.push_back({run, fault, d, n});
            }
    }
    std::printf("%zu cases (every %d. packet and the last %ld each way), %d side by side, each bounded at %d s, "
                "driver %s\n",
                cases.size(), options.stride, kWholeTail, options.jobs, options.boundSeconds,
                qPrintable(TsqlServer(serverDir).odbcDriver()));
    std::fflush(stdout);

    QFile log(options.log);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + options.log);
    std::mutex mutex; // the log, the counts, the next case
    size_t next = 0;
    std::vector<std::pair<Case, Outcome>> results;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (auto& worker : workers)
        threads.emplace_back([&, w = worker.get()] {
            for (;;) {
                Case c;
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (next == cases.size())
                        return;
                    c = cases[next++];
                }
                Outcome o;
                try {
                    o = w->runCase(c, references.value(c.run));
                } catch (const std::exception& e) {
                    o.told = QStringLiteral("(sweep failure: %1)").arg(QString::fromUtf8(e.what()));
                    o.crashed = true;
                }
                const std::lock_guard<std::mutex> lock(mutex);
                results.emplace_back(c, o);
                const QString line = QStringLiteral("%1 | %2 | %3 | %4 | lock %5 | %6 s | %7\n")
                                         .arg(c.name(), o.passed() ? QStringLiteral("pass") : QStringLiteral("FAIL"),
                                              o.asBefore  ? QStringLiteral("as before")
                                              : o.written ? QStringLiteral("written")
                                                          : QStringLiteral("MIXED"),
                                              o.hung || o.crashed ? QStringLiteral("not told")
                                              : o.reportedRight() ? QStringLiteral("told right")
                                                                  : QStringLiteral("told wrong"),
                                              o.lockLeft ? QStringLiteral("LEFT (") + shortly(o.secondTold) + ")"
                                                         : QStringLiteral("free"))
                                         .arg(o.seconds, 0, 'f', 1)
                                         .arg(shortly(o.told));
                log.write(line.toUtf8());
                log.flush();
                if (results.size() % 25 == 0) {
                    std::printf("  %zu of %zu cases, %.0f s\n", results.size(), cases.size(), clock.elapsed() / 1e3);
                    std::fflush(stdout);
                }
            }
        });
    for (std::thread& t : threads)
        t.join();

    // The counts: by run and fault, then what the users were told.
    struct Tally {
        int cases = 0, passed = 0, hung = 0, mixed = 0, lockLeft = 0, toldWrong = 0, doneButNotWritten = 0,
            failedButWritten = 0, notKnown = 0;
    };
    QMap<QString, Tally> tallies;
    QMap<QString, int> told;
    Tally all;
    for (const auto& [c, o] : results) {
        for (Tally* t : {&tallies[c.run + QLatin1Char(' ') + c.fault], &all}) {
            ++t->cases;
            t->passed += o.passed();
            t->hung += o.hung;
            t->mixed += !o.asBefore && !o.written;
            t->lockLeft += o.lockLeft;
            t->toldWrong += !o.hung && !o.reportedRight();
            t->doneButNotWritten += !o.hung && !o.crashed && o.claim == Claim::Written && !o.written;
            t->failedButWritten += !o.hung && !o.crashed && o.claim == Claim::AsBefore && o.written && !o.asBefore;
            t->notKnown += !o.hung && !o.crashed && o.claim == Claim::NotKnown;
        }
        ++told[shortly(o.told)];
    }
    // The table goes to standard output and beside the log (<log>.counts),
    // for ./run test to show after the tests.
    QString summary =
        QString::asprintf("%-24s %6s %6s %6s %6s %6s %10s %16s %16s %10s\n", "run, fault", "cases", "passed", "hung",
                          "mixed", "locks", "told wrong", "done, unwritten", "failed, written", "not known");
    const auto row = [&summary](const QString& name, const Tally& t) {
        summary += QString::asprintf("%-24s %6d %6d %6d %6d %6d %10d %16d %16d %10d\n", qPrintable(name), t.cases,
                                     t.passed, t.hung, t.mixed, t.lockLeft, t.toldWrong, t.doneButNotWritten,
                                     t.failedButWritten, t.notKnown);
    };
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
        row(it.key(), it.value());
    row(QStringLiteral("all"), all);
    summary += QStringLiteral("\nwhat the program told (cases):\n");
    QList<std::pair<int, QString>> byCount;
    for (auto it = told.cbegin(); it != told.cend(); ++it)
        byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [count, text] : byCount)
        summary += QString::asprintf("%6d  %s\n", count, qPrintable(text));
    summary += QString::asprintf("\n%zu cases in %.0f s, %d side by side, driver %s\n", results.size(),
                                 clock.elapsed() / 1e3, options.jobs, qPrintable(TsqlServer(serverDir).odbcDriver()));
    std::printf("\n%s", qPrintable(summary));
    std::printf("every case in %s\n", qPrintable(options.log));
    QFile counts(options.log + QStringLiteral(".counts"));
    if (counts.open(QIODevice::WriteOnly | QIODevice::Truncate))
        counts.write(summary.toUtf8());
    workers.clear();
    return all.passed == all.cases ? 0 : 1;
}
