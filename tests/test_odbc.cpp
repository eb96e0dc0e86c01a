// The ODBC backend: the connection string it builds, what it takes a
// driver to be (from the library registered for it, in an odbcinst.ini of
// the test's own), and real connections through unixODBC to the SQLite ODBC
// driver and to FreeTDS, which show that the path works with a password
// that holds ';', '=' and '}'.
#include "core/ConnectionFactory.h"
#include "core/FreeTdsConfiguration.h"
#include "core/OdbcError.h"
#include "core/ProgramError.h"
#include "hostaccess/FieldValue.h"
#include "support/HostFixture.h"
#include "support/LoopbackPort.h"
#include "support/TestOdbcDrivers.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace {

// A listener on the loopback address that takes one connection and keeps
// what the client sends first: an old-style (TDS 5.0) login, which carries
// the login name and the password as plain text.
class LoginCapture {
public:
    LoginCapture()
    {
        const LoopbackPort listening = listenOnLoopback(1);
        m_socket = listening.socket;
        m_port = listening.port;
        m_received = std::async(std::launch::async, [this] {
            timeval timeout{5, 0};
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            const int client = ::accept(m_socket, nullptr, nullptr);
            QByteArray data;
            if (client < 0)
                return data;
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            char buffer[4096];
            ssize_t n;
            while (data.size() < 512 && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                data.append(buffer, int(n));
            ::close(client); // the client then gives up: no server answers
            return data;
        });
    }
    ~LoginCapture() { ::close(m_socket); }
    int port() const { return m_port; }
    QByteArray received() { return m_received.get(); }

private:
    int m_socket = -1;
    int m_port = 0;
    std::future<QByteArray> m_received;
};

} // namespace

Q_DECLARE_METATYPE(OdbcDriverKind)

class TestOdbc : public QObject {
    Q_OBJECT

    // Before the first ODBC call: FreeTDS, SQLite3, and FreeTDS as "MSSQL".
    TestOdbcDrivers drivers;

private slots:
    // Quoting by the driver's rule; an empty expectation means refused.
    void quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("freeTds");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "sa" << false << "{sa}";
        QTest::newRow("semicolon and equals") << "a;b=c" << false << "{a;b=c}";
        QTest::newRow("closing brace doubled") << "a;b}c" << false << "{a;b}}c}";
        QTest::newRow("brace and semicolon doubled") << "a};b" << false << "{a}};b}";
        QTest::newRow("opening brace kept") << "{x" << false << "{{x}";
        QTest::newRow("empty") << "" << false << "{}";
        QTest::newRow("FreeTDS: closing brace as it stands") << "a;b}c" << true << "{a;b}c}";
        QTest::newRow("FreeTDS: closing brace at the end") << "ab}" << true << "{ab}}";
        QTest::newRow("FreeTDS: brace and semicolon refused") << "x};Port=1" << true << "";
    }
    void quoting()
    {
        QFETCH(QString, value);
        QFETCH(bool, freeTds);
        QFETCH(QString, quoted);
        const OdbcBraces braces = freeTds ? OdbcBraces::EndAtBraceSemicolon : OdbcBraces::DoubledClosingBrace;
        if (quoted.isEmpty())
            QVERIFY_THROWS_EXCEPTION(ProgramError, odbcQuote(value, braces));
        else
            QCOMPARE(odbcQuote(value, braces), quoted);
    }

    // What a driver is follows from its library, whatever its name.
    void driverKind_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<OdbcDriverKind>("kind");
        QTest::newRow("FreeTDS") << "FreeTDS" << OdbcDriverKind::FreeTds;
        QTest::newRow("FreeTDS registered as MSSQL") << "MSSQL" << OdbcDriverKind::FreeTds;
        QTest::newRow("a name in other letter case") << "mssql" << OdbcDriverKind::FreeTds;
        QTest::newRow("FreeTDS's library by path")
            << "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so" << OdbcDriverKind::FreeTds;
        QTest::newRow("SQLite3") << "SQLite3" << OdbcDriverKind::Sqlite;
        QTest::newRow("the double of Microsoft's Driver 18")
            << "ODBC Driver 18 for SQL Server" << OdbcDriverKind::SqlServer;
        QTest::newRow("a driver not registered here") << "SQL Server" << OdbcDriverKind::SqlServer;
    }
    void driverKind()
    {
        QFETCH(QString, driver);
        QFETCH(OdbcDriverKind, kind);
        QCOMPARE(odbcDriverKind(driver), kind);
        QCOMPARE(odbcBracesOf(driver),
                 kind == OdbcDriverKind::FreeTds ? OdbcBraces::EndAtBraceSemicolon : OdbcBraces::DoubledClosingBrace);
    }

    // Server and database names: whichever the driver, no ';', '{', '}' or
    // control character; everything else a SQL Server name may hold passes.
    void connectionNames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("refused");
        QTest::newRow("instance, port and blanks") << "tcp:shop\\SQL 2019,1433"
                                                   << "Ostrivel Firm-1 [x] 'y'" << false;
        QTest::newRow("server with ;") << "shop;Port=1"
                                       << "Ostrivel" << true;
        QTest::newRow("server with }") << "shop}"
                                       << "Ostrivel" << true;
        QTest::newRow("server with a tab") << "shop\t"
                                           << "Ostrivel" << true;
        QTest::newRow("database with ;") << "shop"
                                         << "Ostrivel;Port=1" << true;
        QTest::newRow("database with {") << "shop"
                                         << "{Ostrivel" << true;
        QTest::newRow("database with }};") << "shop"
                                           << "Ostrivel}};Port=1;X={" << true;
        QTest::newRow("database with DEL") << "shop"
                                           << "Ostrivel\x7f" << true;
        QTest::newRow("database with a C1 control") << "shop"
                                                    << "Ostrivel\u0085" << true;
        QTest::newRow("no database") << "shop"
                                     << "" << true;
        QTest::newRow("a database of blanks") << "shop"
                                              << "  " << true;
    }
    void connectionNames()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(bool, refused);
        for (const char* driver : {"FreeTDS", "MSSQL", "ODBC Driver 18 for SQL Server"}) {
            ConnectionParams p;
            p.odbcDriver = QLatin1String(driver);
            p.server = server;
            p.database = database;
            if (refused)
                QVERIFY_THROWS_EXCEPTION(ConnectionRefused, odbcConnectionString(p));
            else
                QVERIFY(odbcConnectionString(p).contains(QLatin1String("DATABASE={Ostrivel Firm-1 [x] 'y'};")));
        }
    }

    // What FreeTDS really sends: the login name and the password exactly as
    // the credential component gave them, braces and all;
    // the same for FreeTDS registered under another name.
    void freeTdsSendsValuesAsGiven_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::newRow("FreeTDS") << "FreeTDS";
        QTest::newRow("FreeTDS as MSSQL") << "MSSQL";
    }
    void freeTdsSendsValuesAsGiven()
    {
        QFETCH(QString, driver);
        LoginCapture server;
        ConnectionParams p;
        p.backend = Backend::SqlServer;
        p.odbcDriver = driver;
        p.server = QStringLiteral("127.0.0.1");
        p.database = QStringLiteral("Ostrivel");
        p.login = QStringLiteral("s}a");
        p.password = QStringLiteral("p;w}d=x{");
        p.odbcOptions = QStringLiteral("Port=%1;TDS_Version=5.0").arg(server.port());
        // In the clear, to be read here.
        p.encryption.required = false;
        QVERIFY_THROWS_EXCEPTION(ProgramError, createConnection(p));
        const QByteArray login = server.received();
        QVERIFY2(login.contains(QByteArrayLiteral("p;w}d=x{")), login.toHex().constData());
        QVERIFY(login.contains(QByteArrayLiteral("s}a")));
        QVERIFY(!login.contains(QByteArrayLiteral("}}")));
    }

    void sqlServerConnectionString()
    {
        ConnectionParams p;
        p.odbcDriver = QStringLiteral("FreeTDS");
        p.server = QStringLiteral("shop\\SQL2019");
        p.database = QStringLiteral("Ostrivel");
        p.login = QStringLiteral("sa");
        p.password = QStringLiteral("p;w}d=x");
        p.encryption.trustServerCertificate = true;
        QCOMPARE(odbcConnectionString(p),
                 QStringLiteral("DRIVER={FreeTDS};SERVER={shop\\SQL2019};DATABASE={Ostrivel};UID={sa};"
                                "PWD={p;w}d=x};Encryption=require;Timeout=30;"));
        // FreeTDS's own bound of every wait, the statement limit's.
        p.limits.statementSeconds = 45;
        QVERIFY(odbcConnectionString(p).endsWith(QLatin1String(";Encryption=require;Timeout=45;")));
        p.odbcDriver = QStringLiteral("ODBC Driver 18 for SQL Server");
        p.odbcOptions = QStringLiteral("MultiSubnetFailover=yes");
        QCOMPARE(odbcConnectionString(p),
                 QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER={shop\\SQL2019};DATABASE={Ostrivel};"
                                "UID={sa};PWD={p;w}}d=x};Encrypt=yes;TrustServerCertificate=yes;"
                                "MultiSubnetFailover=yes;"));
        // FreeTDS under another name: FreeTDS's rule.
        p.odbcDriver = QStringLiteral("MSSQL");
        p.server = QStringLiteral("127.0.0.1");
        p.odbcOptions = QStringLiteral("Port=1433;TDS_Version=7.4");
        p.encryption.required = false;
        QCOMPARE(odbcConnectionString(p),
                 QStringLiteral("DRIVER={MSSQL};SERVER={127.0.0.1};DATABASE={Ostrivel};UID={sa};"
                                "PWD={p;w}d=x};Timeout=45;Port=1433;TDS_Version=7.4;"));
        // The SQLite ODBC driver: the file unbraced, never created.
        p.odbcDriver = QStringLiteral("SQLite3");
        p.server = QStringLiteral("/srv/host");
        p.odbcOptions.clear();
        p.encryption = Encryption();
        QCOMPARE(odbcConnectionString(p),
                 QStringLiteral("DRIVER={SQLite3};Database=/srv/host/Ostrivel.sqlite;NoCreat=1;"
                                "UID={sa};PWD={p;w}}d=x};"));
    }

    // The encryption in each driver's words: Microsoft's keywords, and
    // FreeTDS's, which checks a certificate only for a server of its
    // configuration file (the program's own, named by SERVERNAME=, with
    // the host, the authority and the check); a certificate authority's
    // file is refused where it would not be used.
    void encryptionInTheConnectionString_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("attributes"); // "refused": ConnectionRefused
        const QString serverPart = QStringLiteral("SERVER={shop\\SQL};DATABASE={Db};UID={sa};PWD={pw};");
        const QString ownServer = QStringLiteral("SERVERNAME=excise-applicable;DATABASE={Db};UID={sa};PWD={pw};");
        const QString ms = QStringLiteral("ODBC Driver 18 for SQL Server");
        QTest::newRow("Microsoft, default")
            << ms << true << false << "" << serverPart + "Encrypt=yes;TrustServerCertificate=no;";
        QTest::newRow("Microsoft, unchecked")
            << ms << true << true << "" << serverPart + "Encrypt=yes;TrustServerCertificate=yes;";
        QTest::newRow("Microsoft, off") << ms << false << false << "" << serverPart + "Encrypt=no;";
        QTest::newRow("legacy SQL Server driver")
            << "SQL Server" << true << false << "" << serverPart + "Encrypt=yes;TrustServerCertificate=no;";
        QTest::newRow("Microsoft with an authority file") << ms << true << false << "/etc/ca.pem"
                                                          << "refused";
        // FreeTDS besides bounds every wait for the server (Timeout=).
        QTest::newRow("FreeTDS, checked")
            << "FreeTDS" << true << false << "" << ownServer + "Encryption=require;Timeout=30;";
        QTest::newRow("FreeTDS, checked by a file")
            << "FreeTDS" << true << false << "/etc/ca.pem" << ownServer + "Encryption=require;Timeout=30;";
        QTest::newRow("FreeTDS, unchecked")
            << "FreeTDS" << true << true << "" << serverPart + "Encryption=require;Timeout=30;";
        QTest::newRow("FreeTDS, off") << "FreeTDS" << false << false << "" << serverPart + "Timeout=30;";
        QTest::newRow("FreeTDS, off with an authority file") << "FreeTDS" << false << false << "/etc/ca.pem"
                                                             << "refused";
        QTest::newRow("FreeTDS, unchecked with an authority file") << "FreeTDS" << true << true << "/etc/ca.pem"
                                                                   << "refused";
    }
    void encryptionInTheConnectionString()
    {
        QFETCH(QString, driver);
        QFETCH(bool, required);
        QFETCH(bool, trust);
        QFETCH(QString, caFile);
        QFETCH(QString, attributes);
        ConnectionParams p;
        p.odbcDriver = driver;
        p.server = QStringLiteral("shop\\SQL");
        p.database = QStringLiteral("Db");
        p.login = QStringLiteral("sa");
        p.password = QStringLiteral("pw");
        p.encryption.required = required;
        p.encryption.trustServerCertificate = trust;
        p.encryption.caFile = caFile;
        if (attributes == QLatin1String("refused")) {
            QVERIFY_THROWS_EXCEPTION(ConnectionRefused, odbcConnectionString(p));
            return;
        }
        QCOMPARE(odbcConnectionString(p), QStringLiteral("DRIVER={%1};").arg(driver) + attributes);
    }

    // The program's FreeTDS server: the host of the server name, its
    // instance or port as FreeTDS reads them, encryption, the authority
    // (the system's by default) and the host name checked; a value the
    // configuration cannot carry is refused.
    void freeTdsConfiguration_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("lines"); // "refused": ConnectionRefused
        const QString tail =
            QStringLiteral("\tencryption = require\n\tca file = %1\n\tcheck certificate hostname = yes\n");
        QTest::newRow("host") << "shop"
                              << ""
                              << "\thost = shop\n" + tail.arg("system");
        QTest::newRow("instance") << "shop\\SQLEXPRESS"
                                  << "/etc/a b.pem"
                                  << "\thost = shop\n\tinstance = SQLEXPRESS\n" + tail.arg("/etc/a b.pem");
        QTest::newRow("port") << "10.0.0.5,1533"
                              << "/ca.pem"
                              << "\thost = 10.0.0.5\n\tport = 1533\n" + tail.arg("/ca.pem");
        QTest::newRow("a comma that is no port") << "shop,x"
                                                 << ""
                                                 << "\thost = shop,x\n" + tail.arg("system");
        QTest::newRow("';' in the file name") << "shop"
                                              << "/etc/a;b.pem"
                                              << "refused";
        QTest::newRow("'#' in the file name") << "shop"
                                              << "/etc/a#b.pem"
                                              << "refused";
        QTest::newRow("two blanks in the file name") << "shop"
                                                     << "/etc/a  b.pem"
                                                     << "refused";
        QTest::newRow("a tab in the file name") << "shop"
                                                << "/etc/a\tb.pem"
                                                << "refused";
        QTest::newRow("'#' in the server name") << "shop#1"
                                                << ""
                                                << "refused";
    }
    void freeTdsConfiguration()
    {
        QFETCH(QString, server);
        QFETCH(QString, caFile);
        QFETCH(QString, lines);
        ConnectionParams p;
        p.odbcDriver = QStringLiteral("FreeTDS");
        p.server = server;
        p.encryption.caFile = caFile;
        if (lines == QLatin1String("refused")) {
            QVERIFY_THROWS_EXCEPTION(ConnectionRefused, FreeTdsConfiguration::text(p));
            return;
        }
        QCOMPARE(FreeTdsConfiguration::text(p), QStringLiteral("[excise-applicable]\n") + lines);
    }

    // What the driver's diagnostic records of a failed connect say: a
    // refused login or a missing database is the server's, a failure at
    // the TLS step FreeTDS's alone (its records as FreeTDS 1.3 gives them
    // on the T-SQL engine); Microsoft's texts as its documentation and
    // users' reports give them.
    void encryptionFailureTold_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("records"); // SQLSTATE|native error|text
        QTest::addColumn<bool>("encryption");
        const int freeTds = int(OdbcDriverKind::FreeTds);
        const int ms = int(OdbcDriverKind::SqlServer);
        const QString unable = QStringLiteral("08001|0|[FreeTDS][SQL Server]Unable to connect to data source");
        QTest::newRow("FreeTDS at TLS")
            << freeTds
            << QStringList{unable, "01000|20002|[FreeTDS][SQL Server]Adaptive Server connection failed",
                           "01000|20002|[FreeTDS][SQL Server]Adaptive Server connection failed"}
            << true;
        QTest::newRow("FreeTDS, login refused")
            << freeTds << QStringList{"42000|18456|[FreeTDS][SQL Server]Login failed for user \"x\"", unable} << false;
        QTest::newRow("FreeTDS, no such database")
            << freeTds << QStringList{"08004|911|[FreeTDS][SQL Server]database \"x\" does not exist", unable} << false;
        QTest::newRow("FreeTDS, no server")
            << freeTds
            << QStringList{"08S01|20009|[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does "
                           "not exist",
                           unable}
            << false;
        QTest::newRow("Microsoft, untrusted authority")
            << ms
            << QStringList{"08001|-2146893019|[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: The certificate "
                           "chain was issued by an authority that is not trusted."}
            << true;
        QTest::newRow("legacy driver, SSL")
            << ms << QStringList{"08001|18|[Microsoft][ODBC SQL Server Driver][DBNETLIB]SSL Security error"} << true;
        QTest::newRow("Microsoft, login refused")
            << ms
            << QStringList{"28000|18456|[Microsoft][ODBC Driver 18 for SQL Server]"
                           "[SQL Server]Login failed for user 'sa'."}
            << false;
    }
    void encryptionFailureTold()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, records);
        QFETCH(bool, encryption);
        QVector<OdbcDiagnostic> diagnostics;
        for (const QString& record : records) {
            const QStringList parts = record.split(QLatin1Char('|'));
            diagnostics << OdbcDiagnostic{parts[0], parts[1].toInt(), parts[2]};
        }
        QCOMPARE(isEncryptionFailure(OdbcDriverKind(kind), diagnostics), encryption);
    }

    void realOdbcConnection()
    {
        HostFixture fixture;
        fixture.createDatabase(
            QStringLiteral("Ostrivel"),
            {QStringLiteral(
                "INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (1, N'A', N'A', 1)\nGO\n"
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
            c = createConnection(p);
        } catch (const ProgramError& e) {
            QFAIL(qPrintable(QStringLiteral("ODBC open failed: %1").arg(e.description())));
        }
        const ResultSet rs = c->query(QStringLiteral("Select count(*) From FirmMaster Where Enabled = 1"));
        QCOMPARE(FieldValue::fromDatabase(rs.rows.at(0).at(0)).toText(), QStringLiteral("2"));
        const ResultSet byParam = c->query(QStringLiteral("Select FirmId From FirmMaster Where FirmId = ?"), {2});
        QCOMPARE(FieldValue::fromDatabase(byParam.rows.at(0).at(0)).toInt16(), qint16(2));
        c->execute(QStringLiteral("Update FirmMaster set Enabled = 0 Where FirmId = 2"));
        QCOMPARE(
            fixture
                .scalar(QStringLiteral("Ostrivel"), QStringLiteral("Select Enabled From FirmMaster Where FirmId = 2"))
                .toInt(),
            0);
        // The number of rows a statement changed, as the driver counts them.
        QCOMPARE(c->executeWithParams(QStringLiteral("Update FirmMaster set Enabled = ? Where FirmId > ?"), {1, 0}), 2);
        QCOMPARE(c->executeWithParams(QStringLiteral("Update FirmMaster set Enabled = ? Where FirmId = ?"), {1, 9}), 0);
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
            createConnection(p);
            QFAIL("a connection to a closed port succeeded");
        } catch (const ProgramError& e) {
            QVERIFY2(!e.description().contains(QLatin1String("not found"), Qt::CaseInsensitive)
                         && !e.description().contains(QLatin1String("Can't open lib"), Qt::CaseInsensitive),
                     qPrintable(e.description()));
            QVERIFY(!e.description().contains(QLatin1String("demo;only")));
            QVERIFY2(e.description().contains(QLatin1String("[FreeTDS]")), qPrintable(e.description()));
        }
    }

    // A failure comes with every diagnostic record of the driver: through
    // the double, its own refusal of a password that FreeTDS could not take
    // (the value ends at "};" there), before anything reaches a server.
    void failureKeepsTheDriversDiagnostics()
    {
        ConnectionParams p;
        p.backend = Backend::SqlServer;
        p.odbcDriver = QStringLiteral("ODBC Driver 18 for SQL Server");
        p.server = QStringLiteral("127.0.0.1,1");
        p.database = QStringLiteral("Ostrivel");
        p.login = QStringLiteral("sa");
        p.password = QStringLiteral("demo};only"); // TEST-ONLY
        p.encryption.required = false;
        try {
            createConnection(p);
            QFAIL("the double passed a password holding \"};\"");
        } catch (const OdbcError& e) {
            // unixODBC keeps FreeTDS's answer to an attribute it set before
            // (HY092) as a record of its own.
            QVERIFY(!e.diagnostics().isEmpty());
            const OdbcDiagnostic& own = e.diagnostics().back();
            QCOMPARE(own.sqlState, QStringLiteral("08001"));
            QCOMPARE(own.message, QStringLiteral("[excise ODBC driver double] cannot connect: the value of PWD holds "
                                                 "\"};\", which FreeTDS cannot take"));
            QVERIFY(e.description().endsWith(own.message));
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
        QVERIFY_THROWS_EXCEPTION(ProgramError, createConnection(p));
    }
};

QTEST_GUILESS_MAIN(TestOdbc)
#include "test_odbc.moc"
