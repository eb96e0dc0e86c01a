// The questions Save asks and what they show on request, without a window
// (the window asks them: test_excise_window): the comparison of a table
// before and after a Save, the dry run of a Save (its summary for a fresh
// gold and diamond database, the statements the real Save then sends, its
// error, and a database byte for byte as before), and what was applied to a
// group before; neither writes anything.
#include "core/ConnectionFactory.h"
#include "excise/SaveConfirmations.h"
#include "excise/SaveRehearsal.h"
#include "excise/TableChanges.h"
#include "excise/TrackHistory.h"
#include "excise/TrackTable.h"
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"
#include "support/SaveQuestions.h"
#include "support/TestData.h"
#include "support/TestSession.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using Entry = RecordingConnection::Entry;
using namespace Expected;

const QString kFirm = HostDb::kDemoFirm1Database;
const QString kHistoryQuery = QStringLiteral(
    "Select [Date], [Time], BranchID, UserID, (Select max(loginName) From usermaster Where usermaster.UserId = "
    "ExciseApplicableTrack.UserID) From ExciseApplicableTrack Where PrimaryGroupID = isnull((Select max(GroupID) "
    "From Groupmaster Where Name = ?), 0)");

QStringList statementsOf(const SaveRehearsal& r)
{
    QStringList out;
    for (const SaveRehearsal::Statement& s : r.statements)
        out << s.sql;
    return out;
}

} // namespace

class TestSaveDetails : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

    // The session on a fresh demo firm database, as start-up, the login
    // (user 1, admin) and the window's load leave it; `script` runs first.
    // The load creates the track table unless the script made an object of
    // that name; without `load` there is none (as when it was dropped after
    // the load).
    RecordingConnection& connectToFirm(const QString& script = QString(), bool load = true)
    {
        test->host().createDemoDatabases();
        if (!script.isEmpty()) {
            auto db = test->host().open(kFirm);
            for (const QString& batch : HostDb::splitBatches(script))
                db->execute(batch);
        }
        RecordingConnection& db = test->connectRecorded(kFirm);
        session().HomeBranchID = 1;
        session().UserId = 1;
        session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
        if (load)
            EnsureTrackTable(db);
        db.clear();
        return db;
    }

    // The database file and the server folder's listing (a journal left
    // behind would show), byte for byte.
    QByteArray fileBytes() const
    {
        QFile f(embeddedDatabasePath(test->host().serverDir(), kFirm));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll() + QDir(test->host().serverDir()).entryList(QDir::Files).join(u'|').toUtf8();
    }

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    // One table's summary lines from its rows before and after, in memory:
    // columns Id, Name, Flag, Note; rows paired by Id, named by Id and Name,
    // an added row shown with its Flag.
    void tableChanges_data()
    {
        QTest::addColumn<QList<QVariantList>>("before");
        QTest::addColumn<QList<QVariantList>>("after");
        QTest::addColumn<QStringList>("key");
        QTest::addColumn<QStringList>("label");
        QTest::addColumn<QStringList>("lines");
        using V = QVariantList;
        const QVariant null;
        const QStringList id{"Id"};
        const QStringList idName{"Id", "Name"};
        const V a{1, "a", 0, null};
        const V b{2, "b", 0, null};
        QTest::newRow("no change") << QList<V>{a, b} << QList<V>{b, a} << id << idName << QStringList{"T: no change"};
        QTest::newRow("rows added without a gap")
            << QList<V>{a} << QList<V>{a, V{2, "b", 1, null}, V{3, "c", 1, null}} << id << idName
            << QStringList{"T: 2 rows added (Id 2–3)", "    2 b: Flag 1", "    3 c: Flag 1"};
        QTest::newRow("rows added with a gap")
            << QList<V>{a} << QList<V>{a, V{2, "b", 1, null}, V{4, "d", 1, null}} << id << idName
            << QStringList{"T: 2 rows added", "    2 b: Flag 1", "    4 d: Flag 1"};
        QTest::newRow("one change to several rows: one line")
            << QList<V>{a, b} << QList<V>{V{1, "a", 1, null}, V{2, "b", 1, null}} << id << idName
            << QStringList{"T: 2 rows changed", "    Flag 0 → 1: 1 a, 2 b"};
        QTest::newRow("different changes, in the order of the rows")
            << QList<V>{a, b} << QList<V>{V{1, "a", 1, null}, V{2, "b", 0, "it's"}} << id << idName
            << QStringList{"T: 2 rows changed", "    Flag 0 → 1: 1 a", "    Note NULL → 'it''s': 2 b"};
        QTest::newRow("added and changed")
            << QList<V>{a} << QList<V>{V{1, "a", 0, ""}, V{3, "c", 1, null}} << id << idName
            << QStringList{"T: 1 row added (Id 3), 1 row changed", "    3 c: Flag 1", "    Note NULL → '': 1 a"};
        QTest::newRow("a number alone names its column") << QList<V>{a} << QList<V>{V{1, "a", 1, null}} << id << id
                                                         << QStringList{"T: 1 row changed", "    Flag 0 → 1: Id 1"};
        // Without a key, the rows pair by the fewest differing columns.
        QTest::newRow("neither key nor label")
            << QList<V>{a, a} << QList<V>{V{1, "a", 1, null}, V{1, "a", 1, null}} << QStringList{} << QStringList{}
            << QStringList{"T: 2 rows changed", "    Flag 0 → 1 (2 rows changed)"};
        // Values compare by what they read: a whole number read back as a
        // double is the same value, the text "1" is not the number 1.
        QTest::newRow("a number in another type")
            << QList<V>{a} << QList<V>{V{1, "a", 0.0, null}} << id << idName << QStringList{"T: no change"};
        QTest::newRow("a text that reads as a number")
            << QList<V>{V{1, "a", 0, "1"}} << QList<V>{V{1, "a", 0, 1}} << id << idName
            << QStringList{"T: 1 row changed", "    Note '1' → 1: 1 a"};
        // A Save deletes no row; one that is gone is not listed.
        QTest::newRow("a row gone") << QList<V>{a, b} << QList<V>{a} << id << idName << QStringList{"T: no change"};
    }
    void tableChanges()
    {
        QFETCH(QList<QVariantList>, before);
        QFETCH(QList<QVariantList>, after);
        QFETCH(QStringList, key);
        QFETCH(QStringList, label);
        QFETCH(QStringList, lines);
        const QStringList columns{"Id", "Name", "Flag", "Note"};
        const auto snapshot = [&](const QList<QVariantList>& rows) {
            TableSnapshot s{columns, {}};
            for (const QVariantList& row : rows)
                s.rows << QVector<QVariant>(row.begin(), row.end());
            return s;
        };
        const WatchedTable table{QStringLiteral("T"), key, label, {QStringLiteral("Flag")}};
        QCOMPARE(::tableChanges(table, snapshot(before), snapshot(after)), lines);
    }

    // A fresh demo firm database: the summary, word for word; nothing of the
    // run stays; and the statements listed are those the Save then sends.
    void summaryOfAFreshDatabase_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("summary");
        const QStringList flags{
            "Options: 1 row changed",
            "    Exciseapplicable 0 → 1",
        };
        const QStringList metals{
            "MetalMaster: 3 rows changed",
            "    ExciseEnabled 0 → 1: GOLD, SILVER, PLATINUM",
        };
        // The host's own sale and sale-return lists; the Silver Sale list is
        // NULL and stays so, the cancellation's list is left alone.
        const QStringList hostLists{
            "    SubRptNames 'PaymentDetails' → 'PaymentDetails,TaxDetail': 1 Gold Sale",
            "    SubRptNames '' → 'TaxDetail': 2 Diamond Sale",
            "    SubRptNames 'PaymentDetails' → 'TaxDetail': 4 Gold Sales Return",
        };
        const QStringList gold{
            "VoucherTypeMaster: 5 rows added (VoucherTypeID 7–11)",
            "    7 Gold Sale-EXCISE",
            "    8 Gold Sale-EXCISE Cancel",
            "    9 Gold SaleReturn-EXCISE",
            "    10 Gold SaleReturn-EXCISE Cancel",
            "    11 SRReallocationGold-EXCISE",
            "VoucherPrintRelation: 3 rows added (SrNo 6–8), 3 rows changed",
            "    6 Gold Sale Excise: VoucherTypeID 7, SubRptNames 'PaymentDetails,TaxDetail'",
            "    7 SaleCancellation Excise: VoucherTypeID 7, SubRptNames 'PaymentDetails'",
            "    8 Gold Sales Return Excise: VoucherTypeID 9, SubRptNames 'TaxDetail'",
        };
        QTest::newRow("gold") << QStringLiteral("GOLD")
                              << flags
                                     + QStringList{"PrimaryGroupOptions: 1 row changed",
                                                   "    ExciseTreatment 0 → 1: PrimaryGroupID 2"}
                                     + metals + gold + hostLists
                                     + QStringList{
                                         "ExciseApplicableTrack: 1 row added",
                                         "    PrimaryGroupID 2, BranchID 1, UserID 1, Date 2024-12-17, Time 10:15:30",
                                     };
        const QStringList diamond{
            "VoucherTypeMaster: 5 rows added (VoucherTypeID 7–11)",
            "    7 Diamond Sale-EXCISE",
            "    8 Diamond Sale-EXCISE Cancel",
            "    9 Diamond SaleReturn-EXCISE",
            "    10 Diamond SaleReturn-EXCISE Cancel",
            "    11 SRReallocationDIAMOND-EXCISE",
            "VoucherPrintRelation: 2 rows added (SrNo 6–7), 3 rows changed",
            "    6 Diamond Sale Excise: VoucherTypeID 7, SubRptNames 'Report4,TaxDetail'",
            "    7 Diamond Sales Return Excise: VoucherTypeID 9, SubRptNames 'TaxDetail'",
        };
        const QStringList diamondTrack{
            "ExciseApplicableTrack: 1 row added",
            "    PrimaryGroupID 4, BranchID 1, UserID 1, Date 2024-12-17, Time 10:15:30",
        };
        QTest::newRow("diamond") << QStringLiteral("DIAMOND")
                                 << flags
                                        + QStringList{"PrimaryGroupOptions: 1 row changed",
                                                      "    ExciseTreatment 0 → 1: PrimaryGroupID 4"}
                                        + metals + diamond + hostLists + diamondTrack;
    }
    void summaryOfAFreshDatabase()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, summary);
        RecordingConnection& db = connectToFirm();
        const QByteArray bytes = fileBytes();

        const SaveRehearsal r = rehearseSave(db, group);

        QCOMPARE(r.error, QString());
        QCOMPARE(r.summary, summary);
        QCOMPARE(fileBytes(), bytes);
        // One transaction, rolled back.
        const QList<int> all = kinds(db);
        QCOMPARE(all.first(), int(Entry::Begin));
        QCOMPARE(all.last(), int(Entry::Rollback));
        QVERIFY(!all.contains(int(Entry::Commit)));

        // The Save itself then sends exactly the statements listed, with the
        // same parameters.
        db.clear();
        test->save(group);
        QVERIFY(!test->ended());
        QCOMPARE(db.statements(), statementsOf(r));
        QList<QVariantList> sentParams, listedParams;
        for (const Entry& e : db.entries())
            if (e.kind == Entry::Execute || e.kind == Entry::Query)
                sentParams << e.params;
        for (const SaveRehearsal::Statement& s : r.statements)
            listedParams << s.params;
        QCOMPARE(listedParams, sentParams);

        // What it wrote: the rows the end-to-end runs check as well.
        const auto firm = test->host().open(kFirm);
        for (const TestData::Expectation& e : TestData::demoSave(group.toLower())) {
            const QStringList rows = TestData::shellRows(*firm, e.query);
            if (rows != e.rows)
                qWarning("%s differ", qPrintable(e.name));
            QCOMPARE(rows, e.rows);
        }
    }

    // The whole text: the summary first, then the statements, numbered.
    void detailsText()
    {
        RecordingConnection& db = connectToFirm();
        const QStringList lines = saveDetailsText(db, QStringLiteral("GOLD"), true).split(u'\n');
        QCOMPARE(
            lines.mid(0, 3),
            (QStringList{
                "What Save would write now for the group \"GOLD\" in the database OstrivelFirm1. Worked out by running "
                "the Save and rolling it back: nothing of that run stays.",
                "", "Options: 1 row changed"}));
        const int head = int(lines.indexOf(QStringLiteral("Statements, in the order Save sends them inside its "
                                                          "transaction (38):")));
        QVERIFY(head > 0);
        QCOMPARE(lines.size(), head + 39);
        QCOMPARE(lines.mid(head - 1, 4),
                 (QStringList{"", "Statements, in the order Save sends them inside its transaction (38):",
                              " 1. Update Options set Exciseapplicable=1",
                              " 2. Select GroupID From Groupmaster Where Name = ?   (? = 'GOLD')"}));
        QCOMPARE(lines.last(), "38. " + kFillEmpty);

        db.clear();
        QCOMPARE(saveDetailsText(db, QStringLiteral("GOLD"), false),
                 QStringLiteral("The box \"Excise Applicable\" is not ticked: Save writes nothing; it only puts the "
                                "window back into view mode."));
        QVERIFY(db.entries().empty());
    }

    // Nothing of a dry run stays, whether it goes through or fails; a
    // failure shows the very report the Save gives.
    void dryRunLeavesNothing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QString>("lastStatement");
        QTest::newRow("fresh database") << QString() << false << QStringList() << kFillEmpty;
        // Only a track row is left to write.
        QTest::newRow("after a gold Save")
            << QString() << true
            << QStringList{"Options: no change",
                           "PrimaryGroupOptions: no change",
                           "MetalMaster: no change",
                           "VoucherTypeMaster: no change",
                           "VoucherPrintRelation: no change",
                           "ExciseApplicableTrack: 1 row added",
                           "    PrimaryGroupID 2, BranchID 1, UserID 1, Date 2024-12-17, Time 10:15:30"}
            << kProbeEmpty;
        QTest::newRow("identifier 32768 does not fit")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                              "VALUES (32767, N'Last', 4)\nGO\n")
            << false << QStringList() << kNextId;
    }
    void dryRunLeavesNothing()
    {
        QFETCH(QString, script);
        QFETCH(bool, savedBefore);
        QFETCH(QStringList, summary);
        QFETCH(QString, lastStatement);
        RecordingConnection& db = connectToFirm(script);
        if (savedBefore) {
            test->save(QStringLiteral("GOLD"));
            QVERIFY(!test->ended());
            test->forgetRun();
        }
        const QByteArray bytes = fileBytes();
        const QStringList dump = test->host().dump(kFirm);
        db.clear();

        const SaveRehearsal r = rehearseSave(db, QStringLiteral("GOLD"));

        QCOMPARE(fileBytes(), bytes);
        QCOMPARE(test->host().dump(kFirm), dump);
        QCOMPARE(kinds(db).last(), int(Entry::Rollback));
        QVERIFY(!kinds(db).contains(int(Entry::Commit)));
        QCOMPARE(statementsOf(r).last(), lastStatement);
        if (!summary.isEmpty())
            QCOMPARE(r.summary, summary);
        QVERIFY(test->shown().empty());
        QVERIFY(!test->ended());

        // The Save itself, on the same database: the same error, or none.
        test->save(QStringLiteral("GOLD"));
        if (r.error.isEmpty()) {
            QVERIFY(!test->ended());
        } else {
            QVERIFY(r.summary.isEmpty());
            QVERIFY(test->ended());
            QCOMPARE(r.error, QStringLiteral("Run-time error '6':\n\nOverflow"));
            QCOMPARE(test->shown().back().text, r.error);
        }
    }

    // The questions in order, each with its details and what its No does.
    void confirmationsInOrder()
    {
        RecordingConnection& db = connectToFirm();
        const std::vector<SaveConfirmation> questions = saveConfirmations(db, QStringLiteral("GOLD"), true);
        QStringList texts;
        for (const SaveConfirmation& q : questions)
            texts << q.question;
        QCOMPARE(texts, SaveQuestions::texts());
        QCOMPARE(questions[0].onNo, SaveConfirmation::OnNo::KeepWindow);
        QCOMPARE(questions[1].onNo, SaveConfirmation::OnNo::ResetWindow);
        QCOMPARE(questions[0].detailsTitle, QStringLiteral("Applied before - Excise Applicable"));
        QCOMPARE(questions[1].detailsTitle, QStringLiteral("What Save will write - Excise Applicable"));
        // Nothing is worked out until the details are asked for.
        QVERIFY(db.entries().empty());
        QCOMPARE(questions[0].details(), applicationHistoryText(db, QStringLiteral("GOLD")));
    }

    // The second question's details: the dry run, or the error the Save
    // would report; nothing stays, and the Save after them writes what it
    // writes without them.
    void saveDetails_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shows");
        QTest::newRow("fresh database")
            << QString()
            << "What Save would write now for the group \"GOLD\" in the database OstrivelFirm1. Worked out by running "
               "the Save and rolling it back: nothing of that run stays.\n\nOptions: 1 row changed\n";
        QTest::newRow("overflow: the error")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                              "VALUES (32767, N'Last', 4)\nGO\n")
            << "Save would fail now for the group \"GOLD\" in the database OstrivelFirm1. It would report this error "
               "and end the program, and nothing of it would stay (it runs in one transaction, rolled back on an "
               "error):\n\nRun-time error '6':\n\nOverflow\n\nStatements, in the order Save sends them, up to the "
               "one that fails (7):\n1. Update Options set Exciseapplicable=1\n";
    }
    void saveDetails()
    {
        QFETCH(QString, script);
        QFETCH(QString, shows);
        RecordingConnection& db = connectToFirm(script);
        const QByteArray bytes = fileBytes();

        const QString details = saveConfirmations(db, QStringLiteral("GOLD"), true)[1].details();

        QVERIFY2(details.startsWith(shows), qPrintable(details));
        QCOMPARE(fileBytes(), bytes);
        QCOMPARE(kinds(db).count(int(Entry::Begin)), 1);
        QVERIFY(!kinds(db).contains(int(Entry::Commit)));
        QCOMPARE(kinds(db).last(), int(Entry::Rollback));
        QVERIFY(test->shown().empty());
        if (!script.isEmpty())
            return;

        test->save(QStringLiteral("GOLD"));
        QVERIFY(!test->ended());
        const QStringList afterDetails = test->host().dump(kFirm);
        test.reset(); // before the next session, whose seams it would reset
        test = std::make_unique<TestSession>();
        connectToFirm();
        test->save(QStringLiteral("GOLD"));
        QVERIFY(!test->ended());
        QCOMPARE(test->host().dump(kFirm), afterDetails);
    }

    // The box unticked: the details say so, and no statement at all runs.
    void saveDetailsWithTheBoxUnticked()
    {
        RecordingConnection& db = connectToFirm();
        QCOMPARE(saveConfirmations(db, QStringLiteral("GOLD"), false)[1].details(),
                 QStringLiteral("The box \"Excise Applicable\" is not ticked: Save writes nothing; it only puts the "
                                "window back into view mode."));
        QVERIFY(db.entries().empty());
    }

    // What was applied to the group before: its track rows, newest first,
    // with login names where usermaster has them; one read, nothing written.
    void history_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("trackTable");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* values) {
            return QStringLiteral("insert into ExciseApplicableTrack values(%1)\nGO\n").arg(QLatin1String(values));
        };
        const QString diamondRow = row("4,1,1,'20241220 ',' 19000101 11:00:00 '");
        QTest::newRow("none") << diamondRow << true
                              << QStringLiteral("Excise has not been applied to this group before.");
        QTest::newRow("one") << diamondRow + row("2,2,2,'20241218 ',' 19000101 08:30:00 '") << true
                             << QStringLiteral("Excise has been applied to this group once before:\n\n"
                                               "Date        Time      Branch  User\n"
                                               "2024-12-18  08:30:00  2       cashier");
        // Written out of order; user 9 is not in usermaster.
        QTest::newRow("three") << row("2,1,1,'20241217 ',' 19000101 09:00:00 '") + diamondRow
                                      + row("2,2,2,'20241219 ',' 19000101 08:30:00 '")
                                      + row("2,1,9,'20241217 ',' 19000101 16:45:10 '")
                               << true
                               << QStringLiteral(
                                      "Excise has been applied to this group 3 times before, newest first:\n\n"
                                      "Date        Time      Branch  User\n"
                                      "2024-12-19  08:30:00  2       cashier\n"
                                      "2024-12-17  16:45:10  1       UserID 9\n"
                                      "2024-12-17  09:00:00  1       admin");
        QTest::newRow("no track table")
            << QString() << false
            << QStringLiteral("This database has no track table (ExciseApplicableTrack): it holds no record of "
                              "earlier applications.");
        // SQLite keeps triggers apart from tables and views: two objects of
        // one name, as under two owners on a server.
        QTest::newRow("two objects of that name")
            << QStringLiteral("CREATE VIEW ExciseApplicableTrack AS SELECT 1 AS a\nGO\n"
                              "CREATE TRIGGER ExciseApplicableTrack AFTER DELETE ON MetalMaster "
                              "BEGIN SELECT 1; END\nGO\n")
            << false
            << QStringLiteral("This database has more than one object named ExciseApplicableTrack: Save writes "
                              "no record there, and none is read.");
    }
    void history()
    {
        QFETCH(QString, script);
        QFETCH(bool, trackTable);
        QFETCH(QString, text);
        // The track table, when there is one, as the window's load made it.
        RecordingConnection& db = connectToFirm(trackTable ? kCreateTrackTable + "\nGO\n" + script : script, false);
        const QByteArray bytes = fileBytes();

        QCOMPARE(applicationHistoryText(db, QStringLiteral("GOLD")), text);

        // Only reads: the Save's test for the track table, then the rows.
        for (const Entry& e : db.entries())
            QCOMPARE(int(e.kind), int(Entry::Query));
        QCOMPARE(db.statements(),
                 (trackTable ? QStringList{kTrackTableExists, kHistoryQuery} : QStringList{kTrackTableExists}));
        if (trackTable)
            QCOMPARE(db.entries().back().params, QVariantList{QStringLiteral("GOLD")});
        QCOMPARE(fileBytes(), bytes);
    }
};

QTEST_GUILESS_MAIN(TestSaveDetails)
#include "test_save_details.moc"
