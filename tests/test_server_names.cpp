// Names in any script, through every path: a firm, its database, a login
// and the group saved, named in Devanagari, Gujarati, Cyrillic, with emoji,
// and to the full width of their columns, on the embedded backend and on the
// T-SQL server through the run's ODBC driver (FreeTDS, or the double of
// Microsoft's driver). Each name is stored as written, shown in the lists,
// found by the lookups that take it as a parameter (the firm's database,
// the login, the group of the Save), and the Save, its dry run and the
// login's stamp write what they write for a Latin name.
#include "core/ConnectionFactory.h"
#include "core/FreeTdsConfiguration.h"
#include "core/OdbcApi.h"
#include "core/SecretText.h"
#include "excise/ExciseWindowData.h"
#include "excise/SaveRehearsal.h"
#include "hostaccess/modBase.h"
#include "startup/FirmChoice.h"
#include "startup/LoginCheck.h"
#include "support/SaveCases.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QtTest>

namespace {

using namespace SaveCases;

QString times(const QString& s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A text for an N'...' literal of a script.
QString literal(const QString& s)
{
    QString quoted = s;
    return QStringLiteral("N'") + quoted.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// The login's password, scrambled with the fixture's key 158 (demo123).
// Test data only.
const QString kScrambledDemo123 = QStringLiteral(":91/mlk");
const QString kDemo123 = QStringLiteral("demo123");

} // namespace

class TestServerNames : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;
    QStringList made; // server databases to drop at the end

private slots:
    void initTestCase() { server = std::make_unique<TsqlServer>(); }
    void cleanupTestCase()
    {
        for (const QString& database : made)
            server->dropDatabase(database);
        server.reset();
    }
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    // Why the program binds every text wide: through the run's driver, a
    // name bound as SQL_C_WCHAR to SQL_WVARCHAR arrives as written; bound
    // narrow (SQL_C_CHAR to SQL_VARCHAR, as Qt's ODBC driver binds it on
    // FreeTDS), Microsoft's drivers (the double) pass it through the
    // client's ANSI code page, where the Devanagari letters become '?',
    // and FreeTDS converts it to the server's code page, which refuses them
    // or does not keep them.
    void wideAndNarrowTextParameters()
    {
        const QString db = TsqlServer::database(QStringLiteral("ServerNamesText"));
        try {
            server->createDatabase(db);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        made << db;
        const QString name = QStringLiteral("सोना ü");
        QString connection = odbcConnectionString(server->params(db));
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        {
            // As the program connects: FreeTDS reads the program's own
            // configuration (the server's certificate authority) meanwhile.
            const FreeTdsConfiguration::InPlace configuration(server->params(db));
            QVERIFY(SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, odbcText(connection), SQLSMALLINT(connection.size()),
                                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        }
        // The value of `SELECT CAST(? AS nvarchar(50))` with the name bound
        // so; a null QString when the statement fails.
        const auto roundTrip = [&](bool wide) {
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            QString wideValue = name; // NOLINT(performance-unnecessary-copy-initialization): as odbcText wants it
            QByteArray narrowValue = name.toUtf8();
            SQLLEN length = wide ? SQLLEN(wideValue.size() * 2) : SQLLEN(narrowValue.size());
            if (wide)
                SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, SQLULEN(wideValue.size()), 0,
                                 odbcText(wideValue), length, &length);
            else
                SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, SQLULEN(narrowValue.size()), 0,
                                 narrowValue.data(), length, &length);
            QString sql = QStringLiteral("SELECT CAST(? AS nvarchar(50))");
            QString out;
            if (SQL_SUCCEEDED(SQLExecDirectW(stmt, odbcText(sql), SQLINTEGER(sql.size())))
                && SQL_SUCCEEDED(SQLFetch(stmt))) {
                SQLWCHAR value[64] = {};
                SQLLEN read = 0;
                if (SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, value, sizeof value, &read)) && read >= 0)
                    out = fromOdbcText(value, qsizetype(read / 2));
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return out;
        };
        const QString wide = roundTrip(true);
        const QString narrow = roundTrip(false);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        wipeSecret(connection);

        QCOMPARE(wide, name);
        if (TsqlServer::throughDouble())
            QCOMPARE(narrow, QStringLiteral("???? ü"));
        else
            QVERIFY2(narrow != name, qPrintable(narrow));
        qInfo("bound narrow, %s arrives as \"%s\"", qPrintable(name),
              narrow.isNull() ? "(refused)" : qPrintable(narrow));
    }

    // A text longer than the pieces in which the connection reads a value
    // (4096 UTF-16 places), with letters of every width, comes back whole.
    void longTextReadWhole()
    {
        const QString db = TsqlServer::database(QStringLiteral("ServerNamesText"));
        const QString text = times(QStringLiteral("सोना💍Ж-"), 1200); // 7200 places
        QString back;
        try {
            server->createDatabase(db);
            made << db;
            const ResultSet rs =
                server->connection(db).query(QStringLiteral("Select CAST(? AS nvarchar(max))"), {text});
            back = rs.rows.value(0).value(0).toString();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(back.size(), text.size());
        QVERIFY(back == text);
    }

    void namesThroughEveryPath_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("group");    // Groupmaster.Name, nvarchar(100)
        QTest::addColumn<QString>("firm");     // FirmMaster.Name, nvarchar(100)
        QTest::addColumn<QString>("database"); // FirmMaster.DatabaseName, nvarchar(128): embedded only
        QTest::addColumn<QString>("login");    // usermaster.loginName, nvarchar(50)
        struct Names {
            const char* script;
            QString group, firm, database, login;
        };
        const Names names[] = {
            {"Devanagari", QStringLiteral("सोना"), QStringLiteral("ओस्ट्रिवेल ज्वैलर्स"), QStringLiteral("सोनाफर्म"),
             QStringLiteral("प्रबंधक")},
            {"Gujarati", QStringLiteral("સોનું"), QStringLiteral("ઓસ્ટ્રિવેલ ઝવેરી"), QStringLiteral("સોનુંપેઢી"),
             QStringLiteral("વ્યવસ્થાપક")},
            {"Cyrillic", QStringLiteral("Золото"), QStringLiteral("Ювелирный дом"), QStringLiteral("Ювелир"),
             QStringLiteral("Админ")},
            {"one Cyrillic letter", QStringLiteral("GOLD Ж"), QStringLiteral("Firm Ж"), QStringLiteral("FirmЖ"),
             QStringLiteral("adminЖ")},
            {"emoji", QStringLiteral("💍 GOLD"), QStringLiteral("💎 Ostrivel"), QStringLiteral("Gems💎"),
             QStringLiteral("👤admin")},
            // The full width of each column (an emoji takes two of its
            // UTF-16 places); a database file name of the embedded backend
            // may take 255 bytes, so 80 Devanagari letters there.
            {"full width", times(QStringLiteral("स"), 100), times(QStringLiteral("💍"), 50),
             times(QStringLiteral("ज"), 80), times(QStringLiteral("ગ"), 50)},
        };
        for (const bool onServer : {false, true})
            for (const Names& n : names)
                QTest::addRow("%s, %s", onServer ? "server" : "embedded", n.script)
                    << onServer << n.group << n.firm << n.database << n.login;
    }
    void namesThroughEveryPath()
    {
        QFETCH(bool, onServer);
        QFETCH(QString, group);
        QFETCH(QString, firm);
        QFETCH(QString, database);
        QFETCH(QString, login);
        // The T-SQL engine cannot serve a session in a database whose name
        // holds some of these letters (docs/tsql-engine.md): on the server
        // the firm's database has a plain name, its other names are the
        // case's. The embedded backend takes the case's name for the file.
        if (onServer)
            database = TsqlServer::database(QStringLiteral("ServerNamesFirm"));
        const QString hostDb = TsqlServer::database(QStringLiteral("ServerNames"));

        // The host database lists the firm; the firm's database has the
        // group (GroupID 2, the gold group) and the login.
        const QStringList hostScripts{
            QStringLiteral("INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES (1, %1, %2, 1)\nGO\n")
                .arg(literal(firm), literal(database))};
        const QStringList firmScripts{
            kHost, kTrackTable,
            QStringLiteral("Update Groupmaster Set Name = %1 Where GroupID = 2\nGO\n").arg(literal(group)),
            QStringLiteral("INSERT INTO usermaster (UserId, loginName, Password) VALUES (1, %1, N'%2')\nGO\n")
                .arg(literal(login), kScrambledDemo123)};
        try {
            if (onServer) {
                server->createDatabase(hostDb, hostScripts);
                server->createDatabase(database, firmScripts);
                made << hostDb << database;
                server->pointProgramAt(test->host());
            } else {
                test->host().createDatabase(hostDb, hostScripts);
                test->host().createDatabase(database, firmScripts);
            }
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        const auto rows = [&](const QString& db, const QString& sql) {
            return onServer ? server->rows(db, sql) : test->host().rows(db, sql);
        };
        QCOMPARE(rows(hostDb, QStringLiteral("Select Name, DatabaseName From FirmMaster")),
                 QStringList{firm + QLatin1Char('|') + database});

        QVERIFY(test->connectTo(hostDb));
        ComboItems firms, groups;
        QString caption;
        LoginResult result;
        SaveRehearsal rehearsal;
        runHandler([&] {
            // The firm as the firm dialog shows and chooses it, then the
            // connection to its database.
            firms = enabledFirms();
            chooseFirm(firms.data.value(0));
            OpenConnection();
            if (ProgramEnd::requested())
                return;
            caption = loginCaption();
            session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
            session().HomeBranchID = 1;
            result = verifyLogin(login, kDemo123);
            groups = primaryGroups();
            rehearsal = rehearseSave(currentConnection(), group);
        });
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));
        QCOMPARE(firms.texts, QStringList{firm});
        QCOMPARE(session().DatabaseName, database);
        QCOMPARE(caption, session().ServerName + QLatin1Char('-') + database + QStringLiteral(" : Version 1.0.1"));
        QCOMPARE(result.outcome, LoginResult::Outcome::Accepted);
        QCOMPARE(int(result.userId), 1);
        // (The engine lists an updated row after the others.)
        QVERIFY(groups.texts.contains(group));
        QCOMPARE(rehearsal.error, QString());
        QVERIFY(rehearsal.summary.join(QLatin1Char('\n')).contains(QLatin1String("Gold Sale-EXCISE")));

        test->save(group);
        QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().text));

        // Stored as written, and the Save and the stamp wrote their rows.
        QCOMPARE(rows(database, QStringLiteral("Select Name From Groupmaster Where GroupID = 2")), QStringList{group});
        QCOMPARE(rows(database, QStringLiteral("Select loginName, LastDateOfAccess From usermaster")),
                 QStringList{login + QStringLiteral("|2024-12-17T00:00:00")});
        QCOMPARE(rows(database, QStringLiteral("Select ExciseTreatment From PrimaryGroupOptions Where "
                                               "PrimaryGroupID = 2")),
                 QStringList{QStringLiteral("1")});
        QCOMPARE(rows(database, QStringLiteral("Select count(*) From VoucherTypeMaster Where PrimaryGroupIDs = '2'")),
                 QStringList{QStringLiteral("5")});
        QCOMPARE(rows(database, QStringLiteral("Select PrimaryGroupID, UserID From ExciseApplicableTrack")),
                 QStringList{QStringLiteral("2|1")});
        session().SharedConnection.reset();
        if (onServer) {
            server->dropDatabase(database);
            server->dropDatabase(hostDb);
            made.removeAll(database);
            made.removeAll(hostDb);
        }
    }
};

QTEST_MAIN(TestServerNames)
#include "test_server_names.moc"
