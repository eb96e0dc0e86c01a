// Start-up as a whole: Main's order and branches on embedded databases,
// with the real dialogs answered the way a user would.
#include "app/Main.h"
#include "core/EventLog.h"
#include "hostaccess/modBase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/StartUpAnswers.h"
#include "support/TestSession.h"
#include "ui/UnhandledError.h"

#include <QtTest>

namespace {

QString firms(int enabled)
{
    QString sql;
    const char* dbs[] = {"FirmOne", "FirmTwo", "FirmThree"};
    for (int i = 0; i < 3; ++i)
        sql +=
            QStringLiteral(
                "INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (%1, N'Firm %1', N'%2', %3)\nGO\n")
                .arg(i + 1)
                .arg(QLatin1String(dbs[i]))
                .arg(i < enabled ? 1 : 0);
    return sql;
}

// Options, the demo user (admin / demo123 scrambled with the demo key 158)
// and one primary group, so that the main window opens.
QString hostData(const QString& billDate, int branch)
{
    QString sql = QStringLiteral(
        "INSERT INTO usermaster (UserId, loginName, Password) VALUES (7, N'admin', N':91/mlk')\nGO\n"
        "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (1, N'ROOT', 0, 1)\nGO\n"
        "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (2, N'GOLD', 1, 1)\nGO\n");
    if (!billDate.isEmpty())
        sql += QStringLiteral("INSERT INTO Options (BillDate, HomeBranchID, ExeVersion) VALUES ('%1', %2, 1534)\nGO\n")
                   .arg(billDate)
                   .arg(branch);
    return sql;
}

QString logText()
{
    QFile f(EventLog::filePath());
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestMain : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    std::unique_ptr<StartUpAnswers> answers;

private slots:
    void init()
    {
        test = std::make_unique<TestSession>();
        answers = std::make_unique<StartUpAnswers>();
    }
    void cleanup()
    {
        answers.reset();
        if (auto* w = mainWindow())
            delete w;
        test.reset();
    }

    // With 0 or 1 enabled firms no firm dialog shows and the program stays
    // on the default database, whatever the single firm names.
    void firmCount_data()
    {
        QTest::addColumn<int>("enabled");
        QTest::addColumn<bool>("firmDialog");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QDateTime>("billDate");
        QTest::addColumn<int>("branch");
        QTest::newRow("no enabled firm") << 0 << false << "Ostrivel" << QDateTime(QDate(2024, 12, 1), QTime(0, 0)) << 1;
        QTest::newRow("one enabled firm")
            << 1 << false << "Ostrivel" << QDateTime(QDate(2024, 12, 1), QTime(0, 0)) << 1;
        QTest::newRow("two enabled firms")
            << 2 << true << "FirmOne" << QDateTime(QDate(2024, 12, 17), QTime(0, 0)) << 5;
    }
    void firmCount()
    {
        QFETCH(int, enabled);
        QFETCH(bool, firmDialog);
        QFETCH(QString, database);
        QFETCH(QDateTime, billDate);
        QFETCH(int, branch);
        test->host().createDatabase(QStringLiteral("Ostrivel"),
                                    {firms(enabled), hostData(QStringLiteral("20241201"), 1)});
        test->host().createDatabase(QStringLiteral("FirmOne"), {hostData(QStringLiteral("20241217"), 5)});

        runHandler([] { Main(); });
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(!answers->seen.filter(QRegularExpression(QStringLiteral("^firm:"))).isEmpty(), firmDialog);
        QCOMPARE(session().DatabaseName, database);
        // The options come from the database in use after the firm choice.
        QCOMPARE(session().BillDate, billDate);
        QCOMPARE(int(session().HomeBranchID), branch);
        QCOMPARE(int(session().UserId), 7);
        // The login caption names the connection in use.
        QCOMPARE(answers->seen.last(), QStringLiteral("login:") + test->host().serverDir() + QLatin1Char('-') + database
                                           + QStringLiteral(" : Version 1.0.1"));
        QVERIFY(mainWindow() && mainWindow()->isVisible());
    }

    void secondFirmChosen()
    {
        test->host().createDatabase(QStringLiteral("Ostrivel"), {firms(2), hostData(QStringLiteral("20241201"), 1)});
        test->host().createDatabase(QStringLiteral("FirmOne"), {hostData(QStringLiteral("20241217"), 5)});
        test->host().createDatabase(QStringLiteral("FirmTwo"), {hostData(QStringLiteral("20250110"), 6)});
        answers->firmToPick = QStringLiteral("Firm 2");
        runHandler([] { Main(); });
        QVERIFY(!test->ended());
        QCOMPARE(session().DatabaseName, QStringLiteral("FirmTwo"));
        QCOMPARE(session().BillDate, QDateTime(QDate(2025, 1, 10), QTime(0, 0)));
        QCOMPARE(int(session().HomeBranchID), 6);
    }

    void optionsWithoutRows()
    {
        test->host().createDatabase(QStringLiteral("Ostrivel"), {firms(1), hostData(QString(), 0)});
        runHandler([] { Main(); });
        // The main window then refuses the database (no ExeVersion), but
        // start-up itself went on with the zero values.
        QCOMPARE(session().BillDate, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QCOMPARE(int(session().HomeBranchID), 0);
        QCOMPARE(int(session().UserId), 7);
    }

    void homeBranchOutOfRangeIsAnError()
    {
        test->host().createDatabase(QStringLiteral("Ostrivel"),
                                    {firms(1), hostData(QStringLiteral("20241201"), 40000)});
        runHandler([] { Main(); });
        QVERIFY(test->ended());
        QCOMPARE(test->shown().back().text, QStringLiteral("Run-time error '6':\n\nOverflow"));
        QVERIFY(!answers->seen.join(QString()).contains(QLatin1String("login")));
    }

    // The times of the step from the login to the main window reach the log
    // only when a developer asks for them, once the window has been painted.
    void stepTimesOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("logged");
        QTest::newRow("not set") << QByteArray() << false;
        QTest::newRow("set to 0") << QByteArray("0") << false;
        QTest::newRow("set to 1") << QByteArray("1") << true;
    }
    void stepTimesOnlyWhenAsked()
    {
        QFETCH(QByteArray, variable);
        QFETCH(bool, logged);
        if (variable.isNull())
            qunsetenv("EXCISE_STEP_TIMES");
        else
            qputenv("EXCISE_STEP_TIMES", variable);
        test->host().createDatabase(QStringLiteral("Ostrivel"), {firms(1), hostData(QStringLiteral("20241201"), 1)});
        runHandler([] { Main(); });
        qunsetenv("EXCISE_STEP_TIMES");
        QVERIFY(mainWindow());
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        const QRegularExpression entry(QStringLiteral("Step from the login to the main window: built in \\d+ ms, "
                                                      "loaded and shown at \\d+ ms, first painted at \\d+ ms\\."));
        if (logged) {
            QTRY_VERIFY(entry.match(logText()).hasMatch());
        } else {
            QTest::qWait(300);
            QVERIFY(!logText().contains(QLatin1String("Step from")));
        }
    }

    void connectionFailureEndsBeforeAnything()
    {
        // No Ostrivel database on the server.
        runHandler([] { Main(); });
        QVERIFY(test->ended());
        QCOMPARE(test->shown().back().text, QStringLiteral("Server Connection Request Failed!!!"));
        QCOMPARE(test->shown().back().title, QStringLiteral("Brenmoor"));
        QVERIFY(answers->seen.isEmpty());
    }
};

QTEST_MAIN(TestMain)
#include "test_main.moc"
