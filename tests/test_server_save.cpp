// Save on the T-SQL engine through the program's own path (its ODBC connection, unixODBC,
// FreeTDS): the statements of a first gold run as the server receives them,
// whole Saves compared with the rows the embedded backend is held to, a
// failure at every statement of a gold run (refused by the program, or by
// the server itself) and the 16-bit overflow each leaving every table as
// before, and the lock that keeps two workstations' Saves apart.
#include "core/ProgramError.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveDetailsText.h"
#include "excise/SaveRehearsal.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "support/SaveCases.h"
#include "support/StatementHook.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"
#include "ui/UnhandledError.h"

#include <QRegularExpression>
#include <QtTest>

#include <utility>

namespace {

using MessageBox::Answer;
using Entry = RecordingConnection::Entry;
using namespace SaveCases;

const QString kDb = TsqlServer::database(QStringLiteral("ServerSave"));
const QString kOtherDb = TsqlServer::database(QStringLiteral("ServerSaveOther"));

// Makes the statement at a chosen 1-based position (counted from now) fail:
// refused by the program before it is sent (the transaction on the server
// stays open and must be rolled back), or refused by the server (a statement
// the server rejects goes in its place, and the engine aborts the
// transaction itself).
enum class By { Program, Server };
void failAt(StatementHook& hook, int position, By by)
{
    hook.restartCount();
    hook.before = [&hook, position, by](int at, const QString&) {
        if (at != position)
            return;
        if (by == By::Program)
            throw ProgramError::unspecified(QStringLiteral("refused before it was sent"));
        hook.inner().query(QStringLiteral("Select CAST('not a number' AS int)"));
        throw std::logic_error("the server took a statement it must refuse");
    };
}

// The server's time of day now, to the whole second.
QTime serverTimeOfDay(const TsqlServer& server)
{
    const QTime t = server.scalar(kDb, QStringLiteral("Select GETDATE()")).toDateTime().time();
    return QTime(t.hour(), t.minute(), t.second());
}

// Each Time value of a track row is the server's time of day between
// `from` and `to`, on 1 January 1900.
void checkServerTimes(const QStringList& times, QTime from, QTime to)
{
    for (const QString& time : times) {
        const QDateTime t = QDateTime::fromString(time, Qt::ISODate);
        QCOMPARE(t.date(), QDate(1900, 1, 1));
        QVERIFY2(from <= t.time() && t.time() <= to,
                 qPrintable(time + QStringLiteral(" is not between ") + from.toString() + QStringLiteral(" and ")
                            + to.toString()));
    }
}

} // namespace

class TestServerSave : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;

    // The session on a fresh server database built from `scripts`, as
    // start-up and the login leave it.
    // `statementSeconds`: the statement time limit of the settings, where
    // the test sets one (the Save's lock waits two thirds of it).
    void connectTo(const QStringList& scripts, const QString& statementSeconds = {})
    {
        if (!statementSeconds.isEmpty()) {
            QMap<QString, QString> settings = server->programSettings();
            settings.insert(QStringLiteral("database/statement_timeout"), statementSeconds);
            test->host().writeSettings(settings);
        }
        try {
            server->createDatabase(kDb, scripts);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY2(test->connectTo(kDb), "no connection to the test server");
        session().HomeBranchID = 1;
        session().UserId = 7;
        session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
    }

private slots:
    void initTestCase() { server = std::make_unique<TsqlServer>(); }
    void cleanupTestCase()
    {
        server->dropDatabase(kDb);
        server->dropDatabase(kOtherDb);
        server.reset();
    }
    void init()
    {
        test = std::make_unique<TestSession>();
        server->pointProgramAt(test->host());
    }
    void cleanup() { test.reset(); }

    // The server receives exactly the statements the embedded backend does,
    // in one transaction, the track row with the server's own time of day.
    void goldFirstRunStream()
    {
        connectTo({kHost, kTrackTable});
        if (QTest::currentTestFailed())
            return;
        RecordingConnection& db = test->record();
        const QTime from = serverTimeOfDay(*server);

        test->save(QStringLiteral("  Gold "));

        const QTime to = serverTimeOfDay(*server);
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        static const QRegularExpression trackInsert(
            QStringLiteral("^insert into ExciseApplicableTrack values\\(.*' 19000101 (\\d\\d:\\d\\d:\\d\\d) '\\)$"));
        QString timeOfDay;
        for (const QString& sql : db.statements())
            if (const QRegularExpressionMatch m = trackInsert.match(sql); m.hasMatch())
                timeOfDay = m.captured(1);
        checkServerTimes({QStringLiteral("1900-01-01T") + timeOfDay}, from, to);
        QCOMPARE(db.statements(), goldFirstRun(timeOfDay));
        QCOMPARE(db.entries().front().kind, Entry::Query);
        QCOMPARE(db.entries()[1].kind, Entry::Begin);
        QCOMPARE(db.entries().back().kind, Entry::Commit);
    }

    // How the run's driver carries out ODBC's manual commit, inside the
    // program's transaction: FreeTDS opens a transaction at once; Microsoft's
    // drivers (the double) switch the session to implicit transactions,
    // which open one only at a statement that reads or writes a table. A
    // lock owned by the transaction, asked for first, then finds none
    // (-999), which is why the Save's lock is the session's. Afterwards the
    // session commits each statement by itself again, on both.
    void manualCommitOfTheDriver()
    {
        connectTo({kHost});
        if (QTest::currentTestFailed())
            return;
        const bool implicit = TsqlServer::throughDouble();
        const auto value = [](const char* sql) { return GetFieldValue(QString::fromLatin1(sql)).toInt32(); };
        Connection& db = currentConnection();
        int options = -1, openAtFirst = -1, transactionLock = 0, openAfterTable = -1;
        runHandler([&] {
            db.beginTransaction(SaveLock::Take);
            options = value("Select @@OPTIONS & 2");
            openAtFirst = value("Select @@TRANCOUNT");
            transactionLock = value("DECLARE @r int; EXEC @r = sp_getapplock @Resource = N'excise-applicable probe', "
                                    "@LockMode = N'Exclusive', @LockOwner = N'Transaction', @LockTimeout = 0; "
                                    "SELECT @r");
            value("Select count(*) From Options");
            openAfterTable = value("Select @@TRANCOUNT");
            db.rollback();
        });
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(options, implicit ? 2 : 0);
        QCOMPARE(openAtFirst, implicit ? 0 : 1);
        QCOMPARE(transactionLock, implicit ? -999 : 0);
        QCOMPARE(openAfterTable, 1);
        QCOMPARE(value("Select @@TRANCOUNT"), 0);
        QCOMPARE(value("Select @@OPTIONS & 2"), 0);
    }

    // The same cases, and the same rows afterwards, as on the embedded
    // backend; each Time is the server's time of day during its Save.
    void stateAfterSaves_data() { addStateAfterSavesData(); }
    void stateAfterSaves()
    {
        QFETCH(QString, extraScript);
        QFETCH(QStringList, groups);
        connectTo({kHost, kTrackTable, kSilverRelations, extraScript});
        if (QTest::currentTestFailed())
            return;
        const QTime from = serverTimeOfDay(*server);
        for (const QString& group : groups) {
            test->save(group);
            QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        }
        const QTime to = serverTimeOfDay(*server);

        const QStringList times = compareStateAfterSaves(server->connection(kDb));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(times.size(), groups.size());
        checkServerTimes(times, from, to);
    }

    // A failure at each statement of a gold run, refused by the program or
    // by the server: reported, the program ends, and every table is as it
    // was. The runs share one session: a connection whose Save failed is
    // left fit for what comes next, which a statement of its own and a
    // last, complete Save show.
    void failureAtEveryStatementLeavesEveryTableAsBefore()
    {
        connectTo({kHost, kTrackTable, kSilverRelations});
        if (QTest::currentTestFailed())
            return;
        const QStringList before = server->dump(kDb);
        auto failing = std::make_unique<StatementHook>(std::move(session().SharedConnection));
        StatementHook& db = *failing;
        session().SharedConnection = std::move(failing);
        const int statements = int(goldFirstRun(QStringLiteral("00:00:00")).size());

        for (const By by : {By::Program, By::Server}) {
            for (int position = 1; position <= statements; ++position) {
                const QByteArray where = (by == By::Program ? "program" : "server") + QByteArray(", statement ")
                                         + QByteArray::number(position);
                test->forgetRun();
                failAt(db, position, by);
                test->save(QStringLiteral("Gold"));

                QVERIFY2(test->ended(), where.constData());
                QVERIFY2(test->shown().size() == 1, where.constData());
                QVERIFY2(test->shown().back().text.startsWith(QLatin1String("Run-time error '")), where.constData());
                QVERIFY2(server->dump(kDb) == before, where.constData());
                // Rolled back, not merely left uncommitted.
                QVERIFY2(GetFieldValue(QStringLiteral("Select @@TRANCOUNT")).toInt32() == 0, where.constData());
            }
        }

        // After the server's own abort (the last run) the connection is
        // back to committing each statement by itself...
        db.before = {};
        executeStatement(db, QStringLiteral("Update Options set CompanyName = N'after the failures'"));
        QCOMPARE(server->scalar(kDb, QStringLiteral("Select CompanyName From Options")).toString(),
                 QStringLiteral("after the failures"));
        // ...and a whole Save goes through.
        test->forgetRun();
        test->save(QStringLiteral("Gold"));
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(server->scalar(kDb, QStringLiteral("Select count(*) From VoucherTypeMaster")).toInt(), 5);
    }

    // An identifier or SrNo that no longer fits 16 bits: reported, the
    // program ends, and nothing of the run stays (the flags included).
    void overflowLeavesEveryTableAsBefore_data()
    {
        QTest::addColumn<QString>("extraScript");
        QTest::newRow("voucher type identifier")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                              "VALUES (32767, N'Last', 4)\nGO\n");
        QTest::newRow("print relation SrNo") << QStringLiteral(
            "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, Name) VALUES (32767, 40, N'Last')\nGO\n");
    }
    void overflowLeavesEveryTableAsBefore()
    {
        QFETCH(QString, extraScript);
        connectTo({kHost, kTrackTable, kSilverRelations, extraScript});
        if (QTest::currentTestFailed())
            return;
        const QStringList before = server->dump(kDb);
        test->save(QStringLiteral("Gold"));

        QVERIFY(test->ended());
        QCOMPARE(test->shown().back().text, QStringLiteral("Run-time error '6':\n\nOverflow"));
        QCOMPARE(server->dump(kDb), before);
    }

    // The track row's Date and Time read back as the bill date and the
    // server's time of day, whatever the session's date setting: the
    // program writes forms that SQL Server reads one way only (yyyyMMdd,
    // HH:mm:ss). A probe shows whether the setting changes how this engine
    // reads an ambiguous text at all; it does not (docs/tsql-engine.md), so
    // here the settings cannot show more than that the forms are read right.
    void trackRowDatesUnderDateSettings_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QDate>("ambiguousAsSet"); // '02/01/2024' read as the setting says
        QTest::newRow("day first") << QStringLiteral("SET DATEFORMAT dmy") << QDate(2024, 1, 2);
        QTest::newRow("month first") << QStringLiteral("SET DATEFORMAT mdy") << QDate(2024, 2, 1);
        QTest::newRow("British language") << QStringLiteral("SET LANGUAGE british") << QDate(2024, 1, 2);
    }
    void trackRowDatesUnderDateSettings()
    {
        QFETCH(QString, setting);
        QFETCH(QDate, ambiguousAsSet);
        connectTo({kHost, kTrackTable});
        if (QTest::currentTestFailed())
            return;
        QDate ambiguous;
        runHandler([&] {
            executeStatement(currentConnection(), setting);
            ambiguous = GetFieldValue(QStringLiteral("Select CAST('02/01/2024' AS datetime)")).toDateTime().date();
        });
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QVERIFY(ambiguous == QDate(2024, 1, 2) || ambiguous == QDate(2024, 2, 1));
        qInfo("%s: '02/01/2024' is read as %s, %s", qPrintable(setting), qPrintable(ambiguous.toString(Qt::ISODate)),
              ambiguous == ambiguousAsSet ? "as the setting says" : "the setting is ignored");

        // A bill date whose day could pass for a month, with and without a
        // time of day, and the zero day of an Options table without one.
        const QList<std::pair<QDateTime, QString>> billDates{
            {QDateTime(QDate(2025, 1, 2), QTime(0, 0)), QStringLiteral("2025-01-02T00:00:00")},
            {QDateTime(QDate(2025, 1, 2), QTime(14, 5, 9)), QStringLiteral("2025-01-02T14:05:09")},
            {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QStringLiteral("1900-01-01T00:00:00")},
            {QDateTime(QDate(1899, 12, 30), QTime(8, 30)), QStringLiteral("1900-01-01T08:30:00")},
        };
        const QTime from = serverTimeOfDay(*server);
        for (const auto& [billDate, stored] : billDates) {
            session().BillDate = billDate;
            test->save(QStringLiteral("Silver"));
            QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        }
        const QTime to = serverTimeOfDay(*server);

        QStringList dates, times;
        for (const QString& row :
             server->rows(kDb, QStringLiteral("Select [Date], [Time] From ExciseApplicableTrack"))) {
            dates << row.section(QLatin1Char('|'), 0, 0);
            times << row.section(QLatin1Char('|'), 1, 1);
        }
        QStringList expected;
        for (const auto& billDate : billDates)
            expected << billDate.second;
        dates.sort();
        expected.sort();
        QCOMPARE(dates, expected);
        checkServerTimes(times, from, to);
    }

    // The dry run of a Save (the second confirmation's details) on the
    // server: every table as before, the same summary and statements as on
    // the embedded backend for the same database (the server's time of day
    // aside), and then the Save itself does what the dry run said, or fails
    // with the error it showed.
    void dryRunLeavesEveryTableAsBefore_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("savedBefore");
        QTest::newRow("fresh demo firm") << QString() << false;
        QTest::newRow("after a gold Save") << QString() << true;
        QTest::newRow("identifier 32768 does not fit")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                              "VALUES (32767, N'Last', 4)\nGO\n")
            << false;
    }
    void dryRunLeavesEveryTableAsBefore()
    {
        QFETCH(QString, script);
        QFETCH(bool, savedBefore);
        const QString firm = HostDb::kDemoFirm1Database;
        const QStringList scripts = HostDb::demoScripts(firm) + QStringList{kTrackTable, script};
        const auto prepare = [&] {
            session().HomeBranchID = 1;
            session().UserId = 1;
            session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
            if (savedBefore) {
                test->save(QStringLiteral("GOLD"));
            }
        };
        // The server's time of day, in the summary and in the track row.
        const auto withoutTimeOfDay = [](QStringList lines) {
            static const QRegularExpression time(QStringLiteral("\\b\\d\\d:\\d\\d:\\d\\d\\b"));
            for (QString& line : lines)
                line.replace(time, QStringLiteral("hh:mm:ss"));
            return lines;
        };
        const auto statementsOf = [](const SaveRehearsal& r) {
            QStringList out;
            for (const SaveRehearsal::Statement& statement : r.statements)
                out << statement.sql;
            return out;
        };

        // The embedded twin.
        test->host().createDatabase(firm, scripts);
        session().SharedConnection = test->host().open(firm);
        prepare();
        QVERIFY(!test->ended());
        const SaveRehearsal embedded = rehearseSave(currentConnection(), QStringLiteral("GOLD"));
        session().SharedConnection.reset();
        QVERIFY(embedded.summary.isEmpty() != embedded.error.isEmpty());

        connectTo(scripts);
        if (QTest::currentTestFailed())
            return;
        prepare();
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        const QStringList before = server->dump(kDb);

        const SaveRehearsal r = rehearseSave(currentConnection(), QStringLiteral("GOLD"));

        QCOMPARE(server->dump(kDb), before);
        QCOMPARE(withoutTimeOfDay(r.summary), withoutTimeOfDay(embedded.summary));
        QCOMPARE(withoutTimeOfDay(statementsOf(r)), withoutTimeOfDay(statementsOf(embedded)));
        QCOMPARE(r.error, embedded.error);
        QCOMPARE(GetFieldValue(QStringLiteral("Select @@TRANCOUNT")).toInt32(), 0);

        test->save(QStringLiteral("GOLD"));
        QCOMPARE(test->ended(), !r.error.isEmpty());
        if (r.error.isEmpty())
            QCOMPARE(server->dump(kDb) == before, false);
        else
            QCOMPARE(test->shown().back().text, r.error);
    }

    // A name that is no group (the host's group has a leading blank, which
    // Save's name has not): refused before the first statement that writes,
    // with a message that names the group and says what differs; no
    // transaction, nothing written.
    void noSuchGroupIsRefused()
    {
        connectTo(
            {kHost, kTrackTable, QStringLiteral("UPDATE Groupmaster SET Name = N' Silver' WHERE GroupID = 3\nGO\n")});
        if (QTest::currentTestFailed())
            return;
        RecordingConnection& db = test->record();
        const QStringList before = server->dump(kDb);

        const SaveResult result = test->save(QStringLiteral(" Silver"));

        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::NoGroup));
        QCOMPARE(result.message, QStringLiteral("No primary group is named \"Silver\" in the database %1, so Save has "
                                                "changed nothing. Choose a group from the list and Save again.")
                                     .arg(kDb));
        QVERIFY2(result.detail.startsWith(QStringLiteral("The group \" Silver\" differs from \"Silver\" only by "
                                                         "blanks")),
                 qPrintable(result.detail));
        for (const Entry& e : db.entries())
            QCOMPARE(int(e.kind), int(Entry::Query));
        QCOMPARE(server->dump(kDb), before);
        QCOMPARE(GetFieldValue(QStringLiteral("Select @@TRANCOUNT")).toInt32(), 0);
    }

    // After Details, another session's change just before the Save's BEGIN
    // (a host insert of voucher type 1, another workstation's Save, a
    // changed Silver list): the Save, inside its transaction, finds that it
    // would write what Details did not show, rolls back and returns what it
    // would write now; saved with that, it writes just that.
    void changedAfterDetails_data()
    {
        QTest::addColumn<QString>("change"); // a statement, or "save"
        QTest::addColumn<QString>("shownNow");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a host insert of voucher type 1")
            << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (1, N'Retail "
                              "Sale', 4)")
            << QStringLiteral("VoucherTypeMaster: 5 rows added (VoucherTypeID 2–6)")
            << QStringLiteral("Select VoucherTypeID From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'")
            << QStringList{"2"};
        QTest::newRow("another workstation's Save completed")
            << QStringLiteral("save") << QStringLiteral("VoucherTypeMaster: no change")
            << QStringLiteral("Select count(*) From ExciseApplicableTrack") << QStringList{"2"};
        QTest::newRow("a changed Silver list")
            << QStringLiteral("UPDATE VoucherPrintRelation SET SubRptNames = N'Silver,More' WHERE SrNo = 1")
            << QStringLiteral("    SubRptNames 'Silver,More' → 'Silver,More,TaxDetail': SrNo 1 Silver Sale")
            << QStringLiteral("Select SubRptNames From VoucherPrintRelation Where SrNo = 1")
            << QStringList{"Silver,More,TaxDetail"};
    }
    void changedAfterDetails()
    {
        QFETCH(QString, change);
        QFETCH(QString, shownNow);
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        connectTo({kHost, kTrackTable, kSilverRelations});
        if (QTest::currentTestFailed())
            return;
        RecordingConnection& db = test->record();
        const SaveRehearsal shown = rehearseSave(db, QStringLiteral("Gold"));
        QCOMPARE(int(shown.outcome), int(SaveRehearsal::Outcome::Writes));
        std::unique_ptr<Connection> other = server->open(kDb);
        QStringList changed;
        bool once = false;
        test->hook().beforeBegin = [&] {
            if (std::exchange(once, true))
                return;
            if (change == QLatin1String("save"))
                ApplyExcise(*other, QStringLiteral("Gold"));
            else
                other->execute(change);
            changed = server->dump(kDb);
        };
        db.clear();

        const SaveResult result = test->save(QStringLiteral("Gold"), &shown);

        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::Changed));
        QVERIFY(!kinds(db).contains(int(Entry::Commit)));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(server->dump(kDb), changed);
        QCOMPARE(GetFieldValue(QStringLiteral("Select @@TRANCOUNT")).toInt32(), 0);
        QVERIFY(result.now);
        QVERIFY2(result.now->summary.contains(shownNow), qPrintable(result.now->summary.join(u'\n')));
        QVERIFY(!shown.summary.contains(shownNow));

        const SaveResult second = test->save(QStringLiteral("Gold"), &*result.now);
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(int(second.outcome), int(SaveResult::Outcome::Applied));
        QCOMPARE(rowsOf(*other, query), rows);
    }

    // A login that may update MetalMaster but not read it (all a Save
    // needs): the dry run's own read of the table is refused, and Details
    // say so as their own failure, not as the Save's; the Save itself goes
    // through.
    void dryRunsOwnReadRefused()
    {
        connectTo({kHost, kTrackTable, kSilverRelations});
        if (QTest::currentTestFailed())
            return;
        const QString login =
            TsqlServer::throughDouble() ? QStringLiteral("details_login_double") : QStringLiteral("details_login");
        const QString password = QStringLiteral("TEST-ONLY-pw;9}Dt"); // a throwaway test login's
        try {
            server->createLogin(login, password, kDb);
            std::unique_ptr<Connection> admin = server->open(kDb);
            for (const char* grant :
                 {"SELECT, UPDATE ON Options", "SELECT ON Groupmaster", "SELECT, UPDATE ON PrimaryGroupOptions",
                  "UPDATE ON MetalMaster", "SELECT, INSERT ON VoucherTypeMaster",
                  "SELECT, INSERT, UPDATE ON VoucherPrintRelation", "SELECT, INSERT ON ExciseApplicableTrack",
                  "SELECT ON usermaster"})
                admin->execute(QStringLiteral("GRANT %1 TO [%2]").arg(QLatin1String(grant), login));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        session().SharedConnection.reset();
        server->pointProgramAt(test->host(), login, password);
        QVERIFY2(test->connectTo(kDb), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        const QStringList before = server->dump(kDb);

        const SaveRehearsal r = rehearseSave(currentConnection(), QStringLiteral("Gold"));

        QCOMPARE(int(r.outcome), int(SaveRehearsal::Outcome::Unread));
        QCOMPARE(r.why, QStringLiteral("the table MetalMaster"));
        QVERIFY2(r.error.startsWith(QLatin1String("Run-time error '-2147467259':")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QLatin1String("permission denied"), Qt::CaseInsensitive), qPrintable(r.error));
        QCOMPARE(server->dump(kDb), before);
        QCOMPARE(GetFieldValue(QStringLiteral("Select @@TRANCOUNT")).toInt32(), 0);

        const SaveResult result = test->save(QStringLiteral("Gold"), &r);
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(int(result.outcome), int(SaveResult::Outcome::Applied));
        QCOMPARE(rowsOf(*server->open(kDb), QStringLiteral("Select ExciseEnabled From MetalMaster Order By MetalID")),
                 (QStringList{"1", "1"}));
    }

    // Another workstation's Save holds the lock past the time-out: this
    // Save is refused with a message that says so, and writes nothing.
    // Once the other has finished, a Save goes through. A Save on another
    // database holds nothing off.
    void saveLockHeldByAnotherWorkstation()
    {
        connectTo({kHost, kTrackTable, kSilverRelations}, QStringLiteral("4"));
        if (QTest::currentTestFailed())
            return;
        server->createDatabase(kOtherDb);
        std::unique_ptr<Connection> elsewhere = server->open(kOtherDb);
        elsewhere->beginTransaction(SaveLock::Take);
        test->save(QStringLiteral("Silver"));
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        elsewhere->rollback();
        elsewhere.reset();

        test->forgetRun();
        const QStringList before = server->dump(kDb);
        std::unique_ptr<Connection> other = server->open(kDb);
        other->beginTransaction(SaveLock::Take);
        test->save(QStringLiteral("Gold"));

        QVERIFY(test->ended());
        QCOMPARE(test->shown().back().text,
                 QStringLiteral("Run-time error '-2147467259':\n\nAnother workstation is saving excise settings in "
                                "this database and did not finish within 1 second. Nothing has been changed; try "
                                "Save again."));
        QCOMPARE(server->dump(kDb), before);

        other->rollback();
        test->forgetRun();
        test->save(QStringLiteral("Gold"));
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
    }

    // Details pressed again and again while another workstation's Save holds
    // the lock: each dry run is refused the lock, says so and that the
    // window would stay for another try, and the server stays up (the T-SQL
    // engine brings itself down at the fifth lock it refuses one session,
    // unless the session clears what it keeps of them). Once the other has
    // finished, a Save on the same session goes through, and the other's
    // session, which a server restart would have ended, still works.
    void lockRefusedAgainAndAgain()
    {
        connectTo({kHost, kTrackTable, kSilverRelations}, QStringLiteral("4"));
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<Connection> other = server->open(kDb);
        other->beginTransaction(SaveLock::Take);
        const QString lockError = QStringLiteral("Run-time error '-2147467259':\n\nAnother workstation is saving "
                                                 "excise settings in this database and did not finish within 1 "
                                                 "second. Nothing has been changed; try Save again.");
        for (int i = 1; i <= 5; ++i) {
            const SaveRehearsal r = rehearseSave(currentConnection(), QStringLiteral("Gold"));
            const QString details = saveDetailsText(r);
            QCOMPARE(int(r.outcome), int(SaveRehearsal::Outcome::Fails));
            QVERIFY(r.errorPasses);
            QCOMPARE(r.error, lockError);
            QVERIFY2(details.contains(QStringLiteral("It would report this error and keep the window as it is, to try "
                                                     "Save again, and nothing of it would stay (it runs in one "
                                                     "transaction, rolled back on an error):\n\n")
                                      + lockError
                                      + QStringLiteral("\n\nWhy: The server: another workstation was saving excise "
                                                       "settings in this database at the same time.")),
                     qPrintable(QStringLiteral("%1: %2").arg(i).arg(details)));
        }
        other->rollback();
        QCOMPARE(other->query(QStringLiteral("Select 1")).rows.size(), 1);

        test->save(QStringLiteral("Gold"));

        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
    }
};

QTEST_GUILESS_MAIN(TestServerSave)
#include "test_server_save.moc"
