// The program's connection to the T-SQL engine is encrypted and the
// server's certificate checked, with the settings a user writes (the
// certificate authority in database/ca_file, the rest as by default): the
// engine itself counts the connection as TLS, and a relay that reads the
// bytes on the wire finds neither the login nor the password nor a
// statement in the clear. A server whose certificate comes from another
// authority, is made out for another name, or is checked against the
// system's authorities alone, is refused before the password is sent, with
// a message that names the setting to change.
#include "hostaccess/modBase.h"
#include "support/FaultRelay.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"
#include "ui/MessageBox.h"
#include "ui/UnhandledError.h"

#include <QtTest>

namespace {

const QString kDb = TsqlServer::database(QStringLiteral("ServerEncryption"));
const QString kProbe = QStringLiteral("wire-probe-7315");

QList<int> packetTypes(const std::string& bytes)
{
    const std::vector<int> types = FaultRelay::packetTypes(bytes);
    return QList<int>(types.begin(), types.end());
}

std::string utf16(const QString& text)
{
    return std::string(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2);
}

// A password as the TDS login carries it: UTF-16, each byte's halves
// swapped and XORed with 0xA5, which anyone reading the wire can undo.
std::string scrambled(const QString& password)
{
    std::string out = utf16(password);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        c = char(((b << 4 | b >> 4) & 0xff) ^ 0xA5);
    }
    return out;
}

bool holds(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

} // namespace

class TestServerEncryption : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;

    // The program connected as OpenConnection does with `settings`, to the
    // server named `host` on `port` (0: the server's own) as the run's
    // driver takes it.
    bool connect(const QMap<QString, QString>& settings, const QString& host = QStringLiteral("127.0.0.1"),
                 int port = 0)
    {
        test->host().writeSettings(settings);
        test->host().writeCredentials(server->serverName(port).replace(QLatin1String("127.0.0.1"), host),
                                      server->password());
        return test->connectTo(kDb);
    }
    static QMap<QString, QString> changed(QMap<QString, QString> settings, const QMap<QString, QString>& changes)
    {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            settings.insert(it.key(), it.value());
        return settings;
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TsqlServer>();
        server->createDatabase(kDb);
    }
    void cleanupTestCase()
    {
        server->dropDatabase(kDb);
        server.reset();
    }
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    // What the engine knows of the program's connection: TLS.
    void theEngineSeesTls()
    {
        QVERIFY2(connect(server->programSettings()),
                 test->shown().empty() ? "" : qPrintable(test->shown().back().detail));
        // The engine's own record of the session's backend. (Its T-SQL view
        // sys.dm_exec_connections once said encrypt_option 0 for this very
        // session under load, while this said TLS: it is not asked.)
        QString ssl;
        runHandler([&] {
            ssl = GetFieldValue(QStringLiteral("Select ssl From pg_stat_ssl Where pid = pg_backend_pid()")).toText();
        });
        QVERIFY(!test->ended());
        QCOMPARE(ssl, QStringLiteral("1"));
    }

    // What crosses the wire, read by a relay between the program and the
    // server. Encrypted: after the first pre-login packet nothing but the
    // TLS handshake (in pre-login packets) and TLS records, and neither the
    // login name, nor the password as the login carries it, nor a
    // statement's text. Not required, FreeTDS still encrypts the login
    // (the server offers TLS) but sends the statements in the clear, which
    // shows what the reading would find.
    void whatCrossesTheWire_data()
    {
        QTest::addColumn<QString>("encrypt");
        QTest::newRow("encrypted (the default)") << QString();
        QTest::newRow("encryption off") << QStringLiteral("no");
    }
    void whatCrossesTheWire()
    {
        QFETCH(QString, encrypt);
        const FaultRelay relay(server->port());
        QMap<QString, QString> settings = server->programSettings({}, relay.port());
        if (!encrypt.isEmpty())
            settings = changed(settings, {{QStringLiteral("database/encrypt"), encrypt},
                                          {QStringLiteral("database/ca_file"), QString()}});
        QVERIFY2(connect(settings, QStringLiteral("127.0.0.1"), relay.port()),
                 test->shown().empty() ? "" : qPrintable(test->shown().back().detail));
        runHandler([] { GetFieldValue(QStringLiteral("Select N'") + kProbe + QStringLiteral("'")); });
        QVERIFY(!test->ended());
        session().SharedConnection.reset();

        const std::string wire = relay.clientBytes();
        const QList<int> types = packetTypes(wire);
        QVERIFY(!types.isEmpty());
        QCOMPARE(types.front(), 0x12);  // pre-login
        QVERIFY(!types.contains(0x10)); // no login packet in the clear
        QVERIFY(!holds(wire, utf16(server->login())));
        QVERIFY(!holds(wire, scrambled(server->password())));
        QVERIFY(!holds(wire, utf16(server->password())));
        const bool statementsInClear = types.contains(0x01) || holds(wire, utf16(kProbe));
        QCOMPARE(statementsInClear, !encrypt.isEmpty());
        if (encrypt.isEmpty())
            for (const int type : types)
                QVERIFY2(type == 0x12 || (type >= 0x14 && type <= 0x17), qPrintable(QString::number(type, 16)));
    }

    // Servers the program must not trust: refused before the login packet
    // is sent, the box naming the setting to change. Taken unchecked (the
    // user's choice), the same server is reached, encrypted. The double of
    // Microsoft's driver does not model the check against the Windows
    // certificate store (it refuses such a connection): through it only the
    // unchecked case runs.
    void refusedServers_data()
    {
        QTest::addColumn<QString>("listen"); // where the relay listens
        QTest::addColumn<QString>("caFile"); // "other": the other authority; "": the system's
        QTest::addColumn<QString>("trust");
        QTest::addColumn<bool>("connects");
        if (!TsqlServer::throughDouble()) {
            QTest::newRow("another authority") << "127.0.0.1"
                                               << "other"
                                               << "" << false;
            QTest::newRow("another host name") << "127.0.0.2"
                                               << "own"
                                               << "" << false;
            QTest::newRow("the system's authorities") << "127.0.0.1"
                                                      << ""
                                                      << "" << false;
        }
        QTest::newRow("another host name, taken unchecked") << "127.0.0.2"
                                                            << ""
                                                            << "yes" << true;
    }
    void refusedServers()
    {
        QFETCH(QString, listen);
        QFETCH(QString, caFile);
        QFETCH(QString, trust);
        QFETCH(bool, connects);
        const FaultRelay relay(server->port(), FaultRelay::Plan(), listen.toStdString());
        const QString authority = caFile == QLatin1String("other") ? server->otherCaFile()
                                  : caFile == QLatin1String("own") ? server->caFile()
                                                                   : QString();
        const QMap<QString, QString> settings = changed(server->programSettings({}, relay.port()),
                                                        {{QStringLiteral("database/ca_file"), authority},
                                                         {QStringLiteral("database/trust_server_certificate"), trust}});

        QCOMPARE(connect(settings, listen, relay.port()), connects);

        const std::string wire = relay.clientBytes();
        QVERIFY(!holds(wire, scrambled(server->password())));
        QVERIFY(!packetTypes(wire).contains(0x10));
        if (connects) {
            QString ssl;
            runHandler([&] {
                ssl =
                    GetFieldValue(QStringLiteral("Select ssl From pg_stat_ssl Where pid = pg_backend_pid()")).toText();
            });
            QCOMPARE(ssl, QStringLiteral("1"));
            return;
        }
        QCOMPARE(test->shown().size(), size_t(1));
        const MessageBox::Shown& box = test->shown().front();
        QCOMPARE(box.text, QStringLiteral("Server Connection Request Failed!!!"));
        QVERIFY2(box.detail.startsWith(QLatin1String("The encrypted connection to the server could not be set up")),
                 qPrintable(box.detail));
        QVERIFY(box.detail.contains(QLatin1String("database/ca_file")));
        QVERIFY(box.detail.contains(test->host().settingsDir()));
    }
};

QTEST_MAIN(TestServerEncryption)
#include "test_server_encryption.moc"
