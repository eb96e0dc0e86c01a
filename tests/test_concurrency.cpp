// Two program processes on one embedded database at the same moment: two
// gold Saves, and two first loads of the window that both find no track
// table. Each process either finishes or reports its error and ends with a
// non-zero code, never crashes or hangs; the database holds one full set of
// what Save writes and exactly one track table. The processes are the
// helper save_runner, which runs the program's own code.
#include "core/ConnectionFactory.h"
#include "support/ExpectedStatements.h"
#include "support/HostFixture.h"
#include "support/SaveRace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kTemplate = QStringLiteral("OstrivelFirm1");
const QString kRace = QStringLiteral("Race");

// What the loser of the race to create the track table reports.
const QString kTableExists = QStringLiteral(
    "BOX Excise Applicable|Run-time error '-2147467259':\\n\\ntable [ExciseApplicableTrack] already exists\n");

using SaveRace::Gate;
using SaveRace::Outcome;

// Every table of the race database except the track table, whose rows
// differ in number and time of day from run to run.
QStringList dumpWithoutTrack(const HostFixture& host)
{
    QStringList out;
    bool inTrack = false;
    for (const QString& row : host.dump(kRace)) {
        if (row.startsWith(QLatin1String("== ")))
            inTrack = row == QLatin1String("== ExciseApplicableTrack");
        if (!inTrack)
            out << row;
    }
    return out;
}

} // namespace

class TestConcurrency : public QObject {
    Q_OBJECT

    std::unique_ptr<HostFixture> host;

    // A fresh race database from the template.
    void freshRaceDatabase()
    {
        const QString target = embeddedDatabasePath(host->serverDir(), kRace);
        for (const QString& suffix : {QString(), QStringLiteral("-journal")})
            QFile::remove(target + suffix);
        QVERIFY(QFile::copy(embeddedDatabasePath(host->serverDir(), kTemplate), target));
    }

    std::unique_ptr<SaveRace::Runner> runner;

    // The race database after one gold Save by one helper on its own.
    QStringList oneSaveAlone()
    {
        host->open(kTemplate)->execute(Expected::kCreateTrackTable);
        freshRaceDatabase();
        QList<Outcome> alone;
        runner->race(QStringLiteral("save"), QStringLiteral("GOLD"), 1, alone);
        if (QTest::currentTestFailed())
            return {};
        [&] {
            QCOMPARE(alone[0].output, QStringLiteral("DONE\n"));
            QCOMPARE(alone[0].exitCode, 0);
            QCOMPARE(host->scalar(kRace, QStringLiteral("Select count(*) From VoucherTypeMaster Where "
                                                        "ExciseApplicable = 1"))
                         .toInt(),
                     5);
        }();
        return dumpWithoutTrack(*host);
    }

private slots:
    void init()
    {
        host = std::make_unique<HostFixture>();
        host->createDemoDatabases();
        host->writeSettings();
        host->writeCredentials(host->serverDir(), QStringLiteral("demo-not-used-by-sqlite"));
        runner = std::make_unique<SaveRace::Runner>(QStringLiteral(SAVE_RUNNER), host->configDir(), kRace);
    }
    void cleanup()
    {
        runner.reset();
        host.reset();
    }

    // Two gold Saves let go at the same moment, again and again. The
    // second to take the write lock waits for the first to commit, then
    // finds every type and relation present: the database holds one full
    // set, as after a single Save, and one track row per finished Save.
    void twoSavesAtOnce()
    {
        const QStringList afterOneSave = oneSaveAlone();
        if (QTest::currentTestFailed())
            return;
        int finishedInAll = 0;
        for (int round = 1; round <= 20; ++round) {
            const QByteArray where = "round " + QByteArray::number(round);
            freshRaceDatabase();
            QList<Outcome> outcomes;
            runner->race(QStringLiteral("save"), QStringLiteral("GOLD"), 2, outcomes);
            if (QTest::currentTestFailed())
                return;

            int finished = 0;
            for (const Outcome& o : outcomes) {
                QVERIFY2(!o.hung, where.constData());
                QVERIFY2(!o.crashed, where.constData());
                if (o.exitCode == 0) {
                    QCOMPARE(o.output, QStringLiteral("DONE\n"));
                    ++finished;
                } else {
                    // Refused, e.g. the lock not granted in time: reported.
                    QCOMPARE(o.exitCode, 1);
                    QVERIFY2(o.output.startsWith(QStringLiteral("BOX Excise Applicable|Run-time error '")),
                             qPrintable(o.output));
                    QCOMPARE(o.output.count(QLatin1Char('\n')), 3);
                }
            }
            QVERIFY2(finished >= 1, where.constData());
            finishedInAll += finished;
            QCOMPARE(host->scalar(kRace, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt(),
                     finished);
            QCOMPARE(host->rows(kRace, QStringLiteral("Select Name From VoucherTypeMaster Group By Name "
                                                      "Having count(*) > 1")),
                     QStringList{});
            QCOMPARE(host->rows(kRace, QStringLiteral("Select Name From VoucherPrintRelation Group By Name, "
                                                      "PrimaryGroupID Having count(*) > 1")),
                     QStringList{});
            QVERIFY2(dumpWithoutTrack(*host) == afterOneSave, where.constData());
        }
        qInfo("%d of 40 Saves finished", finishedInAll);
    }

    // One Save holds the write lock (paused inside its transaction) while
    // a second process starts its own. Released within the busy time-out,
    // the second waits and then finds everything present; held until the
    // second has given up, the second is refused, reports "database is
    // locked" and ends, and the first still finishes.
    void saveWaitsForAnotherSave_data()
    {
        QTest::addColumn<bool>("heldUntilRefused");
        QTest::addColumn<QString>("secondOutput");
        QTest::newRow("released within the busy time-out") << false << QStringLiteral("DONE\n");
        QTest::newRow("held until the second gives up")
            << true << QStringLiteral("BOX Excise Applicable|Run-time error '-2147467259':\\n\\ndatabase is locked\n");
    }
    void saveWaitsForAnotherSave()
    {
        QFETCH(bool, heldUntilRefused);
        QFETCH(QString, secondOutput);
        // A write waits for another's as long as the Save's lock: 1 s with a
        // statement limit of 4 s, and the second Save gives up after it.
        host->writeSettings({{QStringLiteral("database/statement_timeout"), QStringLiteral("4")}});
        const QStringList afterOneSave = oneSaveAlone();
        if (QTest::currentTestFailed())
            return;
        freshRaceDatabase();

        QTemporaryDir firstDir, secondDir;
        QVERIFY(firstDir.isValid() && secondDir.isValid());
        Gate firstStart(QDir(firstDir.path()).filePath(QStringLiteral("start.gate")));
        Gate firstInside(QDir(firstDir.path()).filePath(QStringLiteral("inside.gate")));
        Gate secondStart(QDir(secondDir.path()).filePath(QStringLiteral("start.gate")));
        QVERIFY(firstStart.held() && firstInside.held() && secondStart.held());

        auto first = runner->start(QStringLiteral("save-holding"), firstDir.path(), 1, QStringLiteral("GOLD"));
        auto second = runner->start(QStringLiteral("save"), secondDir.path(), 2, QStringLiteral("GOLD"));
        SaveRace::Runner::waitAtGate(firstDir.path(), QStringLiteral("start"), 1, *first);
        SaveRace::Runner::waitAtGate(secondDir.path(), QStringLiteral("start"), 2, *second);
        if (QTest::currentTestFailed())
            return;
        firstStart.open();
        SaveRace::Runner::waitAtGate(firstDir.path(), QStringLiteral("inside"), 1, *first);
        if (QTest::currentTestFailed())
            return;
        // The first is inside its transaction: the second now asks for the
        // lock. It is let go once the second has ended, or a moment after
        // the second has started, whose Save then waits for it unless it
        // came to the lock later still (it finishes either way).
        secondStart.open();
        Outcome two;
        if (heldUntilRefused) {
            two = SaveRace::Runner::finish(*second);
            firstInside.open();
        } else {
            QThread::msleep(300);
            firstInside.open();
            two = SaveRace::Runner::finish(*second);
        }
        const Outcome one = SaveRace::Runner::finish(*first);
        QVERIFY(!one.hung && !two.hung && !one.crashed && !two.crashed);
        QCOMPARE(one.output, QStringLiteral("DONE\n"));
        QCOMPARE(one.exitCode, 0);
        QCOMPARE(two.output, secondOutput);
        QCOMPARE(two.exitCode, secondOutput.endsWith(QLatin1String("DONE\n")) ? 0 : 1);
        QCOMPARE(dumpWithoutTrack(*host), afterOneSave);
        QCOMPARE(host->scalar(kRace, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt(),
                 two.exitCode == 0 ? 2 : 1);
    }

    // Two first loads of the window on a database without the track table.
    // The existence test and CREATE TABLE are two statements: a process
    // whose CREATE comes second fails, reports it and ends; the other
    // opens its window. Either way the table exists once and nothing else
    // changes. "forced" holds both processes between their existence test
    // and their CREATE, so that both take the second road's first half.
    void twoFirstLoadsAtOnce_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("rounds");
        QTest::newRow("free") << QStringLiteral("load") << 20;
        QTest::newRow("forced") << QStringLiteral("load-paused") << 5;
    }
    void twoFirstLoadsAtOnce()
    {
        QFETCH(QString, mode);
        QFETCH(int, rounds);
        int lost = 0;
        for (int round = 1; round <= rounds; ++round) {
            const QByteArray where = "round " + QByteArray::number(round);
            freshRaceDatabase();
            const QStringList before = host->dump(kRace);
            QList<Outcome> outcomes;
            runner->race(mode, QString(), 2, outcomes);
            if (QTest::currentTestFailed())
                return;

            int opened = 0;
            for (const Outcome& o : outcomes) {
                QVERIFY2(!o.hung, where.constData());
                QVERIFY2(!o.crashed, where.constData());
                if (o.exitCode == 0) {
                    QCOMPARE(o.output, QStringLiteral("DONE\n"));
                    ++opened;
                } else {
                    QCOMPARE(o.exitCode, 1);
                    QCOMPARE(o.output, kTableExists);
                    ++lost;
                }
            }
            QVERIFY2(opened >= 1, where.constData());
            if (mode == QLatin1String("load-paused"))
                QVERIFY2(opened == 1, where.constData());
            QCOMPARE(host->scalar(kRace, QStringLiteral("Select count(*) From sqlite_master Where "
                                                        "name = 'ExciseApplicableTrack'"))
                         .toInt(),
                     1);
            QStringList expected = before;
            expected.prepend(QStringLiteral("== ExciseApplicableTrack"));
            QVERIFY2(host->dump(kRace) == expected, where.constData());
        }
        qInfo("%d of %d processes lost the race to create the track table", lost, 2 * rounds);
    }
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "test_concurrency.moc"
