// The session helpers on a small embedded host database: GetFieldValue,
// FillCombo, GetServerTime, OpenConnection and its failures.
#include "core/Clock.h"
#include "core/ProgramError.h"
#include "core/Settings.h"
#include "hostaccess/modBase.h"
#include "support/TestSession.h"
#include "ui/FillCombo.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QComboBox>
#include <QFile>
#include <QSqlDatabase>
#include <QtTest>

namespace {

const QString kFixture = QStringLiteral(
    "INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (1, N'First', N'Db1', 1)\nGO\n"
    "INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (2, N'Second', NULL, 1)\nGO\n"
    "INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (3, N'Third', N'Db3', 0)\nGO\n");

// Counts the runs of a combo box's selection handler.
struct ClickCounter {
    int runs = 0;
    QStringList textsSeen;
};

} // namespace

class TestModBase : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

    void connectTo(const QString& database) { QVERIFY(test->connectTo(database)); }

    // Writes a settings file as a person does. Qt keeps settings files it has
    // read and reads one again only when its size or time changed: the
    // fixture's file of this same second may have had the same size.
    static void writeSettingsFile(const QString& path, const QString& text)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
    }

private slots:
    void init()
    {
        test = std::make_unique<TestSession>();
        test->host().createDatabase(QStringLiteral("Ostrivel"), {kFixture});
        test->host().createDatabase(QStringLiteral("Db1"));
    }
    void cleanup() { test.reset(); }

    void getFieldValue_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::newRow("no row gives 0") << "Select Name From FirmMaster Where FirmId = 99"
                                        << "0";
        QTest::newRow("NULL gives 0") << "Select DatabaseName From FirmMaster Where FirmId = 2"
                                      << "0";
        QTest::newRow("first row and column only") << "Select Name, FirmId From FirmMaster Order By FirmId"
                                                   << "First";
        QTest::newRow("count") << "Select count(*) From FirmMaster Where Enabled = 1"
                               << "2";
    }
    void getFieldValue()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        connectTo(QStringLiteral("Ostrivel"));
        QCOMPARE(GetFieldValue(query).toText(), text);
    }

    void getFieldValueZeroIsAnInteger()
    {
        connectTo(QStringLiteral("Ostrivel"));
        const FieldValue v = GetFieldValue(QStringLiteral("Select Name From FirmMaster Where FirmId = 99"));
        QCOMPARE(v.kind(), FieldValue::Kind::Integer);
        QVERIFY(!v.isEmptyText());
    }

    void getFieldValueTakesParameters()
    {
        connectTo(QStringLiteral("Ostrivel"));
        // A typed value reaches the database as a parameter, quotes and all.
        QCOMPARE(
            GetFieldValue(QStringLiteral("Select FirmId From FirmMaster Where Name = ?"), {QStringLiteral("second")})
                .toInt16(),
            qint16(2));
        QCOMPARE(GetFieldValue(QStringLiteral("Select FirmId From FirmMaster Where Name = ?"),
                               {QStringLiteral("x' or '1'='1")})
                     .toText(),
                 QStringLiteral("0"));
    }

    void failingStatementIsAnError()
    {
        connectTo(QStringLiteral("Ostrivel"));
        try {
            GetFieldValue(QStringLiteral("Select NoSuchColumn From FirmMaster"));
            QFAIL("no error");
        } catch (const ProgramError& e) {
            QVERIFY(e.description().contains(QLatin1String("NoSuchColumn")));
        }
    }

    void fillCombo_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("addNa");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("data");
        QTest::addColumn<int>("clicks");
        QTest::newRow("rows") << "Select Name, FirmId From FirmMaster Where Enabled = 1 Order By FirmId" << false
                              << true << QStringList{"First", "Second"} << QList<int>{1, 2} << 1;
        QTest::newRow("empty with NA") << "Select Name, FirmId From FirmMaster Where Enabled = 7" << true << false
                                       << QStringList{"NA"} << QList<int>{0} << 1;
        QTest::newRow("empty without NA") << "Select Name, FirmId From FirmMaster Where Enabled = 7" << false << false
                                          << QStringList{} << QList<int>{} << 0;
    }
    void fillCombo()
    {
        QFETCH(QString, query);
        QFETCH(bool, addNa);
        QFETCH(bool, result);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, data);
        QFETCH(int, clicks);
        connectTo(QStringLiteral("Ostrivel"));

        QComboBox box;
        box.addItem(QStringLiteral("stale"));
        ClickCounter counter;
        connect(&box, &QComboBox::currentIndexChanged, this, [&](int index) {
            ++counter.runs;
            counter.textsSeen << box.itemText(index);
        });
        // The hourglass is up before the query is sent.
        bool hourglassWhileReading = false;
        QCOMPARE(FillCombo(&box,
                           [&] {
                               hourglassWhileReading = QApplication::overrideCursor()
                                                       && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                               return comboItems(currentConnection(), query, 0, true, 1, addNa);
                           }),
                 result);
        QVERIFY(hourglassWhileReading);
        QStringList got;
        QList<int> gotData;
        for (int i = 0; i < box.count(); ++i) {
            got << box.itemText(i);
            gotData << box.itemData(i).toInt();
        }
        QCOMPARE(got, items);
        QCOMPARE(gotData, data);
        QCOMPARE(counter.runs, clicks);
        QCOMPARE(box.currentIndex(), items.isEmpty() ? -1 : 0);
        if (clicks)
            QCOMPARE(counter.textsSeen, QStringList{items.first()});
        QVERIFY(!QApplication::overrideCursor());
    }

    void fillComboClickHandlerMayQuery()
    {
        // The selection handler of item 0 runs inside FillCombo and may use
        // the shared connection itself.
        connectTo(QStringLiteral("Ostrivel"));
        QComboBox box;
        QString lookedUp;
        connect(&box, &QComboBox::currentIndexChanged, this, [&](int index) {
            lookedUp = GetFieldValue(QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = ")
                                     + QString::number(box.itemData(index).toInt()))
                           .toText();
        });
        FillCombo(&box, [] {
            return comboItems(currentConnection(),
                              QStringLiteral("Select Name, FirmId From FirmMaster Where Enabled = 1 Order By FirmId"),
                              0, true, 1, false);
        });
        QCOMPARE(lookedUp, QStringLiteral("Db1"));
    }

    void fillComboEditableShowsFirstItem()
    {
        connectTo(QStringLiteral("Ostrivel"));
        QComboBox box;
        box.setEditable(true);
        FillCombo(&box, [] {
            return comboItems(currentConnection(), QStringLiteral("Select Name From FirmMaster Order By FirmId"), 0,
                              false, 0, false);
        });
        QCOMPARE(box.currentText(), QStringLiteral("First"));
        QVERIFY(!box.itemData(0).isValid());
    }

    // The texts alone (no item data): a number shows as its digits, a
    // column the result does not have is an error at the first row, and a
    // result without rows reads nothing.
    void comboTextsWithoutItemData()
    {
        connectTo(QStringLiteral("Ostrivel"));
        const QString firms = QStringLiteral("Select Name, FirmId From FirmMaster Where Enabled = 1 Order By FirmId");
        QCOMPARE(comboItems(currentConnection(), firms, 1, false, 0, false).texts, (QStringList{"1", "2"}));
        try {
            comboItems(currentConnection(), firms, 2, false, 0, false);
            QFAIL("no error");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), ProgramError::itemNotFound().number());
        }
        const ComboItems none = comboItems(
            currentConnection(), QStringLiteral("Select Name From FirmMaster Where Enabled = 7"), 2, false, 0, false);
        QVERIFY(none.texts.isEmpty() && !none.loaded);
    }

    void fillComboNullDisplayValueFails()
    {
        connectTo(QStringLiteral("Ostrivel"));
        QComboBox box;
        try {
            FillCombo(&box, [] {
                return comboItems(currentConnection(),
                                  QStringLiteral("Select DatabaseName From FirmMaster Order By FirmId"), 0, false, 0,
                                  false);
            });
            QFAIL("no error");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), 94L);
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // The server's time of day, on 1 January 1900, to the whole second; the
    // embedded server reads the clock once per statement.
    void serverTime()
    {
        connectTo(QStringLiteral("Ostrivel"));
        QCOMPARE(serverTimeValue(currentConnection()).toDateTime(), QDateTime(QDate(1900, 1, 1), QTime(10, 15, 30)));
        QVERIFY2(GetServerTime().contains(QLatin1String("10:15:30")), qPrintable(GetServerTime()));
        Clock::setFixed(QDateTime(QDate(2025, 1, 10), QTime(23, 59, 59, 999)));
        QCOMPARE(serverTimeValue(currentConnection()).toDateTime(), QDateTime(QDate(1900, 1, 1), QTime(23, 59, 59)));
    }

    void openConnectionAndReconnect()
    {
        connectTo(QStringLiteral("Ostrivel"));
        QCOMPARE(session().ServerName, test->host().serverDir());
        QCOMPARE(session().DbUser, QStringLiteral("sa"));
        QCOMPARE(GetFieldValue(QStringLiteral("Select count(*) From FirmMaster")).toText(), QStringLiteral("3"));
        const QStringList before = QSqlDatabase::connectionNames();
        QCOMPARE(before.size(), 1);

        session().DatabaseName = QStringLiteral("Db1");
        OpenConnection();
        QVERIFY(!test->ended());
        QVERIFY(session().SharedConnection.get() != nullptr);
        QVERIFY(session().CredentialComponent.get() != nullptr);
        // The earlier connection is gone: one connection, and a new one.
        const QStringList after = QSqlDatabase::connectionNames();
        QCOMPARE(after.size(), 1);
        QVERIFY(after != before);
        // The new connection is on Db1, which has no firms.
        QCOMPARE(GetFieldValue(QStringLiteral("Select count(*) From FirmMaster")).toText(), QStringLiteral("0"));
    }

    void loginSetting()
    {
        test->host().writeSettings({{QStringLiteral("database/login"), QStringLiteral("excise_user")}});
        connectTo(QStringLiteral("Ostrivel"));
        QCOMPARE(session().DbUser, QStringLiteral("excise_user"));
    }

    // Settings as a person writes them by hand: each value read, or refused
    // with a message naming its key.
    void settingsAsWritten_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("odbcOptions");
        QTest::addColumn<int>("key"); // -1: refused
        QTest::newRow("defaults") << "[login]\npassword_key=158\n"
                                  << "sa"
                                  << "" << 158;
        QTest::newRow("comma in the login") << "[database]\nlogin=shop,excise\n[login]\npassword_key=1\n"
                                            << "shop,excise"
                                            << "" << 1;
        QTest::newRow("quoted options with semicolons")
            << "[database]\nodbc_options=\"Encrypt=yes;TrustServerCertificate=yes\"\n[login]\npassword_key=0\n"
            << "sa"
            << "Encrypt=yes;TrustServerCertificate=yes" << 0;
        QTest::newRow("leading zero is decimal") << "[login]\npassword_key=010\n"
                                                 << "sa"
                                                 << "" << 10;
        QTest::newRow("key out of range") << "[login]\npassword_key=256\n"
                                          << "sa"
                                          << "" << -1;
        QTest::newRow("key not a number") << "[login]\npassword_key=0x9E\n"
                                          << "sa"
                                          << "" << -1;
        QTest::newRow("key missing") << "[database]\nlogin=sa\n"
                                     << "sa"
                                     << "" << -1;
    }
    void settingsAsWritten()
    {
        QFETCH(QString, ini);
        QFETCH(QString, login);
        QFETCH(QString, odbcOptions);
        QFETCH(int, key);
        QFile f(test->host().settingsDir() + QStringLiteral("/excise-applicable.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini.toUtf8());
        f.close();
        // Qt keeps settings files it has read and reads one again only when
        // its size or time changed: the fixture's file of this same second
        // may have had the same size.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(Settings::login(), login);
        QCOMPARE(Settings::odbcOptions(), odbcOptions);
        if (key >= 0) {
            QCOMPARE(Settings::passwordKey(), key);
        } else {
            try {
                Settings::passwordKey();
                QFAIL("the key was accepted");
            } catch (const SettingsError& e) {
                QVERIFY2(e.message().contains(QLatin1String("login/password_key")), qPrintable(e.message()));
            }
        }
    }

    // The user's file and the machine-wide one, read key by key: the user's
    // value wins, the machine's stands in for a key the user's file lacks,
    // and every fault names its setting and the file that holds it, with
    // the platform's separators. Settings::checkAll (the check at start)
    // reads every setting and both files, even where the user's file holds
    // every key.
    void settingsOfUserAndMachine_data()
    {
        QTest::addColumn<QString>("user");    // the user's file; "-": none
        QTest::addColumn<QString>("machine"); // the machine-wide file; "-": none
        QTest::addColumn<QString>("login");   // Settings::login()
        QTest::addColumn<int>("key");         // Settings::passwordKey()
        QTest::addColumn<QString>("fault");   // what checkAll refuses: "setting file" or ""
        QTest::newRow("machine only") << "-"
                                      << "[database]\nlogin=shop\n[login]\npassword_key=7\n"
                                      << "shop" << 7 << "";
        QTest::newRow("user wins key by key") << "[login]\npassword_key=9\n"
                                              << "[database]\nlogin=shop\n[login]\npassword_key=7\n"
                                              << "shop" << 9 << "";
        QTest::newRow("user only") << "[login]\npassword_key=9\n"
                                   << "-"
                                   << "sa" << 9 << "";
        QTest::newRow("a bad machine value under a user's value is never used") << "[login]\npassword_key=9\n"
                                                                                << "[login]\npassword_key=999\n"
                                                                                << "sa" << 9 << "";
        QTest::newRow("a bad machine value") << "[database]\nlogin=me\n"
                                             << "[login]\npassword_key=999\n"
                                             << "me" << -1 << "login/password_key machine";
        QTest::newRow("a bad user value") << "[login]\nansi_code_page=932\npassword_key=1\n"
                                          << "-"
                                          << "sa" << 1 << "login/ansi_code_page user";
        QTest::newRow("the key in neither file") << "[database]\nlogin=me\n"
                                                 << "[database]\nlogin=shop\n"
                                                 << "me" << -1 << "login/password_key both";
        QTest::newRow("a machine file that is no settings file") << "[login]\npassword_key=9\n"
                                                                 << "password_key 7\n"
                                                                 << "-" << -1 << "file machine";
    }
    void settingsOfUserAndMachine()
    {
        QFETCH(QString, user);
        QFETCH(QString, machine);
        QFETCH(QString, login);
        QFETCH(int, key);
        QFETCH(QString, fault);
        const QString userFile = QDir(test->host().settingsDir()).filePath(QStringLiteral("excise-applicable.ini"));
        const QString machineFile =
            QDir(test->host().machineSettingsDir()).filePath(QStringLiteral("excise-applicable.ini"));
        QCOMPARE(Settings::filePath(), userFile);
        QCOMPARE(Settings::machineFilePath(), machineFile);
        QFile::remove(userFile);
        if (user != QLatin1String("-"))
            writeSettingsFile(userFile, user);
        if (machine != QLatin1String("-"))
            writeSettingsFile(machineFile, machine);

        if (login != QLatin1String("-"))
            QCOMPARE(Settings::login(), login);
        if (key >= 0)
            QCOMPARE(Settings::passwordKey(), key);
        QString message;
        try {
            Settings::checkAll();
        } catch (const SettingsError& e) {
            message = e.message();
        }
        if (fault.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            return;
        }
        const QStringList parts = fault.split(QLatin1Char(' '));
        const QString& setting = parts[0];
        const QString& where = parts[1];
        if (setting != QLatin1String("file"))
            QVERIFY2(message.contains(QStringLiteral("The setting ") + setting), qPrintable(message));
        // Named as Windows writes a path there, with backslashes.
        const QString userShown = QDir::toNativeSeparators(userFile);
        const QString machineShown = QDir::toNativeSeparators(machineFile);
        if (where == QLatin1String("user") || where == QLatin1String("both"))
            QVERIFY2(message.contains(userShown), qPrintable(message));
        if (where == QLatin1String("machine") || where == QLatin1String("both"))
            QVERIFY2(message.contains(machineShown), qPrintable(message));
        if (where == QLatin1String("user"))
            QVERIFY2(!message.contains(machineShown), qPrintable(message));
        if (where == QLatin1String("machine"))
            QVERIFY2(!message.contains(userShown), qPrintable(message));
        // On Windows the paths Qt hands over have '/'; the message has none of those.
        if (userShown != userFile)
            QVERIFY2(!message.contains(userFile) && !message.contains(machineFile), qPrintable(message));
    }

    // The encryption settings as written: yes and no in any letter case,
    // the certificate authority a full path of a file that is there; any
    // other value refused with a message that names its key and the file.
    void encryptionSettingsAsWritten_data()
    {
        QTest::addColumn<QString>("lines"); // of [database]; "$CA" the fixture's authority file
        QTest::addColumn<QString>("read");  // required|trust|file, or the refused key
        QTest::newRow("defaults") << ""
                                  << "yes|no|";
        QTest::newRow("off") << "encrypt=no"
                             << "no|no|";
        QTest::newRow("unchecked, letter case") << "encrypt=Yes\ntrust_server_certificate=YES"
                                                << "yes|yes|";
        QTest::newRow("an authority") << "ca_file=$CA"
                                      << "yes|no|$CA";
        QTest::newRow("encrypt neither yes nor no") << "encrypt=true"
                                                    << "database/encrypt";
        QTest::newRow("trust neither yes nor no") << "trust_server_certificate=1"
                                                  << "database/trust_server_certificate";
        QTest::newRow("authority not a full path") << "ca_file=ca.pem"
                                                   << "database/ca_file";
        QTest::newRow("authority not there") << "ca_file=$CA.missing"
                                             << "database/ca_file";
    }
    void encryptionSettingsAsWritten()
    {
        QFETCH(QString, lines);
        QFETCH(QString, read);
        const QString ca = QDir(test->host().settingsDir()).filePath(QStringLiteral("authority.pem"));
        QFile caFile(ca);
        QVERIFY(caFile.open(QIODevice::WriteOnly));
        caFile.close();
        lines.replace(QLatin1String("$CA"), ca);
        read.replace(QLatin1String("$CA"), ca);
        const QString userFile = QDir(test->host().settingsDir()).filePath(QStringLiteral("excise-applicable.ini"));
        writeSettingsFile(userFile,
                          QStringLiteral("[database]\n") + lines + QStringLiteral("\n[login]\npassword_key=1\n"));
        try {
            const Encryption e = Settings::encryption();
            QCOMPARE(QStringList({e.required ? "yes" : "no", e.trustServerCertificate ? "yes" : "no", e.caFile})
                         .join(QLatin1Char('|')),
                     read);
        } catch (const SettingsError& e) {
            QVERIFY2(!read.contains(QLatin1Char('|')), qPrintable(e.message()));
            QVERIFY2(e.message().contains(read) && e.message().contains(QDir::toNativeSeparators(userFile)),
                     qPrintable(e.message()));
        }
    }

    // The time limits as written: whole seconds within their ranges, the
    // Save's lock waiting two thirds of the statement limit; no limit (0),
    // out of range or not a number refused, naming the key and the file.
    void timeLimitSettings_data()
    {
        QTest::addColumn<QString>("lines"); // of [database]
        QTest::addColumn<QString>("read");  // login|statement|lock seconds, or the refused key
        QTest::newRow("defaults") << ""
                                  << "15|30|20";
        QTest::newRow("set") << "login_timeout=5\nstatement_timeout=45"
                             << "5|45|30";
        QTest::newRow("the shortest") << "login_timeout=1\nstatement_timeout=4"
                                      << "1|4|1";
        QTest::newRow("lock three seconds short") << "statement_timeout=8"
                                                  << "15|8|5";
        QTest::newRow("the longest") << "login_timeout=3600\nstatement_timeout=3600"
                                     << "3600|3600|2400";
        QTest::newRow("no login limit") << "login_timeout=0"
                                        << "database/login_timeout";
        QTest::newRow("no statement limit") << "statement_timeout=0"
                                            << "database/statement_timeout";
        QTest::newRow("statement limit too short") << "statement_timeout=3"
                                                   << "database/statement_timeout";
        QTest::newRow("login limit too long") << "login_timeout=3601"
                                              << "database/login_timeout";
        QTest::newRow("negative") << "statement_timeout=-30"
                                  << "database/statement_timeout";
        QTest::newRow("not whole seconds") << "login_timeout=1.5"
                                           << "database/login_timeout";
        QTest::newRow("with a unit") << "statement_timeout=30s"
                                     << "database/statement_timeout";
    }
    void timeLimitSettings()
    {
        QFETCH(QString, lines);
        QFETCH(QString, read);
        const QString userFile = QDir(test->host().settingsDir()).filePath(QStringLiteral("excise-applicable.ini"));
        writeSettingsFile(userFile,
                          QStringLiteral("[database]\n") + lines + QStringLiteral("\n[login]\npassword_key=1\n"));
        QString refused;
        try {
            Settings::checkAll();
        } catch (const SettingsError& e) {
            refused = e.message();
        }
        if (read.contains(QLatin1Char('|'))) {
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
            const TimeLimits t = Settings::timeLimits();
            QCOMPARE(QStringLiteral("%1|%2|%3").arg(t.loginSeconds).arg(t.statementSeconds).arg(t.saveLockSeconds()),
                     read);
        } else {
            QVERIFY2(refused.startsWith(QStringLiteral("The setting ") + read)
                         && refused.contains(QDir::toNativeSeparators(userFile))
                         && refused.contains(QLatin1String("expected a whole number of seconds from")),
                     qPrintable(refused));
        }
    }

    // An authority's file with a driver that takes none (Microsoft's check
    // against the Windows certificate store) is refused before anything is
    // connected, the box naming the setting.
    void authorityFileWithMicrosoftsDriver()
    {
        const QString ca = QDir(test->host().settingsDir()).filePath(QStringLiteral("authority.pem"));
        QFile caFile(ca);
        QVERIFY(caFile.open(QIODevice::WriteOnly));
        caFile.close();
        test->host().writeSettings({{QStringLiteral("database/backend"), QStringLiteral("sqlserver")},
                                    {QStringLiteral("database/odbc_driver"), QStringLiteral("SQL Server")},
                                    {QStringLiteral("database/ca_file"), ca}});
        session().DatabaseName = QStringLiteral("Ostrivel");
        runHandler([] { OpenConnection(); });
        QVERIFY(test->ended());
        QCOMPARE(test->shown().size(), size_t(1));
        QCOMPARE(test->shown().front().text, QStringLiteral("Server Connection Request Failed!!!"));
        QVERIFY2(test->shown().front().detail.startsWith(QLatin1String("database/ca_file")),
                 qPrintable(test->shown().front().detail));
    }

    // Every failure of OpenConnection shows the same message and ends.
    void openConnectionFails_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("credentialsMode"); // 0: no file
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("detailPart");
        QTest::newRow("missing database") << "NoSuchDb" << 0600 << "sqlite"
                                          << "";
#ifndef Q_OS_WIN
        // The credentials file is Linux's stand-in for the COM component.
        QTest::newRow("missing credentials") << "Ostrivel" << 0 << "sqlite"
                                             << "does not exist";
        QTest::newRow("world-readable credentials") << "Ostrivel" << 0644 << "sqlite"
                                                    << "other users";
        QTest::newRow("group-readable credentials") << "Ostrivel" << 0640 << "sqlite"
                                                    << "other users";
#endif
        QTest::newRow("bad backend setting") << "Ostrivel" << 0600 << "oracle"
                                             << "database/backend";
    }
    void openConnectionFails()
    {
        QFETCH(QString, database);
        QFETCH(int, credentialsMode);
        QFETCH(QString, backend);
        QFETCH(QString, detailPart);
        test->host().writeSettings({{QStringLiteral("database/backend"), backend}});
        QFile::remove(test->host().settingsDir() + QStringLiteral("/credentials.ini"));
        if (credentialsMode)
            test->host().writeCredentials(test->host().serverDir(), QStringLiteral("secret-demo"), credentialsMode);

        session().DatabaseName = database;
        runHandler([] { OpenConnection(); });
        QVERIFY(test->ended());
        QCOMPARE(test->shown().size(), size_t(1));
        const MessageBox::Shown& box = test->shown().front();
        QCOMPARE(box.text, QStringLiteral("Server Connection Request Failed!!!"));
        QCOMPARE(box.title, QStringLiteral("Brenmoor"));
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
        QCOMPARE(box.icon, MessageBox::Icon::Information);
        if (detailPart.isEmpty())
            QVERIFY(box.detail.isEmpty());
        else
            QVERIFY2(box.detail.contains(detailPart), qPrintable(box.detail));
        QVERIFY(!box.detail.contains(QLatin1String("secret-demo")));
    }

    void credentialValuesAreTakenAsWritten()
    {
#ifdef Q_OS_WIN
        QSKIP("credentials.ini is read only where the host's COM component is not at hand (not on Windows)");
#endif
        // A password with ';', '=', ',' and '}' needs no escaping.
        QFile f(test->host().settingsDir() + QStringLiteral("/credentials.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("; demo credentials\n[credentials]\nServerName=%1\npwd=a;b=c,d}e\n")
                    .arg(test->host().serverDir())
                    .toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        connectTo(QStringLiteral("Ostrivel"));
        QVERIFY(!test->ended());
        QCOMPARE(session().CredentialComponent->pwd(), QStringLiteral("a;b=c,d}e"));
        // Overwritten once the connection is open.
        QVERIFY(session().DbPassword.isEmpty());
    }

    void unhandledErrorIsReportedAndEnds()
    {
        runHandler([] { throw ProgramError::overflow(); });
        QVERIFY(test->ended());
        QCOMPARE(test->shown().size(), size_t(1));
        QCOMPARE(test->shown().front().text, QStringLiteral("Run-time error '6':\n\nOverflow"));
        QCOMPARE(test->shown().front().title, QStringLiteral("Excise Applicable"));
        QCOMPARE(test->shown().front().icon, MessageBox::Icon::Critical);
    }

    void loginCaptionNamesServerAndDatabase()
    {
        session().ServerName = QString();
        session().DatabaseName = QStringLiteral("Ostrivel");
        QCOMPARE(::loginCaption(), QStringLiteral("-Ostrivel : Version 1.0.1"));
        session().ServerName = QStringLiteral("SHOP\\SQL");
        QCOMPARE(::loginCaption(), QStringLiteral("SHOP\\SQL-Ostrivel : Version 1.0.1"));
    }
};

QTEST_MAIN(TestModBase)
#include "test_modbase.moc"
