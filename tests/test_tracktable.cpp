// The track table ExciseApplicableTrack on embedded host databases: created
// once when no object of that name exists, and one row per AddTrackRow with
// the exact statement text; the stored Date and Time are read back.
#include "core/Clock.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "support/ExpectedStatements.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

using Expected::kCreateTrackTable;
using Expected::kServerTime;
using Expected::kTrackTableExists;

const QString kTrackTableScript = kCreateTrackTable + QStringLiteral("\nGO\n");

} // namespace

class TestTrackTable : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    RecordingConnection* recorder = nullptr;

    // Connects the session to a fresh database built from `scripts` and
    // records its statements.
    void connectTo(const QStringList& scripts)
    {
        test->host().createDatabase(QStringLiteral("Ostrivel"), scripts);
        recorder = &test->connectRecorded(QStringLiteral("Ostrivel"));
    }

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup()
    {
        recorder = nullptr;
        test.reset();
    }

    void ensureCreatesTheTableOnce()
    {
        connectTo({});
        EnsureTrackTable(currentConnection());
        QCOMPARE(recorder->statements(), (QStringList{kTrackTableExists, kCreateTrackTable}));

        const ResultSet rs = currentConnection().query(QStringLiteral("Select * From ExciseApplicableTrack"));
        QCOMPARE(rs.columns, (QStringList{"PrimaryGroupID", "BranchID", "UserID", "Date", "Time"}));
        QCOMPARE(trackTableObjectCount(currentConnection()), qint64(1));

        recorder->clear();
        EnsureTrackTable(currentConnection());
        QCOMPARE(recorder->statements(), QStringList{kTrackTableExists});
    }

    void ensureLeavesExistingObjectsAlone_data()
    {
        QTest::addColumn<QString>("objects");
        QTest::addColumn<qint64>("count");
        QTest::newRow("the table") << kTrackTableScript << qint64(1);
        QTest::newRow("a view of that name")
            << QStringLiteral("CREATE VIEW ExciseApplicableTrack AS SELECT 1 AS a\nGO\n") << qint64(1);
        // SQLite keeps triggers apart from tables and views: two objects of
        // one name, as under two owners on a server.
        QTest::newRow("two objects of that name")
            << QStringLiteral("CREATE VIEW ExciseApplicableTrack AS SELECT 1 AS a\nGO\n"
                              "CREATE TRIGGER ExciseApplicableTrack AFTER DELETE ON MetalMaster "
                              "BEGIN SELECT 1; END\nGO\n")
            << qint64(2);
    }
    void ensureLeavesExistingObjectsAlone()
    {
        QFETCH(QString, objects);
        QFETCH(qint64, count);
        connectTo({objects});
        QCOMPARE(trackTableObjectCount(currentConnection()), count);
        recorder->clear();
        EnsureTrackTable(currentConnection());
        QCOMPARE(recorder->statements(), QStringList{kTrackTableExists});
    }

    void addTrackRow_data()
    {
        QTest::addColumn<qint64>("groupId");
        QTest::addColumn<int>("branch");
        QTest::addColumn<int>("user");
        QTest::addColumn<QDateTime>("billDate");
        QTest::addColumn<QTime>("clock"); // the server's time of day
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QDateTime>("storedDate");
        QTest::addColumn<QDateTime>("storedTime");

        QTest::newRow("bill date alone")
            << qint64(2) << 1 << 7 << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << QTime(10, 15, 30)
            << "insert into ExciseApplicableTrack values(2,1,7,'20241217 ',' 19000101 10:15:30 ')"
            << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << QDateTime(QDate(1900, 1, 1), QTime(10, 15, 30));
        // Day and month both below 13: a regional text could be read with
        // the two swapped.
        QTest::newRow("day and month both below 13")
            << qint64(4) << 2 << 3 << QDateTime(QDate(2025, 3, 4), QTime(0, 0)) << QTime(9, 5, 7)
            << "insert into ExciseApplicableTrack values(4,2,3,'20250304 ',' 19000101 09:05:07 ')"
            << QDateTime(QDate(2025, 3, 4), QTime(0, 0)) << QDateTime(QDate(1900, 1, 1), QTime(9, 5, 7));
        QTest::newRow("bill date with a time of day")
            << qint64(3) << 1 << 7 << QDateTime(QDate(2025, 1, 10), QTime(14, 5, 9)) << QTime(23, 59, 59, 999)
            << "insert into ExciseApplicableTrack values(3,1,7,'20250110 14:05:09 ',' 19000101 23:59:59 ')"
            << QDateTime(QDate(2025, 1, 10), QTime(14, 5, 9)) << QDateTime(QDate(1900, 1, 1), QTime(23, 59, 59));
        // Options without a bill date: the zero date-time, midnight of
        // 30 December 1899, goes as the time of day alone.
        QTest::newRow("zero bill date")
            << qint64(2) << 1 << 7 << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << QTime(10, 15, 30)
            << "insert into ExciseApplicableTrack values(2,1,7,'00:00:00 ',' 19000101 10:15:30 ')"
            << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << QDateTime(QDate(1900, 1, 1), QTime(10, 15, 30));
        QTest::newRow("no group, negative branch and user, server midnight")
            << qint64(0) << -3 << -12 << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << QTime(0, 0)
            << "insert into ExciseApplicableTrack values(0,-3,-12,'20241217 ',' 19000101 00:00:00 ')"
            << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    }
    void addTrackRow()
    {
        QFETCH(qint64, groupId);
        QFETCH(int, branch);
        QFETCH(int, user);
        QFETCH(QDateTime, billDate);
        QFETCH(QTime, clock);
        QFETCH(QString, insert);
        QFETCH(QDateTime, storedDate);
        QFETCH(QDateTime, storedTime);

        connectTo({kTrackTableScript});
        Clock::setFixed(QDateTime(QDate(2025, 1, 10), clock));
        session().HomeBranchID = qint16(branch);
        session().UserId = qint16(user);
        session().BillDate = billDate;

        AddTrackRow(currentConnection(), groupId);
        QCOMPARE(recorder->statements(), (QStringList{kServerTime, insert}));

        const ResultSet rs = currentConnection().query(
            QStringLiteral("Select PrimaryGroupID, BranchID, UserID, [Date], [Time] From ExciseApplicableTrack"));
        QCOMPARE(rs.rowCount(), 1);
        const QVector<QVariant>& row = rs.rows.first();
        QCOMPARE(row[0].toLongLong(), groupId);
        QCOMPARE(row[1].toInt(), branch);
        QCOMPARE(row[2].toInt(), user);
        QCOMPARE(row[3].toDateTime(), storedDate);
        QCOMPARE(row[4].toDateTime(), storedTime);
    }
};

QTEST_MAIN(TestTrackTable)
#include "test_tracktable.moc"
