// The questions Save asks and what they show on request, without a window
// (the window asks them: test_excise_window): the comparison of a table
// before and after a Save, the dry run of a Save (its whole text for a fresh
// gold and diamond database, for a name that is no group and for a Save
// that would fail, the statements the real Save then sends, and a database
// byte for byte as before), the dry run's own failed read, what was applied
// to a group before; and a Save after Details that holds itself to them.
#include "core/ConnectionFactory.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveConfirmations.h"
#include "excise/SaveDetailsText.h"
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

#include <utility>

namespace {

using Entry = RecordingConnection::Entry;
using namespace Expected;

const QString kFirm = HostDb::kDemoFirm1Database;
const QString kLookup = QStringLiteral("Select GroupID From Groupmaster Where Name = ?");
const QString kHistoryQuery = QStringLiteral(
    "Select [Date], [Time], BranchID, UserID, (Select max(loginName) From usermaster Where usermaster.UserId = "
    "ExciseApplicableTrack.UserID) From ExciseApplicableTrack Where PrimaryGroupID = ");
const QString kIdentifier32767 = QStringLiteral(
    "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (32767, N'Last', 4)\nGO\n");

// A whole text of tests/data, with the test's server folder in place of
// {server}.
QString expectedText(const QString& file, const QString& server)
{
    QString text = TestData::text(file);
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.replace(QStringLiteral("{server}"), server);
}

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
            << QStringList{"T: 2 rows added (Id 2–3)", "    Id 2 b: Flag 1", "    Id 3 c: Flag 1"};
        QTest::newRow("rows added with a gap")
            << QList<V>{a} << QList<V>{a, V{2, "b", 1, null}, V{4, "d", 1, null}} << id << idName
            << QStringList{"T: 2 rows added", "    Id 2 b: Flag 1", "    Id 4 d: Flag 1"};
        QTest::newRow("one change to several rows: one line")
            << QList<V>{a, b} << QList<V>{V{1, "a", 1, null}, V{2, "b", 1, null}} << id << idName
            << QStringList{"T: 2 rows changed", "    Flag 0 → 1: Id 1 a, Id 2 b"};
        QTest::newRow("different changes, in the order of the rows")
            << QList<V>{a, b} << QList<V>{V{1, "a", 1, null}, V{2, "b", 0, "it's"}} << id << idName
            << QStringList{"T: 2 rows changed", "    Flag 0 → 1: Id 1 a", "    Note NULL → 'it''s': Id 2 b"};
        QTest::newRow("the same column to other values, then back")
            << QList<V>{a, b, V{3, "c", 0, null}}
            << QList<V>{V{1, "a", 1, null}, V{2, "b", 2, null}, V{3, "c", 1, null}} << id << idName
            << QStringList{"T: 3 rows changed", "    Flag 0 → 1: Id 1 a, Id 3 c", "    Flag 0 → 2: Id 2 b"};
        QTest::newRow("added and changed")
            << QList<V>{a} << QList<V>{V{1, "a", 0, ""}, V{3, "c", 1, null}} << id << idName
            << QStringList{"T: 1 row added (Id 3), 1 row changed", "    Id 3 c: Flag 1", "    Note NULL → '': Id 1 a"};
        // NULL as the embedded backend reads it: a null of the column's
        // type, which is neither the empty text nor 0.
        const QVariant nullText(QMetaType::fromType<QString>());
        const QVariant nullNumber(QMetaType::fromType<qlonglong>());
        QTest::newRow("typed NULL against the empty text and 0")
            << QList<V>{V{1, "a", nullNumber, nullText}, V{2, "b", 0, nullText}}
            << QList<V>{V{1, "a", qlonglong(0), QString("")}, V{2, "b", 0, nullText}} << id << idName
            << QStringList{"T: 1 row changed", "    Flag NULL → 0, Note NULL → '': Id 1 a"};
        QTest::newRow("a number alone, with its column") << QList<V>{a} << QList<V>{V{1, "a", 1, null}} << id << id
                                                         << QStringList{"T: 1 row changed", "    Flag 0 → 1: Id 1"};
        // A name that reads as a number is a number too ("-7", " 12" with
        // its blank, "1e3"); one that only starts like one is a name.
        QTest::newRow("names that read as numbers, with their column")
            << QList<V>{V{1, "-7", 0, null}, V{2, " 12", 0, null}, V{3, "1e3", 0, null}, V{4, "1a", 0, null}}
            << QList<V>{V{1, "-7", 1, null}, V{2, " 12", 1, null}, V{3, "1e3", 1, null}, V{4, "1a", 1, null}} << id
            << idName
            << QStringList{"T: 4 rows changed", "    Flag 0 → 1: Id 1 Name -7, Id 2 Name  12, Id 3 Name 1e3, Id 4 1a"};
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
            << QStringList{"T: 1 row changed", "    Note '1' → 1: Id 1 a"};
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

    // The whole text of the second question's details, word for word, for a
    // fresh gold and diamond database, a name that is no group (a group's
    // name with a leading blank beside it) and a Save that would fail; the
    // dry run leaves the database byte for byte as it was, and the Save then
    // sends exactly the statements listed, with the same parameters, and
    // writes what it showed (or reports the error it showed, or refuses).
    void wholeDetails_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("outcome"); // SaveRehearsal::Outcome
        QTest::newRow("gold") << QString() << "GOLD"
                              << "details_gold.txt" << int(SaveRehearsal::Outcome::Writes);
        QTest::newRow("diamond") << QString() << "DIAMOND"
                                 << "details_diamond.txt" << int(SaveRehearsal::Outcome::Writes);
        QTest::newRow("no such group (GroupID 0)")
            << QStringLiteral("UPDATE Groupmaster SET Name = N' SILVER' WHERE GroupID = 3\nGO\n") << "SILVER"
            << "details_no_group.txt" << int(SaveRehearsal::Outcome::NoGroup);
        QTest::newRow("identifier 32768 does not fit") << kIdentifier32767 << "GOLD"
                                                       << "details_overflow.txt" << int(SaveRehearsal::Outcome::Fails);
    }
    void wholeDetails()
    {
        QFETCH(QString, script);
        QFETCH(QString, group);
        QFETCH(QString, file);
        QFETCH(int, outcome);
        RecordingConnection& db = connectToFirm(script);
        const QByteArray bytes = fileBytes();

        const SaveRehearsal r = rehearseSave(db, group);
        const QString text = saveDetailsText(r);

        const QString expected = expectedText(file, test->host().serverDir());
        if (text != expected)
            qWarning().noquote() << text;
        QCOMPARE(text.split(u'\n'), expected.split(u'\n'));
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(fileBytes(), bytes);
        const QList<int> all = kinds(db);
        QVERIFY(!all.contains(int(Entry::Commit)));
        QCOMPARE(all.count(int(Entry::Begin)), all.count(int(Entry::Rollback)));
        QVERIFY(test->shown().empty());

        db.clear();
        const SaveResult result = test->save(group);
        QCOMPARE(db.statements(), statementsOf(r));
        QList<QVariantList> sentParams, listedParams;
        for (const Entry& e : db.entries())
            if (e.kind == Entry::Execute || e.kind == Entry::Query)
                sentParams << e.params;
        for (const SaveRehearsal::Statement& st : r.statements)
            listedParams << st.params;
        QCOMPARE(listedParams, sentParams);
        switch (SaveRehearsal::Outcome(outcome)) {
        case SaveRehearsal::Outcome::Writes: {
            QVERIFY(!test->ended());
            QCOMPARE(int(result.outcome), int(SaveResult::Outcome::Applied));
            const auto firm = test->host().open(kFirm);
            for (const TestData::Expectation& e : TestData::demoSave(group.toLower())) {
                const QStringList rows = TestData::shellRows(*firm, e.query);
                if (rows != e.rows)
                    qWarning("%s differ", qPrintable(e.name));
                QCOMPARE(rows, e.rows);
            }
            break;
        }
        case SaveRehearsal::Outcome::Fails:
            QVERIFY(test->ended());
            QCOMPARE(test->shown().back().text, r.error);
            QCOMPARE(fileBytes(), bytes);
            break;
        case SaveRehearsal::Outcome::NoGroup:
        case SaveRehearsal::Outcome::Unread:
            QVERIFY(!test->ended());
            QCOMPARE(int(result.outcome), int(SaveResult::Outcome::NoGroup));
            QVERIFY(!kinds(db).contains(int(Entry::Begin)));
            QCOMPARE(fileBytes(), bytes);
            break;
        }
    }

    // A name that is no group: the Save is refused before its first
    // statement with a message that names the group and the database, and
    // says when a group differs from the name only by blanks; nothing is
    // written, no transaction begun. The window shows it: test_excise_window.
    void noSuchGroupIsRefused_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("groupText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        const QString leadingBlank =
            QStringLiteral("UPDATE Groupmaster SET Name = N'  SILVER' WHERE GroupID = 3\nGO\n");
        QTest::newRow("empty list")
            << QString() << QString()
            << "No primary group is named \"\" in the database OstrivelFirm1, so Save has changed nothing. Choose a "
               "group from the list and Save again."
            << QString();
        QTest::newRow("a group whose name has leading blanks, as the list shows it")
            << leadingBlank << "  SILVER"
            << "No primary group is named \"SILVER\" in the database OstrivelFirm1, so Save has changed nothing. "
               "Choose a group from the list and Save again."
            << "The group \"  SILVER\" differs from \"SILVER\" only by blanks at the start or end of its name. Save "
               "takes those blanks off the name it is given, so it cannot find that group: have the blanks removed "
               "from the group's name in the host application, then choose it and Save again.";
        QTest::newRow("letter case aside") << leadingBlank << "silver"
                                           << "No primary group is named \"silver\" in the database OstrivelFirm1, "
                                              "so Save has changed nothing. Choose a group from the list and Save "
                                              "again."
                                           << "The group \"  SILVER\" differs from \"silver\" only by blanks at the "
                                              "start or end of its name. Save takes those blanks off the name it is "
                                              "given, so it cannot find that group: have the blanks removed from the "
                                              "group's name in the host application, then choose it and Save again.";
    }
    void noSuchGroupIsRefused()
    {
        QFETCH(QString, script);
        QFETCH(QString, groupText);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        RecordingConnection& db = connectToFirm(script);
        const QByteArray bytes = fileBytes();

        const SaveResult result = test->save(groupText);

        QVERIFY(!test->ended());
        QVERIFY(test->shown().empty());
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::NoGroup));
        QCOMPARE(result.message, message);
        QCOMPARE(result.detail, detail);
        QCOMPARE(db.statements(), (QStringList{kLookup, QStringLiteral("Select Name From Groupmaster where "
                                                                       "Enabled=1 and parentGroupID=1")}));
        QCOMPARE(kinds(db), (QList<int>{int(Entry::Query), int(Entry::Query)}));
        QCOMPARE(fileBytes(), bytes);
    }

    // Nothing of a dry run stays, whether it goes through or fails; a
    // failure shows the very report the Save gives.
    void dryRunLeavesNothing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QString>("lastStatement");
        // Only a track row is left to write.
        const QString trackRow = QStringLiteral("    PrimaryGroupID 2, BranchID 1, UserID 1, Date (bill date) "
                                                "2024-12-17, Time (server's time of day) 10:15:30");
        QTest::newRow("after a gold Save") << QString() << true
                                           << QStringList{"Options: no change",
                                                          "PrimaryGroupOptions: no change",
                                                          "MetalMaster: no change",
                                                          "VoucherTypeMaster: no change",
                                                          "VoucherPrintRelation: no change",
                                                          "ExciseApplicableTrack: 1 row added",
                                                          trackRow}
                                           << kProbeEmpty;
        QTest::newRow("identifier 32768 does not fit") << kIdentifier32767 << false << QStringList() << kNextId;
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
    }

    // One of the dry run's own reads fails (as for a login that may not read
    // a table the Save only updates): reported as the dry run's own failure,
    // not as the Save's; nothing stays, and the Save itself, which reads no
    // whole table, goes through (Details that showed nothing hold it to
    // nothing).
    void dryRunsOwnReadFails()
    {
        RecordingConnection& db = connectToFirm();
        const QByteArray bytes = fileBytes();
        test->hook().before = [](int, const QString& sql) {
            if (sql == QLatin1String("Select * From MetalMaster"))
                throw ProgramError::unspecified(QStringLiteral("The SELECT permission was denied on the object "
                                                               "'MetalMaster'."));
        };

        const SaveRehearsal r = rehearseSave(db, QStringLiteral("GOLD"));
        const QStringList lines = saveDetailsText(r).split(u'\n');

        QCOMPARE(int(r.outcome), int(SaveRehearsal::Outcome::Unread));
        QCOMPARE(lines.first(), "What Save would write could not be worked out: the dry run could not read the "
                                "database.");
        const qsizetype at = lines.indexOf(QStringLiteral("The dry run could not read the table MetalMaster:"));
        QVERIFY2(at > 0, qPrintable(lines.join(u'\n')));
        const QString ownReadFailure = QStringLiteral(
            "This is a failure of the dry run's own read, not of the Save: the Save reads no whole table, so it may "
            "still go through, but what it would write cannot be shown. Nothing has been written. Whoever looks after "
            "the server can let this login read the table.");
        QCOMPARE(
            lines.mid(at, 8),
            (QStringList{"The dry run could not read the table MetalMaster:", "", "Run-time error '-2147467259':", "",
                         "The SELECT permission was denied on the object 'MetalMaster'.", "", ownReadFailure, ""}));
        QCOMPARE(lines.mid(at + 8), (QStringList{"Statements of the Save that the dry run had sent by then (1):",
                                                 "1. Select GroupID From Groupmaster Where Name = ?   (? = 'GOLD')"}));
        QCOMPARE(fileBytes(), bytes);
        QCOMPARE(kinds(db).last(), int(Entry::Rollback));

        const SaveResult result = test->save(QStringLiteral("GOLD"), &r);
        QVERIFY(!test->ended());
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::Applied));
        QCOMPARE(test->host().rows(kFirm, QStringLiteral("Select count(*) From VoucherTypeMaster")), QStringList{"11"});
    }

    // The questions in order, each with its details and what its No does;
    // the second question's details are the dry run's text, which they keep
    // for the Save; with the box unticked they say so, and run nothing.
    void confirmations()
    {
        RecordingConnection& db = connectToFirm();
        std::optional<SaveRehearsal> shown;
        const std::vector<SaveConfirmation> questions = saveConfirmations(db, QStringLiteral("GOLD"), true, shown);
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
        QVERIFY(!shown);
        const QString details = questions[1].details();
        QVERIFY(shown);
        QCOMPARE(details, saveDetailsText(*shown));
        QCOMPARE(int(shown->outcome), int(SaveRehearsal::Outcome::Writes));

        db.clear();
        std::optional<SaveRehearsal> untickedShown;
        QCOMPARE(saveConfirmations(db, QStringLiteral("GOLD"), false, untickedShown)[1].details(),
                 QStringLiteral("The box \"Excise Applicable\" is not ticked: Save writes nothing; it only puts the "
                                "window back into view mode."));
        QVERIFY(!untickedShown);
        QVERIFY(db.entries().empty());
    }

    // After Details, another session changes the database right before the
    // Save's BEGIN: the Save finds, inside its transaction, that it would
    // write what Details did not show, rolls back and returns what it would
    // write now; nothing of it is committed. Saved with the new details, it
    // writes just what they show. Without Details the same change is saved
    // over as it always was, with the same statements.
    void changedAfterDetails_data()
    {
        QTest::addColumn<QString>("change");       // a script, or "save" for another workstation's Save
        QTest::addColumn<QStringList>("shownNow"); // lines the new details have that the first did not
        QTest::addColumn<QString>("query");        // what the Save with the new details then wrote
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a host insert of voucher type 7")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (7, "
                              "N'Retail Sale-2', 4)")
            << QStringList{"VoucherTypeMaster: 5 rows added (VoucherTypeID 8–12)",
                           "    VoucherTypeID 8 Gold Sale-EXCISE"}
            << QStringLiteral("Select VoucherTypeID, Name From VoucherTypeMaster Where VoucherTypeID > 6 Order By 1")
            << QStringList{"7|Retail Sale-2",
                           "8|Gold Sale-EXCISE",
                           "9|Gold Sale-EXCISE Cancel",
                           "10|Gold SaleReturn-EXCISE",
                           "11|Gold SaleReturn-EXCISE Cancel",
                           "12|SRReallocationGold-EXCISE"};
        QTest::newRow("another workstation's Save completed")
            << QStringLiteral("save") << QStringList{"VoucherTypeMaster: no change", "VoucherPrintRelation: no change"}
            << QStringLiteral("Select count(*), min(PrimaryGroupID), max(PrimaryGroupID) From ExciseApplicableTrack")
            << QStringList{"2|2|2"};
        QTest::newRow("a changed Silver list")
            << QStringLiteral("UPDATE VoucherPrintRelation SET SubRptNames = N'PaymentDetails' WHERE SrNo = 3")
            << QStringList{"VoucherPrintRelation: 3 rows added (SrNo 6–8), 4 rows changed",
                           "    SubRptNames 'PaymentDetails' → 'PaymentDetails,TaxDetail': SrNo 1 Gold Sale, SrNo 3 "
                           "Silver Sale"}
            << QStringLiteral("Select SrNo, SubRptNames From VoucherPrintRelation Where SrNo In (1, 3)")
            << QStringList{"1|PaymentDetails,TaxDetail", "3|PaymentDetails,TaxDetail"};
    }
    void changedAfterDetails()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, shownNow);
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        RecordingConnection& db = connectToFirm();
        const SaveRehearsal shown = rehearseSave(db, QStringLiteral("GOLD"));
        QCOMPARE(int(shown.outcome), int(SaveRehearsal::Outcome::Writes));
        auto other = test->host().open(kFirm);
        QStringList changed; // the database right after the other session's change
        bool once = false;
        test->hook().beforeBegin = [&] {
            if (std::exchange(once, true))
                return;
            if (change == QLatin1String("save"))
                ApplyExcise(*other, QStringLiteral("GOLD"));
            else
                other->execute(change);
            changed = test->host().dump(kFirm);
        };
        db.clear();

        const SaveResult result = test->save(QStringLiteral("GOLD"), &shown);

        QVERIFY(!test->ended());
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::Changed));
        QCOMPARE(kinds(db).count(int(Entry::Begin)), 1);
        QVERIFY(!kinds(db).contains(int(Entry::Commit)));
        QCOMPARE(kinds(db).last(), int(Entry::Rollback));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(test->host().dump(kFirm), changed);
        QVERIFY(result.now);
        QCOMPARE(int(result.now->outcome), int(SaveRehearsal::Outcome::Writes));
        for (const QString& line : shownNow) {
            QVERIFY2(result.now->summary.contains(line), qPrintable(result.now->summary.join(u'\n')));
            QVERIFY(!shown.summary.contains(line));
        }
        QVERIFY(changedDetailsText(*result.now)
                    .startsWith(QStringLiteral("The database changed after the details were shown: Save would no "
                                               "longer write what they showed, so it has written nothing. Here is "
                                               "what it would write now; Save asks again.\n\nWhat Save would write "
                                               "now")));

        // Saved with what it shows now: just that is written, and committed.
        const SaveResult second = test->save(QStringLiteral("GOLD"), &*result.now);
        QCOMPARE(int(second.outcome), int(SaveResult::Outcome::Applied));
        QCOMPARE(test->host().rows(kFirm, query), rows);
    }

    // Without Details, nothing changes: the same change before BEGIN is
    // saved over as ever, with the statements a Save always sends.
    void changedWithoutDetails()
    {
        RecordingConnection& db = connectToFirm();
        auto other = test->host().open(kFirm);
        bool once = false;
        test->hook().beforeBegin = [&] {
            if (std::exchange(once, true))
                return;
            other->execute(QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                                          "VALUES (7, N'Retail Sale-2', 4)"));
        };
        const SaveResult result = test->save(QStringLiteral("GOLD"));
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::Applied));
        QCOMPARE(test->host().rows(kFirm, QStringLiteral("Select VoucherTypeID From VoucherTypeMaster Where Name = "
                                                         "'Gold Sale-EXCISE'")),
                 QStringList{"8"});
        QCOMPARE(kinds(db).count(int(Entry::Commit)), 1);
        for (const QString& sql : db.statements())
            QVERIFY2(!sql.startsWith(QLatin1String("Select * From")), qPrintable(sql));
    }

    // What was applied to the group before: its track rows, newest first,
    // with login names where usermaster has them; one read, nothing written.
    void history_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("trackTable");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("statements");
        const auto row = [](const char* values) {
            return QStringLiteral("insert into ExciseApplicableTrack values(%1)\nGO\n").arg(QLatin1String(values));
        };
        const QString diamondRow = row("4,1,1,'20241220 ',' 19000101 11:00:00 '");
        const QString zeroRow = row("0,1,1,'20241216 ',' 19000101 12:00:00 '");
        const QString foot = QStringLiteral("\n\nEach row is a Save this program completed: the host's bill date at "
                                            "the time, the server's time of day, the home branch and the user.");
        const QStringList ofGroup2{kTrackTableExists, kLookup, kHistoryQuery + "2"};
        QTest::newRow("none") << diamondRow + zeroRow << true << "GOLD"
                              << QStringLiteral("No row in the track table (ExciseApplicableTrack) for this group "
                                                "(\"GOLD\", GroupID 2). The table gets a row for every Save this "
                                                "program completes; what was done to the database otherwise is not "
                                                "recorded there.")
                              << ofGroup2;
        QTest::newRow("one") << diamondRow + row("2,2,2,'20241218 ',' 19000101 08:30:00 '") << true << "GOLD"
                             << QStringLiteral("The track table (ExciseApplicableTrack) has 1 row for this group "
                                               "(\"GOLD\", GroupID 2):\n\n"
                                               "Bill date   Time      Branch  User\n"
                                               "2024-12-18  08:30:00  2       cashier")
                                    + foot
                             << ofGroup2;
        // Written out of order; user 9 is not in usermaster; the rows of
        // GroupID 0 are no group's.
        QTest::newRow("three") << row("2,1,1,'20241217 ',' 19000101 09:00:00 '") + diamondRow + zeroRow
                                      + row("2,2,2,'20241219 ',' 19000101 08:30:00 '")
                                      + row("2,1,9,'20241217 ',' 19000101 16:45:10 '")
                               << true << "GOLD"
                               << QStringLiteral("The track table (ExciseApplicableTrack) has 3 rows for this group "
                                                 "(\"GOLD\", GroupID 2), newest first:\n\n"
                                                 "Bill date   Time      Branch  User\n"
                                                 "2024-12-19  08:30:00  2       cashier\n"
                                                 "2024-12-17  16:45:10  1       UserID 9\n"
                                                 "2024-12-17  09:00:00  1       admin")
                                      + foot
                               << ofGroup2;
        // Two groups of that name: Save takes the first row the server
        // returns (GroupID 2), and so do the details, not the greatest.
        QTest::newRow("two groups of one name")
            << QStringLiteral("INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (9, N'GOLD', 1, "
                              "1)\nGO\n")
                   + row("9,1,1,'20241217 ',' 19000101 09:00:00 '")
            << true << "GOLD"
            << QStringLiteral("No row in the track table (ExciseApplicableTrack) for this group (\"GOLD\", GroupID "
                              "2). The table gets a row for every Save this program completes; what was done to the "
                              "database otherwise is not recorded there.")
            << ofGroup2;
        const QString kZeroRows = QStringLiteral("Select count(*) From ExciseApplicableTrack Where PrimaryGroupID = 0");
        QTest::newRow("no such group, with rows of GroupID 0")
            << zeroRow + zeroRow << true << "COPPER"
            << QStringLiteral("\"COPPER\" matches no group (no row of Groupmaster has that name), so no row of the "
                              "track table (ExciseApplicableTrack) is this group's. The table has 2 rows with "
                              "PrimaryGroupID 0: Saves made for names that matched no group; it does not record "
                              "which names.")
            << QStringList{kTrackTableExists, kLookup, kZeroRows};
        QTest::newRow("no such group, no rows of GroupID 0")
            << diamondRow << true << "COPPER"
            << QStringLiteral("\"COPPER\" matches no group (no row of Groupmaster has that name), so no row of the "
                              "track table (ExciseApplicableTrack) is this group's.")
            << QStringList{kTrackTableExists, kLookup, kZeroRows};
        QTest::newRow("no track table")
            << QString() << false << "GOLD"
            << QStringLiteral("This database has no track table (ExciseApplicableTrack): it holds no record of "
                              "earlier applications.")
            << QStringList{kTrackTableExists};
        // SQLite keeps triggers apart from tables and views: two objects of
        // one name, as under two owners on a server.
        QTest::newRow("two objects of that name")
            << QStringLiteral("CREATE VIEW ExciseApplicableTrack AS SELECT 1 AS a\nGO\n"
                              "CREATE TRIGGER ExciseApplicableTrack AFTER DELETE ON MetalMaster "
                              "BEGIN SELECT 1; END\nGO\n")
            << false << "GOLD"
            << QStringLiteral("This database has more than one object named ExciseApplicableTrack: Save writes "
                              "no record there, and none is read.")
            << QStringList{kTrackTableExists};
    }
    void history()
    {
        QFETCH(QString, script);
        QFETCH(bool, trackTable);
        QFETCH(QString, group);
        QFETCH(QString, text);
        QFETCH(QStringList, statements);
        // The track table, when there is one, as the window's load made it.
        RecordingConnection& db = connectToFirm(trackTable ? kCreateTrackTable + "\nGO\n" + script : script, false);
        const QByteArray bytes = fileBytes();

        QCOMPARE(applicationHistoryText(db, group), text);

        // Only reads: the Save's test for the track table, the group as Save
        // looks it up, then its rows.
        for (const Entry& e : db.entries())
            QCOMPARE(int(e.kind), int(Entry::Query));
        QCOMPARE(db.statements(), statements);
        if (statements.size() > 1)
            QCOMPARE(db.entries()[1].params, QVariantList{group});
        QCOMPARE(fileBytes(), bytes);
    }

    // A read that fails is the details' own failure, said as such.
    void historyReadFails()
    {
        RecordingConnection& db = connectToFirm();
        test->hook().failAt(3);
        QCOMPARE(applicationHistoryText(db, QStringLiteral("GOLD")),
                 "The track table could not be read, so what was applied before cannot be shown. This is a failure "
                 "of these details' own read; it says nothing of whether Save would go through:\n\n"
                 "Run-time error '-2147467259':\n\nInjected failure at statement 3: "
                     + kHistoryQuery + "2");
        QVERIFY(!test->ended());
    }
};

QTEST_GUILESS_MAIN(TestSaveDetails)
#include "test_save_details.moc"
