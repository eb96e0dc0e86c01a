// Hostile input, as a user, an installation or anyone who can write to a
// host table can hand it to the program: login names, passwords and group
// texts with quotes, statements, LIKE wildcards, brackets, characters
// outside Windows-1252 and 10,000 characters; credentials and settings
// files that are missing, empty, unreadable, open to others, oversized,
// hold a NUL byte or no UTF-8, or a password full of separators; host
// databases that lack a table or a column the program reads, or hold group
// ids that are no 16-bit whole number. Each row runs the program the way a
// user does (start-up, login, New, a group, the box, Save, Yes, Yes) and
// checks the messages shown, how the program ended, and the database
// afterwards: only what that road writes has changed.
//
// Firms' database names from FirmMaster, chosen in the firm dialog, on the
// embedded backend and over ODBC (the SQLite ODBC driver, FreeTDS
// registered under another name): paths out of the server folder, driver
// attributes and ports slipped in after a ';' or a brace. Each is refused
// as a connection failure, and checked for: the message shown, nothing
// written or created anywhere below the scratch host, no library loaded,
// no connection made to the port the name names, and no connection string
// but the program's own reaching the driver manager.
#include "app/Main.h"
#include "core/ConnectionFactory.h"
#include "core/EventLog.h"
#include "dialogs/frmLogin.h"
#include "dialogs/frmSelectFirm.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/ExpectedStatements.h"
#include "support/LoopbackPort.h"
#include "support/SaveQuestions.h"
#include "support/StartUpAnswers.h"
#include "support/TestOdbcDrivers.h"
#include "support/TestSession.h"
#include "ui/UnhandledError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

const QString kDb = QStringLiteral("Ostrivel");

// The password the credentials file gives for the database login: the
// separators of an ODBC connection string and of an INI line. Test data.
const QString kDbPassword = QStringLiteral("s;e}c=r{e't");

// No firm to choose; the demo administrator (admin / demo123, scrambled
// with the demo key 158) and a user whose name is a statement (password
// it's;--% scrambled); a primary group whose name is made of quotes,
// brackets and wildcards. Test data only.
const QString kHostData =
    QStringLiteral(
        "INSERT INTO Options (BillDate, HomeBranchID, ExeVersion, "
        "Exciseapplicable) VALUES ('20241217', 1, 1534, 0)\nGO\n"
        "INSERT INTO usermaster (UserId, loginName, Password, UserName, LastDateOfAccess) VALUES\n"
        "    (1, N'admin', N':91/mlk', N'Demo Administrator', '20241210'),\n"
        "    (2, N'''; drop table usermaster; --', N'5*w+cqqy', N'Statement', '20241211')\nGO\n"
        "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES\n"
        "    (1, N'PRIMARY', 0, 1), (2, N'GOLD', 1, 1), (3, N'SILVER', 1, 1), (7, N'O''Neil [%_] 100%', 1, 1)\nGO\n"
        "INSERT INTO PrimaryGroupOptions (PrimaryGroupID, ExciseTreatment) VALUES (2, 0), (3, 0), (7, 0)\nGO\n"
        "INSERT INTO MetalMaster (MetalID, Name, ExciseEnabled) VALUES (1, N'GOLD', 0), (2, N'SILVER', 0)\nGO\n"
        "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, Name, SubRptNames) VALUES\n"
        "    (1, 4, 3, N'Silver Sale', N'PaymentDetails'), (2, 5, 3, N'Silver Return', N'')\nGO\n")
    + Expected::kCreateTrackTable + QStringLiteral("\nGO\n");

// Each shown box as title|text, and |detail when it has one.
QStringList shownBoxes()
{
    QStringList out;
    for (const MessageBox::Shown& box : MessageBox::shown())
        out << box.title + QLatin1Char('|') + box.text
                   + (box.detail.isEmpty() ? QString() : QLatin1Char('|') + box.detail);
    return out;
}

// The Save's questions, as shownBoxes() lists them.
const QStringList kConfirmations = [] {
    QStringList boxes;
    for (const QString& question : SaveQuestions::texts())
        boxes << QStringLiteral("Excise Applicable|") + question;
    return boxes;
}();
const QString kInvalidUser = QStringLiteral("Error !!!|Invalid User !!!");
const QString kInvalidPassword = QStringLiteral("Error !!!|Invalid Password - Please try again!");

// A change to one line of the database dump: `from` becomes `to`, which may
// span several lines (a table header followed by a new row).
struct Edit {
    QString from;
    QString to;
};
using Edits = QList<Edit>;

const Edits kAdminStamped{{QStringLiteral("1|admin|:91/mlk|Demo Administrator|1|2024-12-10T00:00:00"),
                           QStringLiteral("1|admin|:91/mlk|Demo Administrator|1|2024-12-17T00:00:00")}};
const Edits kStatementUserStamped{
    {QStringLiteral("2|'; drop table usermaster; --|5*w+cqqy|Statement|1|2024-12-11T00:00:00"),
     QStringLiteral("2|'; drop table usermaster; --|5*w+cqqy|Statement|1|2024-12-17T00:00:00")}};
// What a Save writes whatever the group: the option and metal flags and the
// tax sub-report.
const Edits kSaveFlags{
    {QStringLiteral("2024-12-17T00:00:00|1|1534|0|<NULL>|3"), QStringLiteral("2024-12-17T00:00:00|1|1534|1|<NULL>|3")},
    {QStringLiteral("1|GOLD|0"), QStringLiteral("1|GOLD|1")},
    {QStringLiteral("2|SILVER|0"), QStringLiteral("2|SILVER|1")},
    {QStringLiteral(
         "1|4|3|0|0|Silver Sale|1|1|1|0|1|0|<NULL>|PaymentDetails|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>"),
     QStringLiteral("1|4|3|0|0|Silver Sale|1|1|1|0|1|0|<NULL>|PaymentDetails,TaxDetail|"
                    "<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>")},
    {QStringLiteral("2|5|3|0|0|Silver Return|1|1|1|0|1|0|<NULL>||<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>"),
     QStringLiteral("2|5|3|0|0|Silver Return|1|1|1|0|1|0|<NULL>|TaxDetail|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>")}};
Edits trackRow(const QString& row)
{
    return {{QStringLiteral("== ExciseApplicableTrack"), QStringLiteral("== ExciseApplicableTrack\n") + row}};
}
// A Save by the administrator for the group SILVER (3), neither gold nor
// diamond.
const Edits kSavedSilver = kAdminStamped + kSaveFlags + Edits{{QStringLiteral("3|0|1"), QStringLiteral("3|1|1")}}
                           + trackRow(QStringLiteral("3|1|1|2024-12-17T00:00:00|1900-01-01T10:15:30"));
// The boxes of a Save for a name that no group's name equals: the two
// questions, then the refusal; nothing is written.
QStringList refusedBoxes(const QString& name)
{
    return kConfirmations
           + QStringList{QStringLiteral("Excise Applicable|No primary group is named \"%1\" in the database Ostrivel, "
                                        "so Save has changed nothing. Choose a group from the list and Save again.")
                             .arg(name)};
}
// A Save by the administrator for group 7.
const Edits kSavedGroup7 = kAdminStamped + kSaveFlags + Edits{{QStringLiteral("7|0|1"), QStringLiteral("7|1|1")}}
                           + trackRow(QStringLiteral("7|1|1|2024-12-17T00:00:00|1900-01-01T10:15:30"));

QStringList applied(QStringList dump, const Edits& edits)
{
    for (const Edit& e : edits) {
        const int at = dump.indexOf(e.from);
        if (at < 0) {
            qWarning("edit of a line the dump does not hold: %s", qPrintable(e.from));
            return {};
        }
        dump.removeAt(at);
        const QStringList lines = e.to.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            dump.insert(at + i, lines[i]);
    }
    return dump;
}

// Every file and folder below `root`, each file with a hash of its bytes;
// the program's log (which records every attempt) left out.
QStringList filesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (QFileInfo(path).absoluteFilePath().startsWith(QFileInfo(EventLog::directory()).absoluteFilePath()))
            continue;
        if (it.fileInfo().isDir()) {
            out << name + QLatin1Char('/');
            continue;
        }
        QFile f(path);
        out << name + QLatin1Char(' ')
                   + QString::fromLatin1(
                       QCryptographicHash::hash(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"),
                                                QCryptographicHash::Sha256)
                           .toHex());
    }
    out.sort();
    return out;
}

// The attribute names of a connection string, in order (a braced value
// skipped whole, "}}" inside it included).
QStringList attributeNames(const QString& connection)
{
    QStringList names;
    qsizetype i = 0;
    while (i < connection.size()) {
        const qsizetype eq = connection.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        names << connection.mid(i, eq - i).trimmed();
        i = eq + 1;
        if (i < connection.size() && connection[i] == u'{') {
            for (++i; i < connection.size(); ++i) {
                if (connection[i] == u'}') {
                    if (i + 1 < connection.size() && connection[i + 1] == u'}')
                        ++i;
                    else
                        break;
                }
            }
        }
        const qsizetype semicolon = connection.indexOf(QLatin1Char(';'), i);
        i = semicolon < 0 ? connection.size() : semicolon + 1;
    }
    return names;
}

// A listener on a loopback port that nobody should connect to. It takes
// each connection and closes it at once (a client then gives up rather
// than wait for a server's answer), and counts them.
class PortListener {
public:
    PortListener()
    {
        const LoopbackPort listening = listenOnLoopback(4);
        m_socket = listening.socket;
        m_port = listening.port;
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_socket, POLLIN, 0};
                if (::poll(&p, 1, 20) == 1) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~PortListener()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    PortListener(const PortListener&) = delete;
    PortListener& operator=(const PortListener&) = delete;
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// What a refused database name shows under the connection failure.
const QString kNotPlain = QStringLiteral("The database name is not a plain name of a database in the server folder: "
                                         "it may not hold /, \\, :, .. or a control character.");
const QString kNotInConnection =
    QStringLiteral("The database name holds ;, {, } or a control character, which a connection does not take.");
const QString kLinkOut = QStringLiteral("The database file lies outside the server folder.");
const QString kConnectionFailed = QStringLiteral("Brenmoor|Server Connection Request Failed!!!");

} // namespace

Q_DECLARE_METATYPE(Edits)

class TestHostileInput : public QObject {
    Q_OBJECT

    // Before the first ODBC call: the drivers of this test, traced.
    std::unique_ptr<TestOdbcDrivers> odbc = std::make_unique<TestOdbcDrivers>();
    std::unique_ptr<TestSession> test;
    QTimer* loginAnswerer = nullptr;

    // The user's road through the program: start-up; the login dialog
    // answered with the name and password (pasted, as typing cannot enter
    // every character), Cancel when the check refuses them; New, the group
    // text in the group box, the box ticked, Save, Yes, Yes.
    void runProgram(const QString& loginName, const QString& password, const QString& groupText)
    {
        loginAnswerer = new QTimer(this);
        loginAnswerer->setInterval(5);
        connect(loginAnswerer, &QTimer::timeout, this, [=] {
            auto* login = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
            if (!login || !login->isVisible())
                return;
            login->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(loginName);
            login->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
            login->findChild<QPushButton*>(QStringLiteral("cmdOk"))->click();
            if (login->isVisible())
                login->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        });
        loginAnswerer->start();

        runHandler([] { Main(); });
        loginAnswerer->stop();
        if (ProgramEnd::requested())
            return;

        frmExciseApplicable* window = mainWindow();
        QVERIFY(window && window->isVisible());
        window->findChild<QToolButton*>(QStringLiteral("cmdNew"))->click();
        if (ProgramEnd::requested())
            return;
        window->findChild<QComboBox*>(QStringLiteral("cmbPrimaryGroup"))->setEditText(groupText);
        window->findChild<QCheckBox*>(QStringLiteral("chkExciseApplicable"))->setChecked(true);
        SaveQuestions::answerEach(MessageBox::Answer::Yes);
        window->findChild<QToolButton*>(QStringLiteral("cmdSave"))->click();
    }

    QString credentialsPath() const
    {
        return QDir(test->host().settingsDir()).filePath(QStringLiteral("credentials.ini"));
    }
    QString settingsPath() const
    {
        return QDir(test->host().settingsDir()).filePath(QStringLiteral("excise-applicable.ini"));
    }
    // The scratch host's folder: the server, the configuration, and the
    // folder "elsewhere" beside them.
    QString scratchRoot() const { return QFileInfo(test->host().serverDir()).absolutePath(); }

private slots:
    void init()
    {
        test = std::make_unique<TestSession>();
        test->host().createDatabase(kDb, {kHostData});
    }
    void cleanup()
    {
        delete loginAnswerer;
        loginAnswerer = nullptr;
        delete mainWindow();
        if (QFileInfo(credentialsPath()).isDir())
            QDir(credentialsPath()).removeRecursively();
        test.reset();
    }

    // A firm's database name from FirmMaster, chosen in the firm dialog and
    // confirmed with OK. The session starts on the embedded host database
    // that lists the firm; the reconnection goes over the row's backend.
    void hostileDatabaseName_data()
    {
        QTest::addColumn<QString>("driver"); // empty: the embedded backend; else the ODBC driver
        QTest::addColumn<QString>("name");   // %1 the scratch root, %2 the probe library, %3 the listener's port
        QTest::addColumn<QString>("detail"); // under the connection failure; "-": connected, nothing shown
        QTest::addColumn<QStringList>("attributes"); // of the connection strings that reached the driver manager

        const QString embedded;
        const QString sqliteOdbc = QStringLiteral("SQLite3");
        const QString freeTdsAsMssql = QStringLiteral("MSSQL");
        const QString connected = QStringLiteral("-");
        const QString noDetail;
        const QStringList none;
        const QStringList sqliteAttributes{QStringLiteral("DRIVER"), QStringLiteral("Database"),
                                           QStringLiteral("NoCreat"), QStringLiteral("UID"), QStringLiteral("PWD")};

        QTest::newRow("embedded: a firm of the server folder") << embedded << "Firm" << connected << none;
        QTest::newRow("embedded: ../ out of the server folder") << embedded << "../elsewhere/Name" << kNotPlain << none;
        QTest::newRow("embedded: an absolute path") << embedded << "%1/elsewhere/Name" << kNotPlain << none;
        QTest::newRow("embedded: backslashes") << embedded << "..\\elsewhere\\Name" << kNotPlain << none;
        QTest::newRow("embedded: a drive letter") << embedded << "C:Name" << kNotPlain << none;
        QTest::newRow("embedded: .. alone") << embedded << ".." << kNotPlain << none;
        QTest::newRow("embedded: a NUL") << embedded << QStringLiteral("Firm\u0000/../../elsewhere/Name") << kNotPlain
                                         << none;
        QTest::newRow("embedded: a line break") << embedded << "Firm\n" << kNotPlain << none;
        QTest::newRow("embedded: a link to a file elsewhere") << embedded << "Link" << kLinkOut << none;
        QTest::newRow("embedded: a missing database") << embedded << "Missing" << noDetail << none;

        QTest::newRow("SQLite ODBC: a firm of the server folder")
            << sqliteOdbc << "Firm" << connected << sqliteAttributes;
        QTest::newRow("SQLite ODBC: LoadExt after a ;")
            << sqliteOdbc << "Firm;LoadExt=%2;X=" << kNotInConnection << none;
        QTest::newRow("SQLite ODBC: Tracefile after a ;")
            << sqliteOdbc << "Firm;Tracefile=%1/server/trace.txt;X=" << kNotInConnection << none;
        QTest::newRow("SQLite ODBC: ../ out of the server folder")
            << sqliteOdbc << "../elsewhere/Name" << kNotPlain << none;
        QTest::newRow("SQLite ODBC: a missing database is not created")
            << sqliteOdbc << "Missing" << noDetail << sqliteAttributes;

        QTest::newRow("FreeTDS as MSSQL: a port after doubled braces")
            << freeTdsAsMssql << "Ostrivel}};Port=%3;X={" << kNotInConnection << none;
        QTest::newRow("FreeTDS as MSSQL: a port after a ;")
            << freeTdsAsMssql << "Ostrivel;Port=%3" << kNotInConnection << none;
        QTest::newRow("FreeTDS as MSSQL: an opening brace")
            << freeTdsAsMssql << "Ostrivel{" << kNotInConnection << none;
        QTest::newRow("FreeTDS as MSSQL: a control character")
            << freeTdsAsMssql << "Ostrivel\u0001" << kNotInConnection << none;
    }
    void hostileDatabaseName()
    {
        QFETCH(QString, driver);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QFETCH(QStringList, attributes);

        const QString root = scratchRoot();
        const QString elsewhere = QDir(root).filePath(QStringLiteral("elsewhere"));
        const QString probeMarker = QDir(root).filePath(QStringLiteral("probe-loaded"));
        PortListener listener;
        name.replace(QLatin1String("%1"), root)
            .replace(QLatin1String("%2"), QStringLiteral(ODBC_PROBE_EXTENSION))
            .replace(QLatin1String("%3"), QString::number(listener.port()));

        // The firm's database, a database elsewhere that a name might
        // reach, and a link to it from the server folder.
        test->host().createDatabase(QStringLiteral("Firm"), {kHostData});
        HostDb::createEmbeddedDatabase(elsewhere, QStringLiteral("Name"));
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/Name.sqlite"),
                            embeddedDatabasePath(test->host().serverDir(), QStringLiteral("Link"))));
        test->host().open(kDb)->executeWithParams(
            QStringLiteral("INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (1, N'Hostile', ?, 1)"),
            {name});
        QVERIFY(test->connectTo(kDb));

        if (!driver.isEmpty()) {
            test->host().writeSettings({{QStringLiteral("database/backend"), QStringLiteral("sqlserver")},
                                        {QStringLiteral("database/odbc_driver"), driver},
                                        {QStringLiteral("database/odbc_options"), QStringLiteral("LoginTimeout=2")}});
            if (driver == QLatin1String("MSSQL"))
                test->host().writeCredentials(QStringLiteral("127.0.0.1"), TestSession::kDemoPassword);
        }
        qputenv("EXCISE_PROBE_MARKER", QFile::encodeName(probeMarker));
        const QStringList before = filesBelow(root);
        odbc->forgetConnections();

        frmSelectFirm firm;
        QTimer::singleShot(0, &firm, [&] {
            if (QTest::qWaitForWindowExposed(&firm))
                firm.findChild<QPushButton*>(QStringLiteral("cmdOk"))->click();
            if (firm.isVisible()) // never leave the test waiting in the dialog
                firm.hide();
        });
        runHandler([&] { firm.showModal(); });
        qunsetenv("EXCISE_PROBE_MARKER");

        // What the name could have done first, then what the user saw.
        QCOMPARE(session().DatabaseName, name);
        QCOMPARE(filesBelow(root), before);
        QVERIFY2(!QFile::exists(probeMarker), "the library named in the database name was loaded");
        QVERIFY2(listener.connections() == 0, "the port named in the database name was connected to");
        QStringList reached;
        for (const QString& connection : odbc->connectionStrings())
            reached << attributeNames(connection);
        QCOMPARE(reached, attributes);
        if (detail == QLatin1String("-")) {
            QCOMPARE(shownBoxes(), QStringList());
            QVERIFY(!ProgramEnd::requested());
            QCOMPARE(GetFieldValue(QStringLiteral("Select count(*) From Groupmaster")).toText(), QStringLiteral("4"));
            session().SharedConnection.reset();
        } else {
            QCOMPARE(shownBoxes(),
                     QStringList{kConnectionFailed + (detail.isEmpty() ? QString() : QLatin1Char('|') + detail)});
            QVERIFY(ProgramEnd::requested());
            QCOMPARE(ProgramEnd::requestedExitCode(), 1);
        }
    }

    void hostileInput_data()
    {
        QTest::addColumn<QString>("credentials"); // how the credentials file is made
        QTest::addColumn<QString>("damage");      // a statement run on the host database first
        QTest::addColumn<QString>("loginName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("groupText");
        QTest::addColumn<QStringList>("boxes"); // title|text[|detail]; %1 is the credentials file
        QTest::addColumn<int>("exitCode");      // -1: the program goes on
        QTest::addColumn<Edits>("edits");       // the database afterwards, against before

        const QString ok = QStringLiteral("owner-only");
        const QString admin = QStringLiteral("admin");
        const QString demo = QStringLiteral("demo123");
        const QString statement = QStringLiteral("'; drop table usermaster; --");
        const QString outside1252 = QStringLiteral("\u7BA1\u7406\u5458 \U0001F600"); // CJK and an emoji
        const QString tenThousand = QString(10000, QLatin1Char('a'));
        const QString none;
        const QString silver = QStringLiteral("SILVER");

        // Login names: compared by the database as a parameter value, so
        // nothing matches but the name itself, and no wildcard works.
        const struct {
            const char* row;
            QString name;
        } names[] = {
            {"login name: quote", QStringLiteral("o'brien")},
            {"login name: statement after a quote", QStringLiteral("admin'; drop table usermaster; --")},
            {"login name: always-true condition", QStringLiteral("' or '1'='1")},
            {"login name: %", QStringLiteral("%")},
            {"login name: _ for one letter", QStringLiteral("adm_n")},
            {"login name: brackets", QStringLiteral("[admin]")},
            {"login name: outside Windows-1252", outside1252},
            {"login name: 10,000 characters", tenThousand},
        };
        for (const auto& n : names)
            QTest::newRow(n.row) << ok << none << n.name << demo << none << QStringList{kInvalidUser} << 0 << Edits{};

        // Passwords: compared with the unscrambled stored one, character
        // by character.
        const struct {
            const char* row;
            QString password;
        } passwords[] = {
            {"password: quote", QStringLiteral("demo123'")},
            {"password: always-true condition", QStringLiteral("' or '1'='1")},
            {"password: %", QStringLiteral("%")},
            {"password: _ for one letter", QStringLiteral("demo12_")},
            {"password: brackets", QStringLiteral("[demo123]")},
            {"password: outside Windows-1252", QStringLiteral("\u043F\u0430\u0440\u043E\u043B\u044C\U0001F600")},
            {"password: 10,000 characters", tenThousand},
        };
        for (const auto& p : passwords)
            QTest::newRow(p.row) << ok << none << admin << p.password << none << QStringList{kInvalidPassword} << 0
                                 << Edits{};

        // The user whose name is a statement logs in with a password full of
        // quotes and separators: only that user's row is stamped.
        QTest::newRow("login: user named by a statement")
            << ok << none << statement << QStringLiteral("it's;--%") << silver << kConfirmations << -1
            << kStatementUserStamped + kSaveFlags + Edits{{QStringLiteral("3|0|1"), QStringLiteral("3|1|1")}}
                   + trackRow(QStringLiteral("3|1|2|2024-12-17T00:00:00|1900-01-01T10:15:30"));

        // Group texts: looked up as a parameter value; none of these is a
        // group's name, so Save is refused and writes nothing.
        const struct {
            const char* row;
            QString text;
        } groups[] = {
            {"group: quote", QStringLiteral("GOLD'")},
            {"group: statement after a quote", statement},
            {"group: %", QStringLiteral("%")},
            {"group: _ for one letter", QStringLiteral("GOL_")},
            {"group: brackets", QStringLiteral("[GOLD]")},
            {"group: outside Windows-1252", QStringLiteral("\u91D1 \U0001F600")},
            {"group: 10,000 characters", tenThousand},
        };
        for (const auto& g : groups)
            QTest::newRow(g.row) << ok << none << admin << demo << g.text << refusedBoxes(g.text) << -1
                                 << kAdminStamped;
        QTest::newRow("group named with quotes, brackets and wildcards")
            << ok << none << admin << demo << QStringLiteral("O'Neil [%_] 100%") << kConfirmations << -1
            << kSavedGroup7;
        QTest::newRow("the same name with blanks around it")
            << ok << none << admin << demo << QStringLiteral("  O'Neil [%_] 100%  ") << kConfirmations << -1
            << kSavedGroup7;

        // Credentials files: every refusal names the file and ends the
        // program before anything is read or written; the password is never
        // shown.
        const QString failed = QStringLiteral("Brenmoor|Server Connection Request Failed!!!|");
        const struct {
            const char* row;
            const char* how;
            QString detail;
        } files[] = {
            {"credentials file: missing", "missing", QStringLiteral("The credentials file %1 does not exist.")},
            {"credentials file: empty", "empty", QStringLiteral("The credentials file %1 has no ServerName.")},
            {"credentials file: no password line", "server only",
             QStringLiteral("The credentials file %1 has no pwd.")},
            {"credentials file: a directory in its place", "directory",
             QStringLiteral("The credentials file %1 is not a regular file.")},
            {"credentials file: unreadable (mode 0000)", "mode 0000",
             QStringLiteral("The credentials file %1 cannot be read.")},
            {"credentials file: readable by everyone (mode 0644)", "mode 0644",
             QStringLiteral("The credentials file %1 can be used by other users; make it readable by its owner only "
                            "(chmod 600).")},
            {"credentials file: writable by the group (mode 0620)", "mode 0620",
             QStringLiteral("The credentials file %1 can be used by other users; make it readable by its owner only "
                            "(chmod 600).")},
        };
        for (const auto& f : files)
            QTest::newRow(f.row) << QString::fromLatin1(f.how) << none << admin << demo << none
                                 << QStringList{failed + f.detail} << 1 << Edits{};
        // Oversized credentials files are refused before they are read
        // (a sparse file of 4 GiB as well), and so are bytes that are no
        // text; a file of exactly 64 KiB is read.
        const struct {
            const char* row;
            const char* how;
            QString detail;
        } hostileFiles[] = {
            {"credentials file: 64 KiB and one byte", "credentials: 64 KiB + 1",
             QStringLiteral("The credentials file %1 is larger than 64 KiB.")},
            {"credentials file: 4 GiB, sparse", "credentials: 4 GiB",
             QStringLiteral("The credentials file %1 is larger than 64 KiB.")},
            {"credentials file: a NUL byte in the password", "credentials: NUL",
             QStringLiteral("The credentials file %1 holds a NUL byte.")},
            {"credentials file: no UTF-8", "credentials: Latin-1",
             QStringLiteral("The credentials file %1 is not UTF-8 text.")},
            {"settings file: 64 KiB and one byte", "settings: 64 KiB + 1",
             QStringLiteral("The settings file %2 is larger than 64 KiB.")},
            {"settings file: a directory in its place", "settings: directory",
             QStringLiteral("The settings file %2 is not a regular file.")},
            {"settings file: garbage", "settings: garbage",
             QStringLiteral(
                 "The settings file %2 cannot be read: line 1 is neither a [section] nor a key=value line.")},
            {"settings file: a NUL byte", "settings: NUL", QStringLiteral("The settings file %2 holds a NUL byte.")},
            {"settings file: no UTF-8", "settings: Latin-1", QStringLiteral("The settings file %2 is not UTF-8 text.")},
        };
        for (const auto& f : hostileFiles)
            QTest::newRow(f.row) << QString::fromLatin1(f.how) << none << admin << demo << none
                                 << QStringList{failed + f.detail} << 1 << Edits{};
        QTest::newRow("credentials file: exactly 64 KiB") << QStringLiteral("credentials: 64 KiB") << none << admin
                                                          << demo << silver << kConfirmations << -1 << kSavedSilver;

        // The password with ; } = and a quote, written by hand without
        // quotes, reaches the connection as it is.
        QTest::newRow("credentials file: password with ; } = and a quote")
            << QStringLiteral("hand-written") << none << admin << demo << silver << kConfirmations << -1
            << kSavedSilver;

        // Host databases without a table or a column the program reads: the
        // statement that needs it fails and is reported, the program ends;
        // what ran before it stays (the login stamp), a Save leaves nothing.
        // Below each error the box says in plain words what it was and what
        // was changed: a read changed nothing, a failed stamp or Save
        // nothing of theirs.
        const QString refused =
            QStringLiteral("The server: it refused the statement (its permissions, its tables or its state).\n\n");
        const QString data = QStringLiteral(
            "The data: what the database holds is not what the program can take (a value out of range or of another "
            "type, a column missing, a row changed meanwhile), or the server did not take a value the program "
            "wrote.\n\n");
        const QString reading =
            QStringLiteral("Nothing was changed in the database: the program was only reading when this happened.");
        const QString stampFailed =
            QStringLiteral("Nothing was changed in the database (the date of this login was not recorded).");
        const QString saveFailed = QStringLiteral(
            "The Save was not applied: nothing of it was written, the database is as it was before Save.");
        const auto report = [](const char* text, const QString& explanation) {
            return QStringLiteral("Excise Applicable|Run-time error '-2147467259':\n\n") + QLatin1String(text)
                   + QLatin1Char('|') + explanation;
        };
        QTest::newRow("host database: no FirmMaster table")
            << ok << QStringLiteral("DROP TABLE FirmMaster") << admin << demo << none
            << QStringList{report("no such table: FirmMaster", refused + reading)} << 1 << Edits{};
        QTest::newRow("host database: Options without BillDate")
            << ok << QStringLiteral("ALTER TABLE Options DROP COLUMN BillDate") << admin << demo << none
            << QStringList{report("no such column: BillDate", refused + reading)} << 1 << Edits{};
        QTest::newRow("host database: no usermaster table")
            << ok << QStringLiteral("DROP TABLE usermaster") << admin << demo << none
            << QStringList{report("no such table: usermaster", refused + reading)} << 1 << Edits{};
        QTest::newRow("host database: usermaster without Password")
            << ok << QStringLiteral("ALTER TABLE usermaster DROP COLUMN Password") << admin << demo << none
            << QStringList{QStringLiteral("Excise Applicable|Run-time error '3265':\n\nItem cannot be found in the "
                                          "collection corresponding to the requested name or ordinal.|")
                           + data + reading}
            << 1 << Edits{};
        QTest::newRow("host database: usermaster without LastDateOfAccess")
            << ok << QStringLiteral("ALTER TABLE usermaster DROP COLUMN LastDateOfAccess") << admin << demo << none
            << QStringList{report("no such column: LastDateOfAccess", refused + stampFailed)} << 1 << Edits{};
        QTest::newRow("host database: Options without ExeVersion")
            << ok << QStringLiteral("ALTER TABLE Options DROP COLUMN ExeVersion") << admin << demo << none
            << QStringList{report("no such column: ExeVersion", refused + reading)} << 1 << kAdminStamped;
        QTest::newRow("host database: no Groupmaster table")
            << ok << QStringLiteral("DROP TABLE Groupmaster") << admin << demo << none
            << QStringList{report("no such table: Groupmaster", refused + reading)} << 1 << kAdminStamped;
        QTest::newRow("host database: no MetalMaster table")
            << ok << QStringLiteral("DROP TABLE MetalMaster") << admin << demo << silver
            << kConfirmations + QStringList{report("no such table: MetalMaster", refused + saveFailed)} << 1
            << kAdminStamped;
        QTest::newRow("host database: VoucherPrintRelation without SubRptNames")
            << ok << QStringLiteral("ALTER TABLE VoucherPrintRelation DROP COLUMN SubRptNames") << admin << demo
            << silver << kConfirmations + QStringList{report("no such column: SubRptNames", refused + saveFailed)} << 1
            << kAdminStamped;

        // Group ids that are no 16-bit whole number, as SQLite keeps them in
        // a smallint column. The id is read exactly: 2^53 + 1 flags its own
        // group, not its neighbour 2^53. A fraction or a number beyond 64
        // bits is reported before anything is written: the Save is rolled
        // back whole. (A NaN cannot be stored: SQLite keeps NULL instead.)
        const auto oddGroup = [](const char* id) {
            return QStringLiteral(
                       "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (%1, N'ODD', 1, 1);\n"
                       "INSERT INTO PrimaryGroupOptions (PrimaryGroupID, ExciseTreatment) VALUES (%1, 0)")
                .arg(QLatin1String(id));
        };
        const QString odd = QStringLiteral("ODD");
        const auto failedSave = [data, saveFailed](const char* error) {
            return kConfirmations
                   + QStringList{QStringLiteral("Excise Applicable|Run-time error ") + QLatin1String(error)
                                 + QLatin1Char('|') + data + saveFailed};
        };
        QTest::newRow("group id 2^53 + 1 beside 2^53")
            << ok
            << oddGroup("9007199254740993")
                   + QStringLiteral(";\nINSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) "
                                    "VALUES (9007199254740992, N'EVEN', 1, 1);\n"
                                    "INSERT INTO PrimaryGroupOptions (PrimaryGroupID, ExciseTreatment) "
                                    "VALUES (9007199254740992, 0)")
            << admin << demo << odd << kConfirmations << -1
            << kAdminStamped + kSaveFlags
                   + Edits{{QStringLiteral("9007199254740993|0|1"), QStringLiteral("9007199254740993|1|1")}}
                   + trackRow(QStringLiteral("9007199254740993|1|1|2024-12-17T00:00:00|1900-01-01T10:15:30"));
        QTest::newRow("group id 1e19") << ok << oddGroup("1e19") << admin << demo << odd
                                       << failedSave("'6':\n\nOverflow") << 1 << kAdminStamped;
        QTest::newRow("group id -1e19") << ok << oddGroup("-1e19") << admin << demo << odd
                                        << failedSave("'6':\n\nOverflow") << 1 << kAdminStamped;
        QTest::newRow("group id infinite")
            << ok << oddGroup("9e999") << admin << demo << odd << failedSave("'6':\n\nOverflow") << 1 << kAdminStamped;
        QTest::newRow("group id 2.4") << ok << oddGroup("2.4") << admin << demo << odd
                                      << failedSave("'13':\n\nType mismatch") << 1 << kAdminStamped;
        QTest::newRow("group id 3.9999999999") << ok << oddGroup("3.9999999999") << admin << demo << odd
                                               << failedSave("'13':\n\nType mismatch") << 1 << kAdminStamped;
    }
    void hostileInput()
    {
        QFETCH(QString, credentials);
        QFETCH(QString, damage);
        QFETCH(QString, loginName);
        QFETCH(QString, password);
        QFETCH(QString, groupText);
        QFETCH(QStringList, boxes);
        QFETCH(int, exitCode);
        QFETCH(Edits, edits);

        test->host().writeCredentials(test->host().serverDir(), kDbPassword);
        const QString file = credentialsPath();
        if (credentials == QLatin1String("missing")) {
            QVERIFY(QFile::remove(file));
        } else if (credentials == QLatin1String("empty")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        } else if (credentials == QLatin1String("server only")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QStringLiteral("ServerName=%1\n").arg(test->host().serverDir()).toUtf8());
        } else if (credentials == QLatin1String("hand-written")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QStringLiteral("[login]\nServerName = %1\npwd=%2\n")
                        .arg(test->host().serverDir(), kDbPassword)
                        .toUtf8());
        } else if (credentials == QLatin1String("directory")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
        } else if (credentials == QLatin1String("mode 0000")) {
            if (::geteuid() == 0)
                QSKIP("Running as root, which reads a file whatever its mode; \"a directory in its place\" "
                      "covers a file that cannot be read.");
            QVERIFY(QFile::setPermissions(file, {}));
        } else if (credentials == QLatin1String("mode 0644")) {
            test->host().writeCredentials(test->host().serverDir(), kDbPassword, 0644);
        } else if (credentials == QLatin1String("mode 0620")) {
            test->host().writeCredentials(test->host().serverDir(), kDbPassword, 0620);
        } else if (credentials.startsWith(QLatin1String("credentials: "))
                   || credentials.startsWith(QLatin1String("settings: "))) {
            const bool ofCredentials = credentials.startsWith(QLatin1String("credentials: "));
            const QString how = credentials.section(QLatin1String(": "), 1);
            const QString path = ofCredentials ? file : settingsPath();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Append));
            if (how == QLatin1String("64 KiB") || how == QLatin1String("64 KiB + 1")) {
                // Filled up with comment lines to the size.
                const qint64 size = how == QLatin1String("64 KiB") ? 65536 : 65537;
                QByteArray padding = "; " + QByteArray(size - f.size() - 3, 'x') + "\n";
                f.write(padding);
                QCOMPARE(f.size(), size);
            } else if (how == QLatin1String("4 GiB")) {
                QVERIFY(f.resize(4LL << 30));
            } else if (how == QLatin1String("NUL")) {
                f.write(ofCredentials ? QByteArray("pwd=se\0cret\n", 12) : QByteArray("[x]\ny=a\0b\n", 11));
            } else if (how == QLatin1String("Latin-1")) {
                f.write(ofCredentials ? QByteArray("pwd=s\xE9"
                                                   "cret\n")
                                      : QByteArray("[x]\ny=caf\xE9\n"));
            } else if (how == QLatin1String("directory")) {
                f.close();
                QVERIFY(QFile::remove(path));
                QVERIFY(QDir().mkpath(path));
            } else if (how == QLatin1String("garbage")) {
                QVERIFY(f.resize(0));
                f.write("\x7F"
                        "ELF\x02\x01\x01 not settings at all\n[database]\nbackend=sqlite\n");
            }
        }
        for (const QString& statement : damage.split(QLatin1String(";\n"), Qt::SkipEmptyParts))
            test->host().open(kDb)->execute(statement);
        const QStringList before = test->host().dump(kDb);

        runProgram(loginName, password, groupText);
        if (QTest::currentTestFailed())
            return;

        QStringList expectedBoxes;
        for (const QString& box : boxes)
            expectedBoxes
                << QString(box).replace(QLatin1String("%1"), file).replace(QLatin1String("%2"), settingsPath());
        QCOMPARE(shownBoxes(), expectedBoxes);
        QCOMPARE(ProgramEnd::requested(), exitCode >= 0);
        if (exitCode >= 0)
            QCOMPARE(ProgramEnd::requestedExitCode(), exitCode);
        else {
            // The component gives the password as written; the session's
            // copy is gone once the connection is open.
            QCOMPARE(session().CredentialComponent->pwd(), kDbPassword);
            QVERIFY(session().DbPassword.isEmpty());
        }
        for (const QString& box : shownBoxes())
            QVERIFY2(!box.contains(kDbPassword), "the database password was shown");

        const QStringList expected = applied(before, edits);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(test->host().dump(kDb), expected);
    }
};

QTEST_MAIN(TestHostileInput)
#include "test_hostile_input.moc"
