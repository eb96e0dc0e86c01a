// Save from end to end once its questions are answered (the window asks
// them: test_excise_window): the full statement stream of a first gold and
// a first diamond run, the database after single, mixed and repeated runs,
// groups without a sequence, and failures (16-bit overflow, a failing
// statement) that must leave the database exactly as before, and a commit
// whose answer is lost: what the program reads over a new connection.
#include "core/Clock.h"
#include "core/ForwardingConnection.h"
#include "core/ProgramError.h"
#include "support/ExpectedStatements.h"
#include "support/SaveCases.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

using Entry = RecordingConnection::Entry;
using namespace Expected;
using namespace SaveCases;

const QString kDb = QStringLiteral("Ostrivel");

// A connection whose commit's answer is lost on the way back: the commit
// carried out on the database, or not (rolled back there instead), then
// the error of a connection the network broke, as FreeTDS reports it.
// `meanwhile` runs between the two.
class LostCommitAnswer : public ForwardingConnection {
public:
    LostCommitAnswer(std::unique_ptr<Connection> inner, bool carriedOut, std::function<void()> meanwhile)
        : ForwardingConnection(std::move(inner)), m_carriedOut(carriedOut), m_meanwhile(std::move(meanwhile))
    {}
    void commit() override
    {
        if (m_carriedOut)
            ForwardingConnection::commit();
        else
            ForwardingConnection::rollback();
        if (m_meanwhile)
            m_meanwhile();
        throw ProgramError(ProgramError::kUnspecified,
                           QStringLiteral("[FreeTDS][SQL Server]Unexpected EOF from the server"),
                           FailureCause::ConnectionLost);
    }

private:
    bool m_carriedOut;
    std::function<void()> m_meanwhile;
};

const QString kLost =
    QStringLiteral("The network: the connection to the server was lost (the network or the server broke it off).\n\n");
const QString kLearntApplied = QStringLiteral(
    "The Save was applied: the answer to its commit was lost on the way, and the program read over a new "
    "connection that everything it writes is in the database.");
const QString kLearntNotApplied = QStringLiteral(
    "The Save was not applied: the answer to its commit was lost on the way, and the program read over a new "
    "connection that nothing of it was written; the database is as it was before Save.");

} // namespace

class TestApplyExcise : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

    // The session on a fresh database built from `scripts`, as start-up and
    // the login leave it.
    RecordingConnection& connectTo(const QStringList& scripts)
    {
        test->host().createDatabase(kDb, scripts);
        RecordingConnection& db = test->connectRecorded(kDb);
        session().HomeBranchID = 1;
        session().UserId = 7;
        session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
        return db;
    }

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    // Empty voucher-type and print-relation tables, a combo text with
    // blanks around the name, the track table present.
    void goldFirstRunStream()
    {
        RecordingConnection& db = connectTo({kHost, kTrackTable});

        test->save(QStringLiteral("  Gold "));

        QVERIFY(!test->ended());
        // The server's time of day is the fixed clock's.
        QCOMPARE(db.statements(), goldFirstRun(QStringLiteral("10:15:30")));
        // The group name goes only as a parameter, without the blanks.
        for (const Entry& e : db.entries())
            if (e.sql == kLookup)
                QCOMPARE(e.params, QVariantList{QStringLiteral("Gold")});
        // The group's lookup on its own, then one transaction around every
        // other statement.
        const QList<int> all = kinds(db);
        QCOMPARE(all.mid(0, 2), (QList<int>{int(Entry::Query), int(Entry::Begin)}));
        QCOMPARE(all.last(), int(Entry::Commit));
        QCOMPARE(all.count(int(Entry::Begin)), 1);
        QCOMPARE(all.count(int(Entry::Commit)), 1);
        QVERIFY(test->shown().empty());
    }

    // Existing identifiers (highest 56) and SrNo (highest 12), host sale
    // lists with and without entries, and no track table.
    void diamondFirstRunStream()
    {
        RecordingConnection& db = connectTo(
            {kHost, QStringLiteral(
                        "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                        "VALUES (56, N'Retail Sale', 4)\nGO\n"
                        "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, Name, "
                        "SubRptNames) VALUES (12, 4, 3, 56, N'Retail Sale', N'PaymentDetails')\nGO\n"
                        "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, Name, "
                        "SubRptNames) VALUES (7, 4, 3, 56, N'Retail Estimate', N'')\nGO\n")});

        test->save(QStringLiteral("Diamond"));

        QVERIFY(!test->ended());
        const QStringList expected = QStringList{kLookup} + kFlags + QStringList{
                     "Update PrimaryGroupOptions set ExciseTreatment =1 where PrimaryGroupID=4",
                     "Update MetalMaster set ExciseEnabled=1",
                     kLookup,
                     kLookup,
                     "Select count(*) From VoucherTypeMaster Where Name = 'Diamond Sale-EXCISE'",
                     kNextId,
                     " " + kListA
                         + " VALUES(57, 'Diamond Sale-EXCISE', 4, 'DS-E', '4', 'annual', '-', '-', 6, 1,0, 57, "
                           "1,0,0,1)",
                     kNextSrNo,
                     " INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                         + ") VALUES (4, 4,57, 0,13, N'Diamond Sale Excise', 1, 1, 1, N'SaleD.rpt', N'Report4', "
                           "N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'', 0, 2, 0)",
                     "Select VoucherTypeID From VoucherTypeMaster Where Name = 'Diamond Sale-EXCISE'",
                     "Select count(*) From VoucherTypeMaster Where Name = 'Diamond Sale-EXCISE Cancel'",
                     kNextId,
                     " " + kListA
                         + " VALUES(58, 'Diamond Sale-EXCISE Cancel', 25, 'DSEC', '4', 'annual', '-', '-', 6, 1, "
                           "0, 57, 1,0,0,1)",
                     "Select count(*) From VoucherTypeMaster Where Name = 'Diamond SaleReturn-EXCISE'",
                     kNextId,
                     " " + kListB
                         + "  VALUES(59, 'Diamond SaleReturn-EXCISE', 5, 'DSREXC', '4', 'annual', '-', '-', 6, 1, "
                           "0,59, 1, '', 0,0,1)",
                     kNextSrNo,
                     "INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                         + ") VALUES (5, 4,59, 0, 14, N'Diamond Sales Return Excise', 1, 1, 1, N'SalesReturn.Rpt', "
                           "N'', N'{SalesReturnMaster.VoucherNo}=', N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', "
                           "N'', N'', 0, 1, 0)",
                     "Select VoucherTypeID From VoucherTypeMaster Where Name = 'Diamond SaleReturn-EXCISE'",
                     "Select count(*) From VoucherTypeMaster Where Name = 'Diamond SaleReturn-EXCISE Cancel'",
                     kNextId,
                     " " + kListB
                         + " VALUES(60, 'Diamond SaleReturn-EXCISE Cancel', 38, 'DSREXCCAN', '4', 'annual', '-', '-', "
                           "6, 1, 0, 59, 1, '', 0,0,1)",
                     "Select count(*) From VoucherTypeMaster Where Name = 'SRReallocationDIAMOND-EXCISE'",
                     kNextId,
                     " " + kListC
                         + "  VALUES (61, 'SRReallocationDIAMOND-EXCISE', 40, 'SRRDEX', '4', 'annual', '-', '-', 6, 1, "
                           "0, 61, 1,1) ",
                     kTrackTableExists,
                 } + kTaxDetail + QStringList{kFillEmpty};
        QCOMPARE(db.statements(), expected);
        QCOMPARE(rowsOf(db.inner(), QStringLiteral("Select SrNo, SubRptNames From VoucherPrintRelation Order By SrNo")),
                 (QStringList{"7|TaxDetail", "12|PaymentDetails,TaxDetail", "13|Report4,TaxDetail", "14|TaxDetail"}));
    }

    // The database after one or more Saves, each read over a connection of
    // its own (so it was committed).
    void stateAfterSaves_data() { addStateAfterSavesData(); }
    void stateAfterSaves()
    {
        QFETCH(QString, extraScript);
        QFETCH(QStringList, groups);
        connectTo({kHost, kTrackTable, kSilverRelations, extraScript});

        for (const QString& group : groups) {
            test->save(group);
            QVERIFY(!test->ended());
        }

        // Each track row holds the fixed clock's time of day.
        const QStringList times = compareStateAfterSaves(*test->host().open(kDb));
        QCOMPARE(times, QStringList(groups.size(), QStringLiteral("1900-01-01T10:15:30")));
    }

    // An identifier or SrNo that no longer fits 16 bits: reported, the
    // program ends, and nothing of the run stays (the flags included).
    void overflowLeavesTheDatabaseAsBefore_data()
    {
        QTest::addColumn<QString>("extraScript");
        QTest::addColumn<QString>("lastStatement");
        QTest::newRow("voucher type identifier")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                              "VALUES (32767, N'Last', 4)\nGO\n")
            << kNextId;
        QTest::newRow("print relation SrNo")
            << QStringLiteral("INSERT INTO VoucherPrintRelation (SrNo, TransactionID, Name) "
                              "VALUES (32767, 40, N'Last')\nGO\n")
            << kNextSrNo;
    }
    void overflowLeavesTheDatabaseAsBefore()
    {
        QFETCH(QString, extraScript);
        QFETCH(QString, lastStatement);
        RecordingConnection& db = connectTo({kHost, kTrackTable, kSilverRelations, extraScript});
        const QStringList before = test->host().dump(kDb);

        test->save(QStringLiteral("Gold"));

        QVERIFY(test->ended());
        QCOMPARE(test->shown().size(), size_t(1));
        const MessageBox::Shown& report = test->shown().back();
        QCOMPARE(report.text, QStringLiteral("Run-time error '6':\n\nOverflow"));
        QCOMPARE(report.title, QStringLiteral("Excise Applicable"));
        QCOMPARE(db.statements().last(), lastStatement);
        QCOMPARE(kinds(db).last(), int(Entry::Rollback));
        QVERIFY(!kinds(db).contains(int(Entry::Commit)));
        QCOMPARE(test->host().dump(kDb), before);
    }

    // A statement failing anywhere, from the first flag update to the last
    // sub-report update: the database exactly as before the Save.
    void failingStatementLeavesTheDatabaseAsBefore_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("report");
        QTest::newRow("the group's lookup")
            << 1
            << "Run-time error '-2147467259':\n\nInjected failure at statement 1: Select GroupID From Groupmaster "
               "Where Name = ?";
        QTest::newRow("first flag update")
            << 2
            << "Run-time error '-2147467259':\n\nInjected failure at statement 2: Update Options set "
               "Exciseapplicable=1";
        QTest::newRow("SrNo of the sale-return relation")
            << 21
            << "Run-time error '-2147467259':\n\nInjected failure at statement 21: Select isnull(max(SrNo), 0) + 1 "
               "From VoucherPrintRelation";
        QTest::newRow("track row")
            << 33
            << "Run-time error '-2147467259':\n\nInjected failure at statement 33: insert into ExciseApplicableTrack "
               "values(2,1,7,'20241217 ',' 19000101 10:15:30 ')";
        QTest::newRow("last sub-report update")
            << 37
            << "Run-time error '-2147467259':\n\nInjected failure at statement 37: Update VoucherPrintRelation set "
               "SubRptNames=SubRptNames + ',' + 'TaxDetail' where TransactionID=4 and SubRptNames<>'' ";
    }
    void failingStatementLeavesTheDatabaseAsBefore()
    {
        QFETCH(int, position);
        QFETCH(QString, report);
        RecordingConnection& db = connectTo({kHost, kTrackTable, kSilverRelations});
        const QStringList before = test->host().dump(kDb);
        test->hook().failAt(position);

        test->save(QStringLiteral("Gold"));

        QVERIFY(test->ended());
        QCOMPARE(db.statements().size(), position);
        QCOMPARE(test->shown().back().text, report);
        // The group's lookup comes before the transaction.
        QCOMPARE(kinds(db).last(), int(position == 1 ? Entry::Query : Entry::Rollback));
        QVERIFY(!kinds(db).contains(int(Entry::Commit)));
        QCOMPARE(test->host().dump(kDb), before);
    }

    // The commit went out and its answer was lost: the program connects
    // afresh and reads the Save's own track row (the group, branch, user,
    // bill date and the server's time of day to the second) and voucher
    // types, and tells what it found; an earlier Save's row of the same
    // group and day does not count. Without a new connection it says that
    // it does not know, and where to look. A Save after Details, which
    // holds itself to what they showed, is told apart the same way.
    void commitAnswerLost_data()
    {
        QTest::addColumn<bool>("afterDetails");
        QTest::addColumn<bool>("earlierSave");
        QTest::addColumn<bool>("carriedOut");
        QTest::addColumn<bool>("reconnects");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("committed") << false << false << true << true << kLearntApplied;
        QTest::newRow("not committed") << false << false << false << true << kLearntNotApplied;
        QTest::newRow("committed, again for the group") << false << true << true << true << kLearntApplied;
        QTest::newRow("not committed, again for the group") << false << true << false << true << kLearntNotApplied;
        QTest::newRow("committed after Details") << true << true << true << true << kLearntApplied;
        QTest::newRow("not committed after Details") << true << true << false << true << kLearntNotApplied;
        QTest::newRow("no new connection")
            << false << false << true << false
            << "Whether the Save was applied is not known: the answer to its commit did not come back, and the "
               "program could not read the database again over a new connection. To find out, start the program "
               "again, choose the group, press Save and then Details on the first question: a Save that was applied "
               "is listed there with its date and time (answer No afterwards). In the database itself: the Save was "
               "applied if the table ExciseApplicableTrack holds the row with PrimaryGroupID 2, BranchID 1, UserID "
               "7, Date '20241217' and Time '19000101 10:15:30', and not if it holds none.";
    }
    void commitAnswerLost()
    {
        QFETCH(bool, afterDetails);
        QFETCH(bool, earlierSave);
        QFETCH(bool, carriedOut);
        QFETCH(bool, reconnects);
        QFETCH(QString, outcome);
        connectTo({kHost, kTrackTable});
        if (earlierSave) {
            // The same group, user and bill date an hour before.
            Clock::setFixed(TestSession::kClock.addSecs(-3600));
            test->save(QStringLiteral("Gold"));
            QVERIFY(!test->ended());
            Clock::setFixed(TestSession::kClock);
        }
        const QStringList before = test->host().dump(kDb);
        std::optional<SaveRehearsal> shown;
        if (afterDetails)
            shown = rehearseSave(currentConnection(), QStringLiteral("Gold"));
        session().SharedConnection =
            std::make_unique<LostCommitAnswer>(std::move(session().SharedConnection), carriedOut, [this, reconnects] {
                // A server folder that does not exist: no new connection.
                if (!reconnects)
                    test->host().writeCredentials(QStringLiteral("no-such-server-folder"), TestSession::kDemoPassword);
            });

        test->save(QStringLiteral("Gold"), shown ? &*shown : nullptr);

        QVERIFY(test->ended());
        const MessageBox::Shown& box = test->shown().back();
        QCOMPARE(box.text, QStringLiteral("Run-time error '-2147467259':\n\n[FreeTDS][SQL Server]Unexpected EOF from "
                                          "the server"));
        QCOMPARE(box.detail, kLost + outcome);
        const QStringList after = test->host().dump(kDb);
        QCOMPARE(after == before, !carriedOut);
        QCOMPARE(test->host().scalar(kDb, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt(),
                 int(earlierSave) + int(carriedOut));
    }
};

QTEST_GUILESS_MAIN(TestApplyExcise)
#include "test_apply_excise.moc"
