// Two workstations saving at the same moment on the T-SQL engine: two
// program processes (the helper save_runner, the program's own code over
// ODBC connection and FreeTDS) let go at once, twenty times. The lock that
// serialises Saves makes the second wait for the first and then find
// everything present: each process finishes (or, held past the lock's
// time-out, says so and ends), no voucher type or print relation is
// there twice, and the database holds what one Save alone leaves.
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"
#include "support/HostFixture.h"
#include "support/SaveRace.h"
#include "support/TsqlServer.h"

#include <QtTest>

namespace {

using SaveRace::Outcome;

// One race database for each case, so that CTest can run the cases side by
// side.
const QString kRaceOnTheDemoFirm = TsqlServer::database(QStringLiteral("ServerRaceDemo"));
const QString kRaceWithoutRowLocks = TsqlServer::database(QStringLiteral("ServerRaceNoRows"));

// A Save that waited for another one longer than the lock's time-out.
const QString kLockTimedOut = QStringLiteral("BOX Excise Applicable|Run-time error '-2147467259':\\n\\nAnother "
                                             "workstation is saving excise settings in this database and did not "
                                             "finish within 20 seconds. Nothing has been changed; try Save again.\n");

} // namespace

class TestServerConcurrency : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<HostFixture> host;
    QString race; // the database of the current case

    // The demo's first firm with an empty track table, then `change`.
    void freshRaceDatabase(const QString& change)
    {
        try {
            server->refillDatabase(race, HostDb::demoScripts(HostDb::kDemoFirm1Database) + QStringList{change});
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // Every table but the track table, whose rows differ in number and
    // time of day from run to run.
    QStringList dumpWithoutTrack() const
    {
        QStringList out;
        bool inTrack = false;
        for (const QString& row : server->dump(race)) {
            if (row.startsWith(QLatin1String("== ")))
                inTrack = row == QLatin1String("== exciseapplicabletrack");
            if (!inTrack)
                out << row;
        }
        return out;
    }

    int trackRows() const
    {
        return server->scalar(race, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt();
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TsqlServer>();
        host = std::make_unique<HostFixture>();
        server->pointProgramAt(*host);
    }
    void cleanupTestCase()
    {
        server.reset();
        host.reset();
    }
    void cleanup()
    {
        if (!race.isEmpty())
            server->dropDatabase(race);
        race.clear();
    }

    void twoSavesAtOnce_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("change");
        QTest::newRow("the demo firm") << kRaceOnTheDemoFirm << QString();
        // The first statements of a Save update a row of each of these
        // tables, and an updated row stays locked until the commit: with no
        // rows there, only the Save's own lock keeps the two apart.
        QTest::newRow("no rows for the flag updates")
            << kRaceWithoutRowLocks
            << QStringLiteral("Delete From Options; Delete From PrimaryGroupOptions; Delete From MetalMaster");
    }
    void twoSavesAtOnce()
    {
        QFETCH(QString, database);
        QFETCH(QString, change);
        race = database;
        try {
            server->createDatabase(race, {Expected::kCreateTrackTable + QStringLiteral("\nGO\n")});
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        const SaveRace::Runner runner(QStringLiteral(SAVE_RUNNER), host->configDir(), race);
        // What one Save alone leaves.
        freshRaceDatabase(change);
        QList<Outcome> alone;
        runner.race(QStringLiteral("save"), QStringLiteral("GOLD"), 1, alone);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(alone[0].output, QStringLiteral("DONE\n"));
        const QString excise = QStringLiteral("Select count(*) From VoucherTypeMaster Where ExciseApplicable = 1");
        QCOMPARE(server->scalar(race, excise).toInt(), 5);
        const QStringList afterOneSave = dumpWithoutTrack();

        int finishedInAll = 0;
        for (int round = 1; round <= 20; ++round) {
            const QByteArray where = "round " + QByteArray::number(round);
            freshRaceDatabase(change);
            if (QTest::currentTestFailed())
                return;
            QList<Outcome> outcomes;
            runner.race(QStringLiteral("save"), QStringLiteral("GOLD"), 2, outcomes);
            if (QTest::currentTestFailed())
                return;

            int finished = 0;
            for (const Outcome& o : outcomes) {
                QVERIFY2(!o.hung && !o.crashed, where.constData());
                if (o.exitCode == 0) {
                    QCOMPARE(o.output, QStringLiteral("DONE\n"));
                    ++finished;
                } else {
                    QCOMPARE(o.exitCode, 1);
                    QCOMPARE(o.output, kLockTimedOut);
                }
            }
            QVERIFY2(finished >= 1, where.constData());
            finishedInAll += finished;
            QCOMPARE(trackRows(), finished);
            QCOMPARE(server->rows(race, QStringLiteral("Select Name From VoucherTypeMaster Group By Name "
                                                       "Having count(*) > 1")),
                     QStringList{});
            QCOMPARE(server->rows(race, QStringLiteral("Select Name From VoucherPrintRelation Group By Name, "
                                                       "PrimaryGroupID Having count(*) > 1")),
                     QStringList{});
            QVERIFY2(dumpWithoutTrack() == afterOneSave, where.constData());
        }
        qInfo("%d of 40 Saves finished", finishedInAll);
    }
};

QTEST_GUILESS_MAIN(TestServerConcurrency)
#include "test_server_concurrency.moc"
