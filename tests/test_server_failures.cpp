// Connections that fail for real, through the program's own path to the
// T-SQL engine (FreeTDS, or the double of Microsoft's driver): a wrong
// password, nothing listening, a host name the network does not know, a
// driver that is not installed, a missing database, a server that accepts
// and never answers. Each shows "Server Connection Request Failed!!!" as
// ever, and its Details say what to do for that cause, the names tried and
// the driver's records as that driver gives them; the log has the same.
// Never the password. (The causes of the records that cannot be made here,
// a named instance that is not found and Microsoft's own encryption
// refusals among them, are told apart by table in test_failure_report.)
#include "core/EventLog.h"
#include "core/ForwardingConnection.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/FaultRelay.h"
#include "support/LoopbackPort.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QToolButton>
#include <QtTest>

#include <unistd.h>

#include <utility>

namespace {

// The runs on the two drivers share the server: names of each run's own.
const QString kDb = TsqlServer::database(QStringLiteral("ServerFailures"));
const QString kSaveDb = TsqlServer::database(QStringLiteral("ServerFailuresSave"));
const QString kWindowDb = TsqlServer::database(QStringLiteral("ServerFailuresWindow"));
const QString kLogin =
    TsqlServer::throughDouble() ? QStringLiteral("failures_login_double") : QStringLiteral("failures_login");
// TEST-ONLY password of a throwaway login on the test server; what the
// password must never show up as in a box or the log.
const QString kPassword = QStringLiteral("TEST-ONLY-pw;7}Qx");

// The time limits the tests set, and the margin within which a wait
// limited so must end (only that is checked: a test never times a speed).
constexpr int kLoginSeconds = 2;
constexpr int kStatementSeconds = 4;
constexpr int kMarginSeconds = 20;

enum class Case { WrongPassword, NothingListening, UnknownHost, MissingDriver, MissingDatabase, NoAnswer };

// The log's text, its lines ended by \n (on Windows the file ends them as
// text files there do, \r\n).
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// The session's connection, the network between it and the server made to
// stall for good right before its commit.
class StallAtCommit : public ForwardingConnection {
public:
    StallAtCommit(std::unique_ptr<Connection> inner, FaultRelay& relay, FaultRelay::Plan stall)
        : ForwardingConnection(std::move(inner)), m_relay(relay), m_stall(std::move(stall))
    {}
    void commit() override
    {
        m_relay.replan(m_stall);
        ForwardingConnection::commit();
    }

private:
    FaultRelay& m_relay;
    FaultRelay::Plan m_stall;
};

Q_DECLARE_METATYPE(Case)

class TestServerFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;

    // The program's settings and credentials for the server at `host` and
    // `port`, as the run's driver takes them (encrypted, as the tests'
    // settings always are), with `driver` and `extraSettings`.
    void pointAt(const QString& host, int port, const QString& password, const QString& driver,
                 const QMap<QString, QString>& extraSettings = {})
    {
        QMap<QString, QString> settings = server->programSettings(kLogin, port);
        settings.insert(QStringLiteral("database/odbc_driver"), driver);
        // Only FreeTDS takes an authority's file; a driver that is not
        // installed is no FreeTDS either, and is given trust instead.
        if (driver != server->odbcDriver()) {
            settings.remove(QStringLiteral("database/ca_file"));
            settings.insert(QStringLiteral("database/trust_server_certificate"), QStringLiteral("yes"));
        }
        settings.insert(extraSettings);
        test->host().writeSettings(settings);
        test->host().writeCredentials(TsqlServer::throughDouble() ? QStringLiteral("%1,%2").arg(host).arg(port) : host,
                                      password);
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TsqlServer>();
        server->createDatabase(kDb);
        server->createLogin(kLogin, kPassword, kDb);
        server->createDatabase(kSaveDb, HostDb::demoScripts(HostDb::kDemoFirm2Database));
        server->createDatabase(kWindowDb, HostDb::demoScripts(HostDb::kDemoFirm2Database));
    }
    void cleanupTestCase()
    {
        server->dropDatabase(kDb);
        server->dropDatabase(kSaveDb);
        server->dropDatabase(kWindowDb);
        server.reset();
    }
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    void connectionFails_data()
    {
        QTest::addColumn<Case>("failure");
        QTest::addColumn<QString>("whatToDo");  // how Details begin
        QTest::addColumn<QString>("freeTds");   // a record as FreeTDS gives it
        QTest::addColumn<QString>("microsoft"); // as the double of Microsoft's driver gives it
        QTest::newRow("wrong password")
            << Case::WrongPassword
            << QStringLiteral("What to do: The server refused the login \"%1\" with the password from").arg(kLogin)
            << "SQLSTATE 42000, native error 18456: [FreeTDS][SQL Server]Login failed for user"
            << QStringLiteral("SQLSTATE 28000, native error 18456: [Microsoft][ODBC Driver 18 for SQL Server][SQL "
                              "Server]Login failed for user '%1'.")
                   .arg(kLogin);
        QTest::newRow("nothing listening")
            << Case::NothingListening << "What to do: No SQL Server answered at \"127.0.0.1"
            << "SQLSTATE 08S01, native error 20009: [FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
               "unavailable or does not exist"
            << "SQLSTATE 08001, native error 10061: [Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No "
               "connection could be made because the target machine actively refused it.";
        // A name no resolver can know, refused before any name server is
        // asked (an empty label), so that the test asks the network nothing.
        QTest::newRow("unknown host name")
            << Case::UnknownHost << "What to do: The network knows no computer named \"no-such-server..invalid\""
            << "SQLSTATE 01000, native error 20013: [FreeTDS][SQL Server]Unknown host machine name."
            << "SQLSTATE 08001, native error 11001: [Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No such "
               "host is known.";
        QTest::newRow("driver not installed")
            << Case::MissingDriver
            << "What to do: The ODBC driver \"No Such ODBC Driver 99\" is not installed on this workstation"
            << "SQLSTATE 01000, native error 0: [unixODBC][Driver Manager]Can't open lib 'No Such ODBC Driver 99'"
            << "SQLSTATE 01000, native error 0: [unixODBC][Driver Manager]Can't open lib 'No Such ODBC Driver 99'";
        QTest::newRow("missing database")
            << Case::MissingDatabase
            << QStringLiteral("What to do: The server has no database \"NoSuchFirmDb\", or the login \"%1\" may not "
                              "open it.")
                   .arg(kLogin)
            << "SQLSTATE 08004, native error 911: [FreeTDS][SQL Server]database \"nosuchfirmdb\" does not exist"
            << "SQLSTATE 42000, native error 4060: [Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Cannot open "
               "database \"NoSuchFirmDb\" requested by the login. The login failed.";
        // The login time limit of the settings, on either driver.
        QTest::newRow("a server that never answers")
            << Case::NoAnswer << "What to do: The server \"127.0.0.1"
            << "SQLSTATE HYT00, native error 0: [FreeTDS][SQL Server]Timeout expired"
            << "SQLSTATE HYT00, native error 0: [Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired";
    }
    void connectionFails()
    {
        QFETCH(Case, failure);
        QFETCH(QString, whatToDo);
        QFETCH(QString, freeTds);
        QFETCH(QString, microsoft);
        const QString record = TsqlServer::throughDouble() ? microsoft : freeTds;
        const QString driver =
            failure == Case::MissingDriver ? QStringLiteral("No Such ODBC Driver 99") : server->odbcDriver();
        QString database = kDb;
        std::unique_ptr<FaultRelay> silent;
        switch (failure) {
        case Case::WrongPassword:
            pointAt(QStringLiteral("127.0.0.1"), server->port(), QStringLiteral("wrong-TEST-password"), driver);
            break;
        case Case::NothingListening: {
            // A port that was free a moment ago and listens no more.
            const LoopbackPort closed = listenOnLoopback(1);
            ::close(closed.socket);
            pointAt(QStringLiteral("127.0.0.1"), closed.port, kPassword, driver);
            break;
        }
        case Case::UnknownHost:
            pointAt(QStringLiteral("no-such-server..invalid"), server->port(), kPassword, driver);
            break;
        case Case::MissingDriver:
            pointAt(QStringLiteral("127.0.0.1"), server->port(), kPassword, driver);
            break;
        case Case::MissingDatabase:
            database = QStringLiteral("NoSuchFirmDb");
            pointAt(QStringLiteral("127.0.0.1"), server->port(), kPassword, driver);
            break;
        case Case::NoAnswer:
            // Connections are accepted and never answered.
            silent = std::make_unique<FaultRelay>(0);
            pointAt(QStringLiteral("127.0.0.1"), silent->port(), kPassword, driver,
                    {{QStringLiteral("database/login_timeout"), QString::number(kLoginSeconds)}});
            break;
        }
        session().DatabaseName = database;
        MessageBox::queueAnswer(MessageBox::Answer::Details);
        QElapsedTimer clock;
        clock.start();

        runHandler([] { OpenConnection(); });

        // Within the login's time limit and a margin.
        QVERIFY2(clock.elapsed() < (kLoginSeconds + kMarginSeconds) * 1000,
                 qPrintable(QString::number(clock.elapsed())));
        silent.reset();
        QVERIFY(test->ended());
        QCOMPARE(test->shown().size(), size_t(2));
        const MessageBox::Shown& box = test->shown().front();
        QCOMPARE(box.text, QStringLiteral("Server Connection Request Failed!!!"));
        QCOMPARE(box.title, QStringLiteral("Brenmoor"));
        QCOMPARE(box.icon, MessageBox::Icon::Information);
        // The driver's refusal adds no second line; Details tell.
        QCOMPARE(box.detail, QString());
        const QString details = box.detailsShown;
        QVERIFY2(details.startsWith(whatToDo), qPrintable(details));
        QVERIFY2(details.contains(
                     QStringLiteral("\nDatabase: \"%1\"\nLogin: \"%2\"\nDriver: %3\n").arg(database, kLogin, driver)),
                 qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("\n\nThe driver's report:\nSQLSTATE ")), qPrintable(details));
        QVERIFY2(details.section(QStringLiteral("The driver's report:\n"), 1).contains(record), qPrintable(details));

        const QString log = readAll(EventLog::filePath());
        QVERIFY2(log.contains(QStringLiteral("Connection failed.")), qPrintable(log));
        QVERIFY2(log.contains(record), qPrintable(log));
        for (const QString& text : {details, log}) {
            QVERIFY(!text.contains(kPassword));
            QVERIFY(!text.contains(QLatin1String("wrong-TEST-password")));
        }
    }

    // The server ends the session mid-way (as a restart, or a cut that the
    // server notices first, does); FreeTDS says no more than "Unknown
    // error". The box says it was the connection, and what was changed: by
    // a read nothing, by a Save nothing of it (the database as before).
    void sessionEndedByTheServer_data()
    {
        QTest::addColumn<int>("saveStatement"); // the Save's statement before which it ends; 0: a read
        QTest::addColumn<QString>("changed");
        QTest::newRow("a read") << 0
                                << "Nothing was changed in the database: the program was only reading when this "
                                   "happened.";
        QTest::newRow("a Save") << 5
                                << "The Save was not applied: nothing of it was written, the database is as it was "
                                   "before Save.";
    }
    void sessionEndedByTheServer()
    {
        QFETCH(int, saveStatement);
        QFETCH(QString, changed);
        server->pointProgramAt(test->host());
        QVERIFY(test->connectTo(kSaveDb));
        const QString spid = GetFieldValue(QStringLiteral("Select @@spid")).toText();
        const QStringList before = server->dump(kSaveDb);
        const auto endTheSession = [this, spid] { server->killSession(spid); };
        if (saveStatement) {
            test->record();
            // Once: the statements' count may pass that number again later
            // (on a connection made afresh), when the session is long gone.
            bool ended = false;
            test->hook().before = [&](int at, const QString&) {
                if (at == saveStatement && !std::exchange(ended, true))
                    endTheSession();
            };
            test->save(QStringLiteral("GOLD"));
        } else {
            endTheSession();
            runHandler([] { GetFieldValue(QStringLiteral("Select count(*) From FirmMaster")); });
        }
        QVERIFY(test->ended());
        const MessageBox::Shown& box = test->shown().back();
        QVERIFY2(box.text.startsWith(QLatin1String("Run-time error '-2147467259':\n\n")), qPrintable(box.text));
        QCOMPARE(box.detail, QStringLiteral("The network: the connection to the server was lost (the network or the "
                                            "server broke it off).\n\n")
                                 + changed);
        QCOMPARE(server->dump(kSaveDb), before);
        const QString log = readAll(EventLog::filePath());
        QVERIFY2(log.contains(QStringLiteral("Error -2147467259: ")) && log.contains(changed), qPrintable(log));
    }

    // Another session holds a row lock that the Save's first write needs,
    // and does not let go: the statement ends within its time limit (and a
    // margin), the box says it was a time limit and that nothing of the Save
    // was written, and nothing is.
    void blockedStatementEndsWithinItsLimit()
    {
        QMap<QString, QString> settings = server->programSettings();
        settings.insert(QStringLiteral("database/statement_timeout"), QString::number(kStatementSeconds));
        test->host().writeSettings(settings);
        test->host().writeCredentials(server->serverName(), server->password());
        QVERIFY(test->connectTo(kSaveDb));
        const QStringList before = server->dump(kSaveDb);
        std::unique_ptr<Connection> otherWorkstation = server->open(kSaveDb);
        otherWorkstation->beginTransaction(SaveLock::None);
        otherWorkstation->execute(QStringLiteral("Update Options set Exciseapplicable=0"));
        QElapsedTimer clock;
        clock.start();

        test->save(QStringLiteral("GOLD"));

        const qint64 elapsed = clock.elapsed();
        otherWorkstation->rollback();
        otherWorkstation.reset();
        QVERIFY2(elapsed < (kStatementSeconds + kMarginSeconds) * 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(test->ended());
        const MessageBox::Shown& box = test->shown().back();
        QVERIFY2(box.text.startsWith(QLatin1String("Run-time error '-2147467259':\n\n")), qPrintable(box.text));
        QCOMPARE(box.detail, QStringLiteral("The network or the server: no answer came within the time limit (a slow "
                                            "or interrupted network, a server under heavy load, or another "
                                            "workstation holding the rows this step needs).\n\nThe Save was not "
                                            "applied: nothing of it was written, the database is as it was before "
                                            "Save."));
        QCOMPARE(server->dump(kSaveDb), before);
    }

    // The network stalls for good in the middle of a Save, at one of its
    // statements or at its commit: the program does not wait without end,
    // it reports the failure within the time limits (each request that
    // meets the stall waits for its limit, then the connection is given
    // up) and a margin. What the report says of a stalled commit's outcome
    // is the commit's own test.
    void stalledSaveEndsWithinTheLimits_data()
    {
        QTest::addColumn<int>("stallAt"); // the Save's statement; 0: its commit
        QTest::newRow("at the first write") << 2;
        QTest::newRow("at a later statement") << 20;
        QTest::newRow("at the commit") << 0;
    }
    void stalledSaveEndsWithinTheLimits()
    {
        QFETCH(int, stallAt);
        FaultRelay relay(server->port());
        QMap<QString, QString> settings = server->programSettings(QString(), relay.port());
        settings.insert(QStringLiteral("database/statement_timeout"), QString::number(kStatementSeconds));
        test->host().writeSettings(settings);
        test->host().writeCredentials(server->serverName(relay.port()), server->password());
        QVERIFY(test->connectTo(kSaveDb));
        const QStringList before = server->dump(kSaveDb);
        FaultRelay::Plan stall;
        stall.fault = FaultRelay::Fault::Stall;
        stall.direction = FaultRelay::Direction::ToServer;
        stall.packet = 1;
        if (stallAt > 0) {
            test->record();
            test->hook().before = [&](int at, const QString&) {
                if (at == stallAt)
                    relay.replan(stall);
            };
        } else {
            session().SharedConnection =
                std::make_unique<StallAtCommit>(std::move(session().SharedConnection), relay, stall);
        }
        QElapsedTimer clock;
        clock.start();

        test->save(QStringLiteral("GOLD"));

        const qint64 elapsed = clock.elapsed();
        QVERIFY(relay.counts().faulted);
        // The stalled request and those after it that still go out (the
        // roll-back, the switch back to automatic commits, the lock's
        // release): four limits at most.
        QVERIFY2(elapsed < (4 * kStatementSeconds + kMarginSeconds) * 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(test->ended());
        QVERIFY2(test->shown().back().text.startsWith(QLatin1String("Run-time error '-2147467259':\n\n")),
                 qPrintable(test->shown().back().text));
        if (stallAt > 0)
            QCOMPARE(server->dump(kSaveDb), before);
    }

    // The server ends the session in the middle of a Save made from the
    // window: the user is told that the connection was lost and that
    // nothing was changed, the window keeps GOLD and the ticked box, and
    // Save again, over a connection made afresh, applies it.
    void lostConnectionGoesBackToTheWindow()
    {
        server->pointProgramAt(test->host());
        QVERIFY(test->connectTo(kWindowDb));
        const QString spid = GetFieldValue(QStringLiteral("Select @@spid")).toText();
        test->record();
        frmExciseApplicable window;
        runHandler([&] { window.showModeless(); });
        QVERIFY(!test->ended());
        // As the window's load left it (with the track table).
        const QStringList before = server->dump(kWindowDb);
        auto* combo = window.findChild<QComboBox*>(QStringLiteral("cmbPrimaryGroup"));
        auto* check = window.findChild<QCheckBox*>(QStringLiteral("chkExciseApplicable"));
        auto* save = window.findChild<QToolButton*>(QStringLiteral("cmdSave"));
        QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("cmdNew")), Qt::LeftButton);
        combo->setCurrentIndex(combo->findText(QStringLiteral("GOLD")));
        check->setChecked(true);
        // The session ends before the Save's fifth statement.
        test->hook().restartCount();
        // Once: the Save made again later, over a connection made afresh,
        // counts its statements from the start too.
        bool ended = false;
        test->hook().before = [&](int at, const QString&) {
            if (at == 5 && !std::exchange(ended, true))
                server->killSession(spid);
        };
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);

        QTest::mouseClick(save, Qt::LeftButton);

        QVERIFY(!test->ended());
        QCOMPARE(test->shown().size(), size_t(3));
        const MessageBox::Shown& box = test->shown().back();
        QCOMPARE(box.icon, MessageBox::Icon::Warning);
        QCOMPARE(box.detail, QStringLiteral("The network: the connection to the server was lost (the network or the "
                                            "server broke it off).\n\nThe Save was not applied: nothing of it was "
                                            "written, the database is as it was before Save.\n\nThe window stays as "
                                            "it was: press Save to try again (a lost connection is made afresh "
                                            "first)."));
        QCOMPARE(combo->currentText(), QStringLiteral("GOLD"));
        QVERIFY(check->isChecked() && save->isEnabled());
        QCOMPARE(server->dump(kWindowDb), before);

        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        QTest::mouseClick(save, Qt::LeftButton);

        QVERIFY2(!test->ended(), qPrintable(test->shown().back().text));
        QCOMPARE(test->shown().size(), size_t(5));
        QVERIFY(!save->isEnabled());
        QCOMPARE(server->rows(kWindowDb, QStringLiteral("Select PrimaryGroupID From ExciseApplicableTrack")),
                 QStringList{QStringLiteral("2")});
    }

    // A connection made: the log names the server, database, login and
    // driver, and holds no password.
    void connectionMade()
    {
        pointAt(QStringLiteral("127.0.0.1"), server->port(), kPassword, server->odbcDriver());
        QVERIFY(test->connectTo(kDb));
        const QString log = readAll(EventLog::filePath());
        QVERIFY2(log.contains(QStringLiteral("Connected.\n    Server: \"%1\"\n    Database: \"%2\"\n    Login: "
                                             "\"%3\"\n    Driver: %4\n")
                                  .arg(TsqlServer::throughDouble() ? QStringLiteral("127.0.0.1,%1").arg(server->port())
                                                                   : QStringLiteral("127.0.0.1"),
                                       kDb, kLogin, server->odbcDriver())),
                 qPrintable(log));
        QVERIFY(!log.contains(kPassword));
    }
};

QTEST_MAIN(TestServerFailures)
#include "test_server_failures.moc"
