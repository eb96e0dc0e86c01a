// The login check without its dialog, on a small embedded host database:
// the lookup of the typed name as a parameter, the walk over the rows that
// share it, the password comparison, the user recorded in the session and
// the one row stamped with the bill date; refusals that write nothing, and
// the errors the check does not handle.
#include "core/ForwardingConnection.h"
#include "core/ProgramError.h"
#include "startup/LoginCheck.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

// Passwords scrambled with the fixture's key 158 (stored code = 158 - clear
// code); the clear text is in each comment. Test data only.
const QString kUsers = QStringLiteral("INSERT INTO usermaster (UserId, loginName, Password, LastDateOfAccess) VALUES\n"
                                      "    (1, N'admin', N':91/mlk', '20241210'),\n" // demo123
                                      "    (2, N'shared', N'/*69,l', '20241102'),\n" // other2
                                      "    (3, N'shared', N'+=19kk', '20241103'),\n" // same33
                                      "    (5, N'shared', N'+=19kk', '20241105'),\n" // same33 again
                                      "    (4, N'Mixed', N'[=+9U+', '20241104'),\n"  // CaseIs
                                      "    (6, N'nopass', N'', '20241106'),\n"       // (empty)
                                      "    (7, N'nullfirst', NULL, '20241107'),\n"
                                      "    (8, N'nullfirst', N'2=*9m', '20241108'),\n" // late1
                                      "    (9, N'nulllast', N'9=,2%m', '20241109'),\n" // early1
                                      "    (10, N'nulllast', NULL, '20241110'),\n"
                                      "    (40000, N'bigid', N'<57m', '20241111'),\n"    // big1
                                      "    (12, N'o''brien', N'5*w+cqqy', '20241112')\n" // it's;--%
                                      "GO\n");

const QString kLookup = QStringLiteral("Select * From usermaster Where loginName = ?");
// Every column the lookup read but the date-time: UserName is NULL in these
// rows, Enabled 1.
const QString kStamp =
    QStringLiteral("Update usermaster Set LastDateOfAccess = ? Where [UserId] = ? And [loginName] = ? "
                   "And [Password] = ? And [UserName] Is Null And [Enabled] = ?");

// usermaster as a host may have it, without a key: two users share the
// UserId 5, a user has a row for each branch, and two rows are alike in
// every value the stamp compares (they differ in the date-time alone).
const QString kKeylessUsers = QStringLiteral(
    "DROP TABLE usermaster\nGO\n"
    "CREATE TABLE usermaster ([UserId] [smallint] NOT NULL, [loginName] [nvarchar](50) NOT NULL, "
    "[Password] [nvarchar](50) NULL, [BranchID] [smallint] NULL, [LastDateOfAccess] [datetime] NULL)\nGO\n"
    "INSERT INTO usermaster (UserId, loginName, Password, BranchID, LastDateOfAccess) VALUES\n"
    "    (5, N'anna', N':91/mlk', 1, '20241201'),\n" // demo123
    "    (5, N'bert', N'/*69,l', 1, '20241202'),\n"  // other2
    "    (6, N'twin', N'+=19kk', 1, '20241203'),\n"  // same33
    "    (6, N'twin', N'+=19kk', 1, '20241204'),\n"  // the same row again
    "    (7, N'rita', N'+=19kk', 1, '20241205'),\n"  // same33, branch 1
    "    (7, N'rita', N'+=19kk', 2, '20241206')\n"   // and branch 2
    "GO\n");

const QDateTime kBillDate(QDate(2024, 12, 17), QTime(0, 0));

using Outcome = LoginResult::Outcome;

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestLoginCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    RecordingConnection* recording = nullptr;

    // usermaster as it stands: UserId|loginName|Password|LastDateOfAccess.
    QStringList users() const
    {
        return test->host().rows(QStringLiteral("Ostrivel"),
                                 QStringLiteral("Select UserId, loginName, Password, LastDateOfAccess From usermaster "
                                                "Order By UserId"));
    }

private slots:
    void init()
    {
        test = std::make_unique<TestSession>();
        test->host().createDatabase(QStringLiteral("Ostrivel"), {kUsers});
        recording = &test->connectRecorded(QStringLiteral("Ostrivel"));
        session().BillDate = kBillDate;
    }
    void cleanup()
    {
        recording = nullptr;
        test.reset();
    }

    void accepted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("userId");
        QTest::newRow("demo user") << "admin"
                                   << "demo123" << 1;
        QTest::newRow("same name: first row whose password matches") << "shared"
                                                                     << "same33" << 3;
        QTest::newRow("same name: a later row") << "shared"
                                                << "other2" << 2;
        QTest::newRow("name matched by the database's equality") << "MIXED"
                                                                 << "CaseIs" << 4;
        QTest::newRow("empty password for an empty stored one") << "nopass"
                                                                << "" << 6;
        QTest::newRow("NULL password after the match is not reached") << "nulllast"
                                                                      << "early1" << 9;
        QTest::newRow("quotes and separators as typed") << "o'brien"
                                                        << "it's;--%" << 12;
    }
    // The user is recorded and only that user's row gets the bill date.
    void accepted()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, userId);
        const QStringList before = users();

        const LoginResult result = verifyLogin(name, password);

        QCOMPARE(result.outcome, Outcome::Accepted);
        QCOMPARE(result.userId, qint16(userId));
        QCOMPARE(session().UserId, qint16(userId));
        // The row addressed by the values read from it, in a transaction
        // that is committed once one row has changed.
        using Entry = RecordingConnection::Entry;
        const auto& e = recording->entries();
        QCOMPARE(int(e.size()), 4);
        QCOMPARE(e[0].sql, kLookup);
        QCOMPARE(e[0].params, QVariantList{name});
        QCOMPARE(e[1].kind, Entry::Begin);
        QCOMPARE(e[2].sql, kStamp);
        QCOMPARE(e[2].params.size(), 5);
        QCOMPARE(e[2].params[0].toDateTime(), kBillDate);
        QCOMPARE(e[2].params[1].toInt(), userId);
        const QStringList row =
            before.filter(QRegularExpression(QStringLiteral("^%1\\|").arg(userId))).value(0).split(QLatin1Char('|'));
        QCOMPARE(e[2].params[2].toString(), row.value(1));
        QCOMPARE(e[2].params[3].toString(), row.value(2));
        QCOMPARE(e[2].params[4].toInt(), 1);
        QCOMPARE(e[3].kind, Entry::Commit);

        QStringList expected = before;
        for (QString& line : expected)
            if (line.startsWith(QString::number(userId) + QLatin1Char('|')))
                line = line.section(QLatin1Char('|'), 0, 2) + QStringLiteral("|2024-12-17T00:00:00");
        QCOMPARE(users(), expected);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Outcome>("outcome");
        const QString longText(300, QLatin1Char('a'));
        const Outcome unknown = Outcome::UnknownUser;
        const Outcome wrong = Outcome::WrongPassword;
        QTest::newRow("unknown name") << "nobody"
                                      << "demo123" << unknown;
        QTest::newRow("wrong password") << "admin"
                                        << "demo12" << wrong;
        QTest::newRow("password differs in letter case") << "admin"
                                                         << "DEMO123" << wrong;
        QTest::newRow("empty password") << "admin"
                                        << "" << wrong;
        QTest::newRow("password for an empty stored one") << "nopass"
                                                          << "x" << wrong;
        QTest::newRow("name with quote and comment") << "admin'--"
                                                     << "demo123" << unknown;
        QTest::newRow("name that is always true as SQL") << "' OR '1'='1"
                                                         << "demo123" << unknown;
        QTest::newRow("name wildcard") << "%"
                                       << "demo123" << unknown;
        QTest::newRow("name with statement separator") << "admin; Delete From usermaster"
                                                       << "x" << unknown;
        QTest::newRow("name of 300 characters") << longText << "demo123" << unknown;
        QTest::newRow("password that is always true as SQL") << "admin"
                                                             << "' OR '1'='1" << wrong;
        QTest::newRow("password with comment") << "admin"
                                               << "demo123'--" << wrong;
        QTest::newRow("password wildcard") << "admin"
                                           << "%" << wrong;
        QTest::newRow("password with separator") << "shared"
                                                 << "same33;" << wrong;
        QTest::newRow("password of 300 characters") << "admin" << longText << wrong;
    }
    // A wrong name or password: the lookup alone, nothing written.
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(Outcome, outcome);
        const QStringList before = users();

        const LoginResult result = verifyLogin(name, password);

        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.userId, qint16(0));
        QCOMPARE(session().UserId, qint16(0));
        QCOMPARE(recording->statements(), QStringList{kLookup});
        QCOMPARE(recording->entries().front().params, QVariantList{name});
        QCOMPARE(users(), before);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("failAtStatement");
        QTest::addColumn<long>("number");
        QTest::addColumn<QString>("description");
        QTest::newRow("NULL password reached before a match") << "nullfirst"
                                                              << "late1" << 0 << 94L << "Invalid use of Null";
        QTest::newRow("UserId outside 16 bits") << "bigid"
                                                << "big1" << 0 << 6L << "Overflow";
        QTest::newRow("refused save") << "admin"
                                      << "demo123" << 2 << ProgramError::kUnspecified
                                      << "Injected failure at statement 2: " + kStamp;
    }
    // Errors that the check passes on leave every row as it was.
    void errors()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, failAtStatement);
        QFETCH(long, number);
        QFETCH(QString, description);
        const QStringList before = users();
        test->hook().failAt(failAtStatement);

        try {
            verifyLogin(name, password);
            QFAIL("no error");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), number);
            QCOMPARE(e.description(), description);
        }
        QCOMPARE(users(), before);
    }

    void keylessUserTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<long>("userId");
        QTest::addColumn<long>("number"); // 0: accepted
        QTest::addColumn<QStringList>("after");
        const QStringList before{"5|anna|2024-12-01T00:00:00", "5|bert|2024-12-02T00:00:00",
                                 "6|twin|2024-12-03T00:00:00", "6|twin|2024-12-04T00:00:00",
                                 "7|rita|2024-12-05T00:00:00", "7|rita|2024-12-06T00:00:00"};
        QStringList bertStamped = before;
        bertStamped[1] = QStringLiteral("5|bert|2024-12-17T00:00:00");
        QTest::newRow("one of two users with one UserId") << "bert"
                                                          << "other2" << 5L << 0L << bertStamped;
        // The first row of the answer matches; its branch tells it apart.
        QStringList ritaStamped = before;
        ritaStamped[4] = QStringLiteral("7|rita|2024-12-06T00:00:00");
        ritaStamped[5] = QStringLiteral("7|rita|2024-12-17T00:00:00");
        QTest::newRow("a user's row of one branch") << "rita"
                                                    << "same33" << 7L << 0L << ritaStamped;
        // Nothing tells the two rows apart: neither is stamped, and the login
        // ends with the error of an update that changes more than its row.
        QTest::newRow("two rows alike") << "twin"
                                        << "same33" << 6L << ProgramError::kUnspecified << before;
    }
    // On a usermaster without a key only the matched row is stamped, or none.
    void keylessUserTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(long, userId);
        QFETCH(long, number);
        QFETCH(QStringList, after);
        test->host().createDatabase(QStringLiteral("Keyless"), {kKeylessUsers});
        test->connectRecorded(QStringLiteral("Keyless"));
        const QString rows = QStringLiteral("Select UserId, loginName, LastDateOfAccess From usermaster "
                                            "Order By UserId, LastDateOfAccess");

        try {
            const LoginResult result = verifyLogin(name, password);
            QCOMPARE(number, 0L);
            QCOMPARE(result.outcome, Outcome::Accepted);
            QCOMPARE(result.userId, qint16(userId));
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), number);
            QCOMPARE(e.description(), QStringLiteral("Key column information is insufficient or incorrect. Too "
                                                     "many rows were affected by update."));
        }
        QCOMPARE(test->host().rows(QStringLiteral("Keyless"), rows), after);
    }

    // The matched row changed between the lookup and the stamp (its
    // password, by another workstation): no row is stamped.
    void rowChangedBeforeTheStamp()
    {
        class ChangedAfterLookup : public ForwardingConnection {
        public:
            ChangedAfterLookup(std::unique_ptr<Connection> inner, std::function<void()> change)
                : ForwardingConnection(std::move(inner)), m_change(std::move(change))
            {}
            ResultSet query(const QString& sql, const QVariantList& params) override
            {
                ResultSet rs = ForwardingConnection::query(sql, params);
                m_change();
                return rs;
            }

        private:
            std::function<void()> m_change;
        };
        session().SharedConnection =
            std::make_unique<ChangedAfterLookup>(std::move(session().SharedConnection), [this] {
                test->host()
                    .open(QStringLiteral("Ostrivel"))
                    ->execute(QStringLiteral("Update usermaster Set Password = N'x' Where UserId = 1"));
            });
        QStringList expected = users();
        expected[0] = QStringLiteral("1|admin|x|2024-12-10T00:00:00");

        try {
            verifyLogin(QStringLiteral("admin"), QStringLiteral("demo123"));
            QFAIL("no error");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), -2147217864L);
            QCOMPARE(e.description(), QStringLiteral("Row cannot be located for updating. Some values may have "
                                                     "been changed since it was last read."));
        }
        QCOMPARE(users(), expected);
    }
};

QTEST_GUILESS_MAIN(TestLoginCheck)
#include "test_login_check.moc"
