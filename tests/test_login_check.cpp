// The login check without its dialog, on a small embedded host database:
// the lookup of the typed name as a parameter, the walk over the rows that
// share it, the password comparison, the user recorded in the session and
// the one row stamped with the bill date; refusals that write nothing, and
// the errors the check does not handle.
#include "platform/ProgramError.h"
#include "startup/LoginCheck.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

// Passwords scrambled with the fixture's key 158 (stored code = 158 - clear
// code); the clear text is in each comment. Test data only.
const QString kUsers = QStringLiteral(
    "INSERT INTO usermaster (UserId, loginName, Password, LastDateOfAccess) VALUES\n"
    "    (1, N'admin', N':91/mlk', '20241210'),\n"     // demo123
    "    (2, N'shared', N'/*69,l', '20241102'),\n"     // other2
    "    (3, N'shared', N'+=19kk', '20241103'),\n"     // same33
    "    (5, N'shared', N'+=19kk', '20241105'),\n"     // same33 again
    "    (4, N'Mixed', N'[=+9U+', '20241104'),\n"      // CaseIs
    "    (6, N'nopass', N'', '20241106'),\n"           // (empty)
    "    (7, N'nullfirst', NULL, '20241107'),\n"
    "    (8, N'nullfirst', N'2=*9m', '20241108'),\n"   // late1
    "    (9, N'nulllast', N'9=,2%m', '20241109'),\n"   // early1
    "    (10, N'nulllast', NULL, '20241110'),\n"
    "    (40000, N'bigid', N'<57m', '20241111'),\n"    // big1
    "    (12, N'o''brien', N'5*w+cqqy', '20241112')\n" // it's;--%
    "GO\n");

const QString kLookup = QStringLiteral("Select * From usermaster Where loginName = ?");
const QString kStamp = QStringLiteral("Update usermaster Set LastDateOfAccess = ? Where UserId = ?");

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
        QTest::newRow("demo user") << "admin" << "demo123" << 1;
        QTest::newRow("same name: first row whose password matches") << "shared" << "same33" << 3;
        QTest::newRow("same name: a later row") << "shared" << "other2" << 2;
        QTest::newRow("name matched by the database's equality") << "MIXED" << "CaseIs" << 4;
        QTest::newRow("empty password for an empty stored one") << "nopass" << "" << 6;
        QTest::newRow("NULL password after the match is not reached") << "nulllast" << "early1" << 9;
        QTest::newRow("quotes and separators as typed") << "o'brien" << "it's;--%" << 12;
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
        const auto& e = recording->entries();
        QCOMPARE(int(e.size()), 2);
        QCOMPARE(e[0].sql, kLookup);
        QCOMPARE(e[0].params, QVariantList{name});
        QCOMPARE(e[1].sql, kStamp);
        QCOMPARE(e[1].params.size(), 2);
        QCOMPARE(e[1].params[0].toDateTime(), kBillDate);
        QCOMPARE(e[1].params[1].toInt(), userId);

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
        QTest::newRow("unknown name") << "nobody" << "demo123" << unknown;
        QTest::newRow("wrong password") << "admin" << "demo12" << wrong;
        QTest::newRow("password differs in letter case") << "admin" << "DEMO123" << wrong;
        QTest::newRow("empty password") << "admin" << "" << wrong;
        QTest::newRow("password for an empty stored one") << "nopass" << "x" << wrong;
        QTest::newRow("name with quote and comment") << "admin'--" << "demo123" << unknown;
        QTest::newRow("name that is always true as SQL") << "' OR '1'='1" << "demo123" << unknown;
        QTest::newRow("name wildcard") << "%" << "demo123" << unknown;
        QTest::newRow("name with statement separator") << "admin; Delete From usermaster" << "x" << unknown;
        QTest::newRow("name of 300 characters") << longText << "demo123" << unknown;
        QTest::newRow("password that is always true as SQL") << "admin" << "' OR '1'='1" << wrong;
        QTest::newRow("password with comment") << "admin" << "demo123'--" << wrong;
        QTest::newRow("password wildcard") << "admin" << "%" << wrong;
        QTest::newRow("password with separator") << "shared" << "same33;" << wrong;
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
        QTest::newRow("NULL password reached before a match")
            << "nullfirst" << "late1" << 0 << 94L << "Invalid use of Null";
        QTest::newRow("UserId outside 16 bits") << "bigid" << "big1" << 0 << 6L << "Overflow";
        QTest::newRow("refused save") << "admin" << "demo123" << 2 << ProgramError::kUnspecified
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
        recording->failAtStatement(failAtStatement);

        try {
            verifyLogin(name, password);
            QFAIL("no error");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), number);
            QCOMPARE(e.description(), description);
        }
        QCOMPARE(users(), before);
    }
};

QTEST_GUILESS_MAIN(TestLoginCheck)
#include "test_login_check.moc"
