// How failures are told: what the drivers' diagnostic records say a failure
// was (the records as FreeTDS gives them, measured, and as Microsoft's
// drivers document them), the connection-failure box's Details, and the
// program's log: where it is, its entries, its bound, a folder it cannot
// write, and a whole session's entries without a secret in them. (The
// failures made for real on the T-SQL server: test_server_failures.)
#include "app/Main.h"
#include "core/EventLog.h"
#include "core/FailureCause.h"
#include "core/OdbcError.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/StartUpAnswers.h"
#include "support/TestSession.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(FailureCause)

namespace {

using Records = QVector<OdbcDiagnostic>;

// The log's text, its lines ended by \n (on Windows the file ends them as
// text files there do, \r\n).
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

// The demo user's password as usermaster keeps it (scrambled with the demo
// key 158): it must never reach the log either.
const QString kScrambledDemoPassword = QStringLiteral(":91/mlk");

} // namespace

class TestFailureReport : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup()
    {
        if (auto* w = mainWindow())
            delete w;
        test.reset();
    }

    // What each driver reports for each failure, the most telling record
    // taken whatever the order.
    void causes_data()
    {
        QTest::addColumn<Records>("records");
        QTest::addColumn<FailureCause>("cause");
        using C = FailureCause;
        const auto r = [](const char* state, qint32 native, const char* text) {
            return OdbcDiagnostic{QLatin1String(state), native, QLatin1String(text)};
        };
        const OdbcDiagnostic unableToConnect = r("08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source");
        const OdbcDiagnostic loginTimeout =
            r("HYT00", 0, "[Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired");
        const OdbcDiagnostic networkRelated =
            r("08001", 10061,
              "[Microsoft][ODBC Driver 18 for SQL Server]A network-related or instance-specific error "
              "has occurred while establishing a connection to SQL Server.");

        // FreeTDS 1.3 against the T-SQL engine, as measured.
        QTest::newRow("FreeTDS: wrong password")
            << Records{r("42000", 18456, "[FreeTDS][SQL Server]Login failed for user \"sa\""), unableToConnect}
            << C::LoginRefused;
        QTest::newRow("FreeTDS: missing database")
            << Records{r("08004", 911, "[FreeTDS][SQL Server]database \"nosuchdb\" does not exist"), unableToConnect}
            << C::DatabaseMissing;
        QTest::newRow("FreeTDS: nothing listening")
            << Records{r("08S01", 20009,
                         "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist"),
                       unableToConnect}
            << C::ServerUnreachable;
        QTest::newRow("FreeTDS: unknown host name")
            << Records{unableToConnect, r("01000", 20013, "[FreeTDS][SQL Server]Unknown host machine name.")}
            << C::UnknownServerName;
        QTest::newRow("FreeTDS: no answer to the login")
            << Records{r("HYT00", 0, "[FreeTDS][SQL Server]Timeout expired"), unableToConnect} << C::TimedOut;
        QTest::newRow("FreeTDS: a statement's time limit")
            << Records{r("HYT00", 0, "[FreeTDS][SQL Server]Timeout expired")} << C::TimedOut;
        QTest::newRow("FreeTDS: the connection cut")
            << Records{r("08S01", 20017, "[FreeTDS][SQL Server]Unexpected EOF from the server"),
                       r("HY000", 0, "[FreeTDS][SQL Server]Could not change transaction status")}
            << C::ConnectionLost;
        QTest::newRow("FreeTDS: after a time-out")
            << Records{r("08S01", 0, "[FreeTDS][SQL Server]Communication link failure")} << C::ConnectionLost;
        QTest::newRow("FreeTDS: write failed")
            << Records{r("08S01", 20006, "[FreeTDS][SQL Server]Write to the server failed")} << C::ConnectionLost;
        // unixODBC, for a driver it cannot load.
        QTest::newRow("unixODBC: no such driver")
            << Records{r("01000", 0, "[unixODBC][Driver Manager]Can't open lib 'NoSuchDriver' : file not found")}
            << C::DriverMissing;

        // Microsoft's drivers and driver manager, as documented.
        QTest::newRow("Microsoft: login failed") << Records{r(
            "28000", 18456, "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed for user 'sa'.")}
                                                 << C::LoginRefused;
        QTest::newRow("Microsoft: cannot open database")
            << Records{r("42000", 4060,
                         "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Cannot open database \"X\" requested "
                         "by the login. The login failed."),
                       r("28000", 18456,
                         "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed for user 'sa'.")}
            << C::DatabaseMissing;
        QTest::newRow("Microsoft: nothing listening")
            << Records{r("08001", 10061,
                         "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No connection could be made because "
                         "the target machine actively refused it."),
                       loginTimeout, networkRelated}
            << C::ServerUnreachable;
        QTest::newRow("Microsoft: no answer to the connection")
            << Records{r("08001", 10060,
                         "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: A connection attempt "
                         "failed because the connected party did not properly respond."),
                       loginTimeout}
            << C::ServerUnreachable;
        QTest::newRow("Microsoft: instance not found")
            << Records{r("08001", -1,
                         "[Microsoft][ODBC Driver 18 for SQL Server]SQL Server Network Interfaces: Error Locating "
                         "Server/Instance Specified [xFFFFFFFF]. "),
                       loginTimeout}
            << C::InstanceNotFound;
        QTest::newRow("Microsoft: unknown host name") << Records{
            r("08001", 11001, "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No such host is known."),
            loginTimeout} << C::UnknownServerName;
        QTest::newRow("Microsoft: driver not installed")
            << Records{r("IM002", 0,
                         "[Microsoft][ODBC Driver Manager] Data source name not found and no default driver "
                         "specified")}
            << C::DriverMissing;
        QTest::newRow("Microsoft: login time-out") << Records{loginTimeout} << C::TimedOut;
        QTest::newRow("Microsoft: query time-out")
            << Records{r("HYT00", 0, "[Microsoft][ODBC Driver 18 for SQL Server]Query timeout expired")} << C::TimedOut;
        QTest::newRow("Microsoft: connection time-out")
            << Records{r("HYT01", 0, "[Microsoft][ODBC Driver 18 for SQL Server]Connection timeout expired")}
            << C::TimedOut;
        QTest::newRow("Microsoft: certificate not trusted")
            << Records{r("08001", -2146893019,
                         "[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: The certificate chain was issued by "
                         "an authority that is not trusted."),
                       r("08001", -2146893019,
                         "[Microsoft][ODBC Driver 18 for SQL Server]Client unable to establish connection")}
            << C::EncryptionRefused;
        QTest::newRow("Microsoft: connection lost")
            << Records{r("08S01", 10054,
                         "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: An existing connection was forcibly "
                         "closed by the remote host."),
                       r("08S01", 10054, "[Microsoft][ODBC Driver 18 for SQL Server]Communication link failure")}
            << C::ConnectionLost;
        // The server's refusals mid-session, whoever the driver.
        QTest::newRow("deadlock victim") << Records{r(
            "40001", 1205,
            "[SQL Server]Transaction (Process ID 52) was deadlocked on lock resources "
            "with another process and has been chosen as the deadlock victim.")}
                                         << C::Deadlock;
        QTest::newRow("arithmetic overflow")
            << Records{r("22003", 8115,
                         "[SQL Server]Arithmetic overflow error converting expression to data type "
                         "smallint.")}
            << C::DataRejected;
        QTest::newRow("duplicate key") << Records{r("23000", 2627,
                                                    "[SQL Server]Violation of PRIMARY KEY constraint 'PK_X'.")}
                                       << C::DataRejected;
        QTest::newRow("missing table") << Records{r("42S02", 208, "[SQL Server]Invalid object name 'Groupmaster'.")}
                                       << C::ServerRefused;
        QTest::newRow("no record at all") << Records{} << C::ServerRefused;
    }
    void causes()
    {
        QFETCH(Records, records);
        QFETCH(FailureCause, cause);
        QCOMPARE(failureCauseOf(records, FailureCause::ServerRefused), cause);
        QCOMPARE(OdbcError(records, QStringLiteral("fallback")).cause(), cause);
    }

    // A connection that fails offers Details, never the default: what to
    // do, the names tried, the error; the box is shown without the
    // hourglass, which is gone afterwards; the log has the attempt. Never
    // the password.
    void connectionFailureDetails_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("detail");   // the box's second line
        QTest::addColumn<QString>("whatToDo"); // how Details begin
        QTest::newRow("missing database")
            << "NoSuchDb"
            << "sqlite"
            << ""
            << "What to do: The server has no database \"NoSuchDb\", or the login \"sa\" may not open it.";
        QTest::newRow("a setting the program does not take")
            << "Ostrivel"
            << "oracle"
            << "has the value \"oracle\"; expected sqlserver or sqlite."
            << "What to do: The setting database/backend in ";
    }
    void connectionFailureDetails()
    {
        QFETCH(QString, database);
        QFETCH(QString, backend);
        QFETCH(QString, detail);
        QFETCH(QString, whatToDo);
        test->host().createDatabase(QStringLiteral("Ostrivel"));
        test->host().writeSettings({{QStringLiteral("database/backend"), backend}});
        session().DatabaseName = database;
        MessageBox::queueAnswer(MessageBox::Answer::Details);

        runHandler([] { OpenConnection(); });

        QVERIFY(test->ended());
        // Shown again after its Details, unchanged.
        QCOMPARE(test->shown().size(), size_t(2));
        for (const MessageBox::Shown& box : test->shown()) {
            QCOMPARE(box.text, QStringLiteral("Server Connection Request Failed!!!"));
            QCOMPARE(box.title, QStringLiteral("Brenmoor"));
            QCOMPARE(box.icon, MessageBox::Icon::Information);
            QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
            QCOMPARE(box.defaultAnswer, MessageBox::Answer::Ok);
            QVERIFY(!box.waitCursor);
            QVERIFY2(detail.isEmpty() ? box.detail.isEmpty() : box.detail.endsWith(detail), qPrintable(box.detail));
            QVERIFY(!box.detailsTitle.isEmpty());
        }
        const QString details = test->shown().front().detailsShown;
        QVERIFY2(details.startsWith(whatToDo), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Server: \"%1\"\nDatabase: \"%2\"\nLogin: \"sa\"\nDriver: (the "
                                                 "embedded database)")
                                      .arg(test->host().serverDir(), database)),
                 qPrintable(details));
        QVERIFY(!QApplication::overrideCursor());
        const QString log = readAll(EventLog::filePath());
        QVERIFY2(log.contains(QStringLiteral("Connection failed.\n    Server: \"%1\"").arg(test->host().serverDir())),
                 qPrintable(log));
        for (const QString& text : {details, log})
            QVERIFY(!text.contains(TestSession::kDemoPassword));
    }

    // Where the log is, and what an entry looks like: the local time with
    // its offset, the process, the text with its further lines indented.
    void logFile()
    {
#ifdef Q_OS_WIN
        QCOMPARE(EventLog::filePath(), test->host().stateDir().replace(QLatin1Char('\\'), QLatin1Char('/'))
                                           + QStringLiteral("/excise-applicable/excise-applicable.log"));
#else
        QCOMPARE(EventLog::filePath(),
                 test->host().stateDir() + QStringLiteral("/excise-applicable/excise-applicable.log"));
        // A relative XDG_STATE_HOME is ignored, as the XDG rule says.
        const QByteArray home = qgetenv("HOME");
        qputenv("XDG_STATE_HOME", "relative/state");
        qputenv("HOME", test->host().stateDir().toLocal8Bit());
        QCOMPARE(EventLog::filePath(),
                 test->host().stateDir() + QStringLiteral("/.local/state/excise-applicable/excise-applicable.log"));
        qputenv("HOME", home);
        qputenv("XDG_STATE_HOME", test->host().stateDir().toLocal8Bit());
#endif
        EventLog::write(QStringLiteral("first line\nsecond line"));
        const QRegularExpression entry(QStringLiteral("^2025-01-10T10:15:30\\.250(Z|[+-]\\d\\d:\\d\\d) \\[(\\d+)\\] "
                                                      "first line\n    second line\n$"));
        const QRegularExpressionMatch match = entry.match(readAll(EventLog::filePath()));
        QVERIFY2(match.hasMatch(), qPrintable(readAll(EventLog::filePath())));
        QCOMPARE(match.captured(2).toLongLong(), QCoreApplication::applicationPid());
    }

    // The log never grows past its bound: the full file becomes the old one,
    // the one before is gone, and the newest entries are in the new file.
    void logBound()
    {
        const QString filler(1000, QLatin1Char('x'));
        const int entries = int(3 * EventLog::kMaxFileBytes / filler.size());
        for (int i = 0; i < entries; ++i)
            EventLog::write(QStringLiteral("entry %1 %2").arg(i).arg(filler));
        const QFileInfo current(EventLog::filePath());
        const QFileInfo old(EventLog::oldFilePath());
        QVERIFY(current.size() <= EventLog::kMaxFileBytes);
        QVERIFY(old.size() <= EventLog::kMaxFileBytes);
        QVERIFY(old.size() > EventLog::kMaxFileBytes - 2 * filler.size());
        QCOMPARE(QDir(EventLog::directory()).entryList(QDir::Files).size(), 2);
        const QString last = readAll(EventLog::filePath());
        QVERIFY(last.contains(QStringLiteral("entry %1 ").arg(entries - 1)));
        // The old file ends where the new one begins.
        const int firstInCurrent = QRegularExpression(QStringLiteral("entry (\\d+) ")).match(last).captured(1).toInt();
        QVERIFY(readAll(EventLog::oldFilePath()).contains(QStringLiteral("entry %1 ").arg(firstInCurrent - 1)));
        // One entry of any length stays within the bound.
        EventLog::write(QString(4 * EventLog::kMaxFileBytes, QLatin1Char('y')));
        QVERIFY(QFileInfo(EventLog::filePath()).size() <= EventLog::kMaxFileBytes);
    }

    // A log that cannot be written (its folder would have to be made inside
    // a file, which no user may do) stops nothing: the connection, its
    // failure box and the program's end go on as ever.
    void unwritableLog()
    {
        const QString file = test->host().stateDir() + QStringLiteral("/a-file");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
#ifdef Q_OS_WIN
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(file).toLocal8Bit());
#else
        qputenv("XDG_STATE_HOME", file.toLocal8Bit());
#endif
        EventLog::write(QStringLiteral("goes nowhere"));
        test->host().createDatabase(QStringLiteral("Ostrivel"));
        QVERIFY(test->connectTo(QStringLiteral("Ostrivel")));
        QVERIFY(!test->connectTo(QStringLiteral("NoSuchDb")));
        QCOMPARE(test->shown().back().text, QStringLiteral("Server Connection Request Failed!!!"));
        QVERIFY(!QFileInfo::exists(EventLog::filePath()));
        QCOMPARE(QFileInfo(file).size(), 0);
    }

    // A whole session on the demo databases: the firm chosen, the login, a
    // gold Save through the window, then a failure. The log has each step
    // in order, and none of the secrets the session handled: the database
    // password, the typed password, the scrambled one the host keeps.
    void wholeSessionLog()
    {
        test->host().createDemoDatabases();
        {
            StartUpAnswers answers;
            runHandler([] { Main(); });
        }
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        frmExciseApplicable* window = mainWindow();
        QVERIFY(window);
        window->findChild<QToolButton*>(QStringLiteral("cmdNew"))->click();
        auto* combo = window->findChild<QComboBox*>(QStringLiteral("cmbPrimaryGroup"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("GOLD")));
        window->findChild<QCheckBox*>(QStringLiteral("chkExciseApplicable"))->setChecked(true);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        window->findChild<QToolButton*>(QStringLiteral("cmdSave"))->click();
        QVERIFY2(!test->ended(), qPrintable(test->shown().back().text));
        // The next statement fails, as New lists the groups.
        test->record();
        test->hook().failAt(1);
        window->findChild<QToolButton*>(QStringLiteral("cmdNew"))->click();
        QVERIFY(test->ended());

        const QString log = readAll(EventLog::filePath());
        const QString server = test->host().serverDir();
        const QString firm = session().DatabaseName;
        const QStringList steps{
            QStringLiteral("Connected.\n    Server: \"%1\"\n    Database: \"Ostrivel\"\n    Login: \"sa\"").arg(server),
            QStringLiteral("Connected.\n    Server: \"%1\"\n    Database: \"%2\"").arg(server, firm),
            QStringLiteral("Login of the host user \"admin\" to the database \"%1\": accepted.").arg(firm),
            QStringLiteral("Save of the group \"GOLD\" in the database \"%1\" on the server \"%2\", host user 1: "
                           "begun.")
                .arg(firm, server),
            QStringLiteral("Save of the group \"GOLD\" in the database \"%1\" on the server \"%2\", host user 1: "
                           "applied.")
                .arg(firm, server),
            QStringLiteral("Error -2147467259: Injected failure at statement 1: "),
            QStringLiteral("Nothing was changed in the database: the program was only reading when this happened."),
        };
        qsizetype at = 0;
        for (const QString& step : steps) {
            const qsizetype found = log.indexOf(step, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("not found after %1: %2\n\n%3").arg(at).arg(step, log)));
            at = found + step.size();
        }
        for (const QString& secret : {TestSession::kDemoPassword, QStringLiteral("demo123"), kScrambledDemoPassword})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }
};

QTEST_MAIN(TestFailureReport)
#include "test_failure_report.moc"
