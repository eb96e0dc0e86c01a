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
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "support/LoopbackPort.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <unistd.h>

namespace {

// The runs on the two drivers share the server: names of each run's own.
const QString kDb = TsqlServer::database(QStringLiteral("ServerFailures"));
const QString kSaveDb = TsqlServer::database(QStringLiteral("ServerFailuresSave"));
const QString kLogin =
    TsqlServer::throughDouble() ? QStringLiteral("failures_login_double") : QStringLiteral("failures_login");
// TEST-ONLY password of a throwaway login on the test server; what the
// password must never show up as in a box or the log.
const QString kPassword = QStringLiteral("TEST-ONLY-pw;7}Qx");

enum class Case { WrongPassword, NothingListening, UnknownHost, MissingDriver, MissingDatabase, NoAnswer };

// The log's text, its lines ended by \n (on Windows the file ends them as
// text files there do, \r\n).
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TestServerFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;

    // The program's settings and credentials for the server at `host` and
    // `port`, as the run's driver takes them.
    void pointAt(const QString& host, int port, const QString& password, const QString& driver,
                 const QString& extraOptions = {})
    {
        const bool microsoft = TsqlServer::throughDouble();
        QStringList options;
        if (!microsoft)
            options << QStringLiteral("Port=%1;TDS_Version=7.4").arg(port);
        if (!extraOptions.isEmpty())
            options << extraOptions;
        // Encrypted as by default, the certificate checked where the
        // driver can be given the test server's authority (FreeTDS; a
        // driver that is not installed is no FreeTDS either).
        const bool freeTds = !microsoft && driver == server->odbcDriver();
        test->host().writeSettings(
            {{QStringLiteral("database/backend"), QStringLiteral("sqlserver")},
             {QStringLiteral("database/login"), kLogin},
             {QStringLiteral("database/odbc_driver"), driver},
             {QStringLiteral("database/odbc_options"), options.join(QLatin1Char(';'))},
             freeTds ? std::pair{QStringLiteral("database/ca_file"), server->caFile()}
                     : std::pair{QStringLiteral("database/trust_server_certificate"), QStringLiteral("yes")}});
        test->host().writeCredentials(microsoft ? QStringLiteral("%1,%2").arg(host).arg(port) : host, password);
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TsqlServer>();
        server->createDatabase(kDb);
        server->createLogin(kLogin, kPassword, kDb);
        server->createDatabase(kSaveDb, HostDb::demoScripts(HostDb::kDemoFirm2Database));
    }
    void cleanupTestCase()
    {
        server->dropDatabase(kDb);
        server->dropDatabase(kSaveDb);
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
        // FreeTDS's own login time limit; through the double the program's
        // login time-out setting bounds it.
        if (!TsqlServer::throughDouble())
            QTest::newRow("a server that never answers")
                << Case::NoAnswer << "What to do: The server \"127.0.0.1\" did not answer within the time limit"
                << "SQLSTATE HYT00, native error 0: [FreeTDS][SQL Server]Timeout expired"
                << "";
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
        LoopbackPort silent;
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
            // Connections are taken into the queue and never answered.
            silent = listenOnLoopback(4);
            pointAt(QStringLiteral("127.0.0.1"), silent.port, kPassword, driver, QStringLiteral("Timeout=2"));
            break;
        }
        session().DatabaseName = database;
        MessageBox::queueAnswer(MessageBox::Answer::Details);
        QElapsedTimer clock;
        clock.start();

        runHandler([] { OpenConnection(); });

        if (silent.socket >= 0)
            ::close(silent.socket);
        // The time limit and a generous margin.
        QVERIFY(clock.elapsed() < 60000);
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
        const auto endTheSession = [this, spid] { server->executeOnServer(QStringLiteral("KILL ") + spid); };
        if (saveStatement) {
            test->record();
            test->hook().before = [&](int at, const QString&) {
                if (at == saveStatement)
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
