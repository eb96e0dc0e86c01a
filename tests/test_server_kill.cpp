// A Save through the program's own path on a T-SQL server of the test's
// own that waits for the disk at each commit (durable), the server killed
// (every process at once, as a crash) right after it sent each packet of a
// whole Save in turn, then started again: every table the Save writes
// holds wholly what it held before or wholly what the Save writes, and a
// Save the program reported as done is always wholly written.
//
// EXCISE_KILL_SHARE=i/n runs every n-th kill point from the i-th (1-based),
// so that CTest runs the shares side by side, each on a server of its own.
// EXCISE_KILL_FAST=1, by hand, runs the same on a server that does not
// wait for the disk (the tests' shared server's way) and counts what it
// loses, without failing for it.
#include "core/ConnectionFactory.h"
#include "core/ProgramError.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "support/FaultRelay.h"
#include "support/OwnTsqlServer.h"
#include "support/SaveCases.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"

#include <QtTest>

namespace {

const QString kDb = QStringLiteral("ServerKill");

} // namespace

class TestServerKill : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnTsqlServer> own;
    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;
    bool fast = false;
    int share = 1;
    int shares = 1;

    QStringList content() const { return HostDb::demoScripts(HostDb::kDemoFirm1Database); }

    // Every table but the track table (its time of day differs from Save
    // to Save), and the track table's rows, counted.
    QStringList tablesWithoutTrack() const
    {
        QStringList out;
        bool inTrack = false;
        for (const QString& row : server->dump(kDb)) {
            if (row.startsWith(QLatin1String("== ")))
                inTrack = row == QLatin1String("== exciseapplicabletrack");
            if (!inTrack)
                out << row;
        }
        return out;
    }
    int trackRows() const
    {
        return server->scalar(kDb, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt();
    }

    // The session on kDb through `relay`, as start-up and the login leave it.
    void connectThrough(const FaultRelay& relay)
    {
        ConnectionParams p = server->params(kDb);
        p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=7.4").arg(relay.port());
        try {
            session().SharedConnection = createConnection(p);
        } catch (const ProgramError& e) {
            QFAIL(qPrintable(e.description()));
        }
        session().HomeBranchID = 1;
        session().UserId = 1;
        session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
    }

    // A gold Save as the window runs it once its questions are answered;
    // whether the program reported it done (nothing ended the program).
    bool goldSave()
    {
        test->forgetRun();
        test->save(QStringLiteral("GOLD"));
        return !test->ended();
    }

private slots:
    void initTestCase()
    {
        fast = qEnvironmentVariableIntValue("EXCISE_KILL_FAST") == 1;
        const QStringList split = qEnvironmentVariable("EXCISE_KILL_SHARE").split(QLatin1Char('/'));
        if (split.size() == 2) {
            share = split[0].toInt();
            shares = split[1].toInt();
        }
        QVERIFY(shares >= 1 && share >= 1 && share <= shares);
        own = std::make_unique<OwnTsqlServer>(fast ? OwnTsqlServer::Commits::Fast : OwnTsqlServer::Commits::Durable);
        server = std::make_unique<TsqlServer>(own->dir());
        server->createDatabase(kDb, content() + QStringList{SaveCases::kTrackTable});
    }
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup()
    {
        session().SharedConnection.reset();
        test.reset();
    }
    void cleanupTestCase()
    {
        server.reset();
        own.reset();
    }

    void killedAtEveryPacketOfASave()
    {
        // The whole Save once: the packets the server sends in it, and what
        // it leaves.
        server->refillDatabase(kDb, content());
        const QStringList before = tablesWithoutTrack();
        long packets = 0;
        {
            FaultRelay counting(server->port());
            connectThrough(counting);
            if (QTest::currentTestFailed())
                return;
            counting.resetCounts();
            QVERIFY2(goldSave(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
            packets = counting.counts().toClient;
            session().SharedConnection.reset();
        }
        const QStringList written = tablesWithoutTrack();
        QVERIFY(written != before);
        QCOMPARE(trackRows(), 1);

        int reportedDone = 0, reportedFailed = 0, failedButWritten = 0, lost = 0, mixed = 0;
        for (long k = share; k <= packets; k += shares) {
            const QByteArray where =
                "killed after packet " + QByteArray::number(k) + " of " + QByteArray::number(packets);
            server->refillDatabase(kDb, content());
            QVERIFY2(tablesWithoutTrack() == before, where.constData());
            bool reported = false;
            {
                FaultRelay::Plan plan;
                plan.fault = FaultRelay::Fault::Call;
                plan.direction = FaultRelay::Direction::ToClient;
                plan.packet = k;
                plan.hook = [this] { own->kill(); };
                FaultRelay relay(server->port());
                connectThrough(relay);
                if (QTest::currentTestFailed())
                    return;
                relay.replan(plan);
                reported = goldSave();
                session().SharedConnection.reset();
                QVERIFY2(relay.counts().faulted, where.constData());
            }
            // The helpers' connections died with the server.
            server.reset();
            own->start();
            server = std::make_unique<TsqlServer>(own->dir());

            const QStringList state = tablesWithoutTrack();
            const int rows = trackRows();
            const bool asBefore = state == before && rows == 0;
            const bool wholly = state == written && rows == 1;
            mixed += !asBefore && !wholly;
            lost += reported && !wholly;
            reportedDone += reported;
            reportedFailed += !reported;
            failedButWritten += !reported && wholly;
            if (!fast) {
                QVERIFY2(asBefore || wholly, where.constData());
                QVERIFY2(!reported || wholly, where.constData());
            }
        }
        qInfo("%s server, kill points %ld..%ld step %d: Save reported done %d (lost afterwards %d), reported failed "
              "%d (of them wholly written %d), tables left mixed %d",
              fast ? "fast" : "durable", long(share), packets, shares, reportedDone, lost, reportedFailed,
              failedButWritten, mixed);
    }
};

QTEST_GUILESS_MAIN(TestServerKill)
#include "test_server_kill.moc"
