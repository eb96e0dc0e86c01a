// The session on the T-SQL engine through the program's own path (its ODBC
// connection, unixODBC, FreeTDS): the host schema and the demo data loaded through the
// program's connection, start-up as Main runs it (the enabled firms
// counted, the firm dialog, whose list runs a lookup while it is being
// loaded, the options, the login caption), the login check with the name as
// a parameter and its stamp, the window's load (version gate, the track
// table created once), and server logins whose passwords hold ';', '}', '='.
#include "app/Main.h"
#include "core/ProgramError.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "startup/LoginCheck.h"
#include "support/ExpectedStatements.h"
#include "support/StartUpAnswers.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"
#include "ui/UnhandledError.h"

#include <QtTest>

namespace {

using Outcome = LoginResult::Outcome;

const QString kWindowDb = QStringLiteral("ServerWindow");
const QString kLoginsDb = QStringLiteral("ServerLogins");

// A dump (HostFixture::dump, TsqlServer::dump) with its tables named in
// lower case and in the order of those names: the engine gives its
// catalogue's names in lower case.
QStringList byLowerCaseTableName(const QStringList& dump)
{
    QMap<QString, QStringList> tables;
    QString table;
    for (const QString& line : dump) {
        if (line.startsWith(QLatin1String("== ")))
            table = line.toLower();
        tables[table] << line;
    }
    QStringList out;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        out << it.key();
        out << it.value().mid(1);
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestServerSession : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;
    std::unique_ptr<StartUpAnswers> answers;

    // Every object named ExciseApplicableTrack in `database`.
    int trackTables(const QString& database) const
    {
        return server->scalar(database, Expected::kTrackTableExists).toInt();
    }

private slots:
    // The three demo databases, built on the server through the program's
    // own connection from the same scripts as the embedded ones.
    void initTestCase()
    {
        server = std::make_unique<TsqlServer>();
        for (const QString& database : HostDb::demoDatabases())
            server->createDatabase(database, HostDb::demoScripts(database));
        server->createDatabase(kLoginsDb);
    }
    void cleanupTestCase()
    {
        for (const QString& database : HostDb::demoDatabases() + QStringList{kWindowDb, kLoginsDb})
            server->dropDatabase(database);
        server.reset();
    }
    void init()
    {
        test = std::make_unique<TestSession>();
        server->pointProgramAt(test->host());
    }
    void cleanup()
    {
        answers.reset();
        delete mainWindow();
        test.reset();
    }

    // What the program's connection loaded is what the embedded demo
    // databases hold, row for row.
    void demoDataAsOnTheEmbeddedBackend()
    {
        test->host().createDemoDatabases();
        for (const QString& database : HostDb::demoDatabases())
            QCOMPARE(byLowerCaseTableName(server->dump(database)), byLowerCaseTableName(test->host().dump(database)));
    }

    // Main on the demo server: two enabled firms, so the firm dialog
    // (opened with the first firm looked up while its list is loaded),
    // then the options of the chosen firm's database, the login caption,
    // the login stamped with that database's bill date, and the window,
    // whose load creates the track table once. The rows run in order on
    // the same databases: the third loads a window where the first made
    // the table.
    void startUp_data()
    {
        QTest::addColumn<QString>("firm");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QDateTime>("billDate");
        QTest::addColumn<int>("branch");
        QTest::newRow("first firm, as listed")
            << QString() << HostDb::kDemoFirm1Database << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << 1;
        QTest::newRow("second firm chosen")
            << QStringLiteral("Ostrivel Jewellers - Harbour Road") << HostDb::kDemoFirm2Database
            << QDateTime(QDate(2025, 1, 10), QTime(0, 0)) << 2;
        QTest::newRow("first firm again")
            << QString() << HostDb::kDemoFirm1Database << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << 1;
    }
    void startUp()
    {
        QFETCH(QString, firm);
        QFETCH(QString, database);
        QFETCH(QDateTime, billDate);
        QFETCH(int, branch);
        answers = std::make_unique<StartUpAnswers>();
        answers->firmToPick = firm;

        runHandler([] { Main(); });

        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(answers->seen, (QStringList{QStringLiteral("firm:") + HostDb::kDemoFirm1Database,
                                             QStringLiteral("login:") + server->serverName() + QLatin1Char('-')
                                                 + database + QStringLiteral(" : Version 1.0.1")}));
        QCOMPARE(session().DatabaseName, database);
        QCOMPARE(session().BillDate, billDate);
        QCOMPARE(int(session().HomeBranchID), branch);
        QCOMPARE(int(session().UserId), 1);
        QCOMPARE(server->rows(database, QStringLiteral("Select LastDateOfAccess From usermaster Order By UserId")),
                 (QStringList{billDate.toString(Qt::ISODate), QStringLiteral("2024-12-11T00:00:00")}));
        QVERIFY(mainWindow() && mainWindow()->isVisible());
        QCOMPARE(trackTables(database), 1);
        QCOMPARE(trackTables(HostDb::kDemoDefaultDatabase), 0);
    }

    // The typed name goes as a parameter and is matched by the server's own
    // equality (its collation ignores letter case and trailing blanks);
    // text that would be SQL in a statement finds nobody. Only a login
    // writes, and only its user's row.
    void loginCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("userId");
        QTest::newRow("demo user") << "admin"
                                   << "demo123" << Outcome::Accepted << 1;
        QTest::newRow("second user") << "cashier"
                                     << "Counter#7" << Outcome::Accepted << 2;
        QTest::newRow("letter case and a trailing blank") << "ADMIN "
                                                          << "demo123" << Outcome::Accepted << 1;
        QTest::newRow("wrong password") << "admin"
                                        << "Demo123" << Outcome::WrongPassword << 0;
        QTest::newRow("always true as SQL") << "' OR '1'='1"
                                            << "demo123" << Outcome::UnknownUser << 0;
        QTest::newRow("quote and comment") << "admin'--"
                                           << "demo123" << Outcome::UnknownUser << 0;
    }
    void loginCheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(Outcome, outcome);
        QFETCH(int, userId);
        const QString db = HostDb::kDemoDefaultDatabase;
        const QString users = QStringLiteral("Select UserId, LastDateOfAccess From usermaster Order By UserId");
        server->connection(db).execute(QStringLiteral("Update usermaster Set LastDateOfAccess = '20241201'"));
        QVERIFY(test->connectTo(db));
        RecordingConnection& recorder = test->record();
        session().BillDate = QDateTime(QDate(2025, 3, 4), QTime(0, 0));

        LoginResult result;
        try {
            result = verifyLogin(name, password);
        } catch (const ProgramError& e) {
            QFAIL(qPrintable(e.description()));
        }

        QCOMPARE(result.outcome, outcome);
        QCOMPARE(int(result.userId), userId);
        QCOMPARE(recorder.entries().front().params, QVariantList{name});
        QStringList expected{QStringLiteral("1|2024-12-01T00:00:00"), QStringLiteral("2|2024-12-01T00:00:00")};
        if (userId != 0)
            expected[userId - 1] = QStringLiteral("%1|2025-03-04T00:00:00").arg(userId);
        QCOMPARE(server->rows(db, users), expected);
    }

    // Another workstation's Save holds the Save's lock and does not let go:
    // a login goes through all the same, its stamp written, since the stamp
    // does not take that lock (taking it, the login would be refused once
    // the lock's wait ran out).
    void loginWhileAnotherWorkstationSaves()
    {
        const QString db = HostDb::kDemoDefaultDatabase;
        server->connection(db).execute(QStringLiteral("Update usermaster Set LastDateOfAccess = '20241201'"));
        std::unique_ptr<Connection> otherWorkstation = server->open(db);
        otherWorkstation->beginTransaction(SaveLock::Take);
        QVERIFY(test->connectTo(db));
        session().BillDate = QDateTime(QDate(2025, 3, 4), QTime(0, 0));

        LoginResult result;
        runHandler([&] { result = verifyLogin(QStringLiteral("admin"), QStringLiteral("demo123")); });

        otherWorkstation->rollback();
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(result.outcome, Outcome::Accepted);
        QCOMPARE(server->rows(db, QStringLiteral("Select LastDateOfAccess From usermaster Where UserId = 1")),
                 QStringList{QStringLiteral("2025-03-04T00:00:00")});
    }

    // The version gate and the track table at the window's load: a refused
    // database gets no table; an accepted one gets it at its first load and
    // not again.
    void windowLoad_data()
    {
        QTest::addColumn<int>("exeVersion");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1533") << 1533 << false;
        QTest::newRow("1534") << 1534 << true;
    }
    void windowLoad()
    {
        QFETCH(int, exeVersion);
        QFETCH(bool, accepted);
        server->createDatabase(kWindowDb, {QStringLiteral("INSERT INTO Options (BillDate, HomeBranchID, ExeVersion) "
                                                          "VALUES ('20241217', 1, %1)\nGO\n")
                                               .arg(exeVersion)});
        QVERIFY(test->connectTo(kWindowDb));
        RecordingConnection& recorder = test->record();

        for (int load = 1; load <= 2; ++load) {
            recorder.clear();
            test->forgetRun();
            auto* window = new frmExciseApplicable();
            runHandler([window] { window->showModeless(); });
            QCOMPARE(test->ended(), !accepted);
            QCOMPARE(trackTables(kWindowDb), accepted ? 1 : 0);
            if (!accepted) {
                QCOMPARE(test->shown().back().text, QStringLiteral("Please Take Excise update Exe From Quorvane"));
                QCOMPARE(recorder.statements(), QStringList{QStringLiteral("Select ExeVersion From Options")});
                delete window;
                return;
            }
            QVERIFY(window->isVisible());
            // The table is made by the first load only.
            QCOMPARE(recorder.statements().contains(Expected::kCreateTrackTable), load == 1);
            delete window;
        }
        QCOMPARE(server->rows(kWindowDb, QStringLiteral("Select name From sys.columns Where object_id = "
                                                        "OBJECT_ID('ExciseApplicableTrack') Order By column_id")),
                 (QStringList{"primarygroupid", "branchid", "userid", "date", "time"}));
    }

    // A login of the server's own whose password holds the characters that
    // separate a connection string's values, through the real login (the
    // server checks the password): the credential file's password reaches
    // the server as written, and a wrong one is refused.
    void passwordsWithSeparators_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("connects");
        // TEST-ONLY passwords of throwaway logins on the test server.
        QTest::newRow("semicolon") << "pw_semicolon"
                                   << "semi;colon"
                                   << "semi;colon" << true;
        QTest::newRow("closing brace") << "pw_brace"
                                       << "close}brace"
                                       << "close}brace" << true;
        QTest::newRow("equals sign") << "pw_equals"
                                     << "key=value"
                                     << "key=value" << true;
        QTest::newRow("all of them, and an opening brace") << "pw_all"
                                                           << "{a;b}=c;d="
                                                           << "{a;b}=c;d=" << true;
        QTest::newRow("brace at the end") << "pw_end"
                                          << "ends;with}"
                                          << "ends;with}" << true;
        QTest::newRow("wrong password") << "pw_wrong"
                                        << "semi;colon"
                                        << "semi;colon2" << false;
        QTest::newRow("cut at the semicolon") << "pw_cut"
                                              << "semi;colon"
                                              << "semi" << false;
    }
    void passwordsWithSeparators()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, given);
        QFETCH(bool, connects);
        server->createLogin(login, password, kLoginsDb);
        server->pointProgramAt(test->host(), login, given);

        QCOMPARE(test->connectTo(kLoginsDb), connects);
        if (connects) {
            QString who, firms;
            runHandler([&] {
                who = GetFieldValue(QStringLiteral("Select SUSER_NAME()")).toText();
                firms = GetFieldValue(QStringLiteral("Select count(*) From FirmMaster")).toText();
            });
            QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
            QCOMPARE(who, login);
            QCOMPARE(firms, QStringLiteral("0"));
        } else {
            QCOMPARE(test->shown().back().text, QStringLiteral("Server Connection Request Failed!!!"));
        }
    }
};

QTEST_MAIN(TestServerSession)
#include "test_server_session.moc"
