// The ODBC backend: the connection string it builds, and a real connection
// through unixODBC to the SQLite ODBC driver, which shows that the path
// works with a password that holds ';', '=' and '}'.
#include "ConnectionFactory.h"
#include "FieldValue.h"
#include "HostFixture.h"
#include "ProgramError.h"

#include <QtTest>

class TestOdbc : public QObject {
    Q_OBJECT

private slots:
    void quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "sa" << "{sa}";
        QTest::newRow("semicolon and equals") << "a;b=c" << "{a;b=c}";
        QTest::newRow("closing brace doubled") << "a;b}c" << "{a;b}}c}";
        QTest::newRow("opening brace kept") << "{x" << "{{x}";
        QTest::newRow("empty") << "" << "{}";
    }
    void quoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(odbcQuote(value), quoted);
    }

    void sqlServerConnectionString()
    {
        ConnectionParams p;
        p.odbcDriver = QStringLiteral("FreeTDS");
        p.server = QStringLiteral("shop\\SQL2019");
        p.database = QStringLiteral("Ostrivel");
        p.login = QStringLiteral("sa");
        p.password = QStringLiteral("p;w}d=x");
        QCOMPARE(odbcConnectionString(p),
                 QStringLiteral("DRIVER={FreeTDS};SERVER={shop\\SQL2019};DATABASE={Ostrivel};UID={sa};"
                                "PWD={p;w}}d=x};"));
        p.odbcOptions = QStringLiteral("TrustServerCertificate=yes");
        QVERIFY(odbcConnectionString(p).endsWith(QLatin1String("PWD={p;w}}d=x};TrustServerCertificate=yes;")));
    }

    void realOdbcConnection()
    {
        HostFixture fixture;
        fixture.createDatabase(
            QStringLiteral("Ostrivel"),
            {QStringLiteral("INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (1, N'A', N'A', 1)\nGO\n"
                            "INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (2, N'B', N'B', 1)\nGO\n")});
        ConnectionParams p;
        p.backend = Backend::SqlServer;
        p.odbcDriver = QStringLiteral("SQLite3");
        p.server = fixture.serverDir();
        p.database = QStringLiteral("Ostrivel");
        p.login = QStringLiteral("sa");
        p.password = QStringLiteral("x;PWD=y}z");
        std::unique_ptr<Connection> c;
        try {
            c = openConnection(p);
        } catch (const ProgramError& e) {
            QFAIL(qPrintable(QStringLiteral("ODBC open failed: %1").arg(e.description())));
        }
        const ResultSet rs = c->query(QStringLiteral("Select count(*) From FirmMaster Where Enabled = 1"));
        QCOMPARE(FieldValue::fromDatabase(rs.rows.at(0).at(0)).toText(), QStringLiteral("2"));
        const ResultSet byParam
            = c->query(QStringLiteral("Select FirmId From FirmMaster Where FirmId = ?"), {2});
        QCOMPARE(FieldValue::fromDatabase(byParam.rows.at(0).at(0)).toInt16(), qint16(2));
        c->execute(QStringLiteral("Update FirmMaster set Enabled = 0 Where FirmId = 2"));
        QCOMPARE(fixture.scalar(QStringLiteral("Ostrivel"), QStringLiteral("Select Enabled From FirmMaster Where FirmId = 2"))
                     .toInt(),
                 0);
    }

    // The SQL Server path on Linux: the FreeTDS driver is registered and is
    // the one that answers; with no server listening the open fails as a
    // connection failure, not as an unknown driver.
    void freeTdsDriverAnswers()
    {
        ConnectionParams p;
        p.backend = Backend::SqlServer;
        p.odbcDriver = QStringLiteral("FreeTDS");
        p.server = QStringLiteral("127.0.0.1,1");
        p.database = QStringLiteral("Ostrivel");
        p.login = QStringLiteral("sa");
        p.password = QStringLiteral("demo;only}");
        p.odbcOptions = QStringLiteral("LoginTimeout=2");
        try {
            openConnection(p);
            QFAIL("a connection to a closed port succeeded");
        } catch (const ProgramError& e) {
            QVERIFY2(!e.description().contains(QLatin1String("not found"), Qt::CaseInsensitive)
                         && !e.description().contains(QLatin1String("Can't open lib"), Qt::CaseInsensitive),
                     qPrintable(e.description()));
            QVERIFY(!e.description().contains(QLatin1String("demo;only")));
            QVERIFY2(e.description().contains(QLatin1String("[FreeTDS]")), qPrintable(e.description()));
        }
    }

    void odbcFailureIsAnError()
    {
        HostFixture fixture;
        ConnectionParams p;
        p.backend = Backend::SqlServer;
        p.odbcDriver = QStringLiteral("No Such Driver");
        p.server = QStringLiteral("nowhere");
        p.database = QStringLiteral("Ostrivel");
        QVERIFY_THROWS_EXCEPTION(ProgramError, openConnection(p));
    }
};

QTEST_GUILESS_MAIN(TestOdbc)
#include "test_odbc.moc"
