// A Save whose commit is cut on the network, through the tests' fault
// relay on the program's own path to the T-SQL engine: the commit's own
// answer decides (a cut after it leaves a Save that is reported done), and
// when that answer is lost the program reads over a new connection whether
// the Save was applied, and says so; when it cannot connect again it says
// that it does not know, and where to look.
#include "core/ForwardingConnection.h"
#include "core/TimeLimits.h"
#include "hostaccess/SessionState.h"
#include "support/FaultRelay.h"
#include "support/SaveCases.h"
#include "support/TestSession.h"
#include "support/TsqlServer.h"

#include <QtTest>

#include <functional>

namespace {

using Fault = FaultRelay::Fault;
using Direction = FaultRelay::Direction;

const QString kDb = TsqlServer::database(QStringLiteral("ServerCommit"));

// Runs `act` right before the commit goes on.
class BeforeCommit : public ForwardingConnection {
public:
    BeforeCommit(std::unique_ptr<Connection> inner, std::function<void()> act)
        : ForwardingConnection(std::move(inner)), m_act(std::move(act))
    {}
    void commit() override
    {
        m_act();
        ForwardingConnection::commit();
    }

private:
    std::function<void()> m_act;
};

enum class Told { Done, Applied, NotApplied, NotKnown };

const QString kApplied = QStringLiteral(
    "The Save was applied: the answer to its commit was lost on the way, and the program read over a new "
    "connection that everything it writes is in the database.");
const QString kNotApplied = QStringLiteral(
    "The Save was not applied: the answer to its commit was lost on the way, and the program read over a new "
    "connection that nothing of it was written; the database is as it was before Save.");
const QString kNotKnown = QStringLiteral(
    "Whether the Save was applied is not known: the answer to its commit did not come back, and the program could "
    "not read the database again over a new connection. To find out, start the program again, choose the group, "
    "press Save and then Details on the first question: a Save that was applied is listed there with its date and "
    "time (answer No afterwards). In the database itself: the Save was applied if the table ExciseApplicableTrack "
    "holds the row with PrimaryGroupID 2, BranchID 1, UserID 7, Date '20241217' and Time '19000101 ");

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Direction)
Q_DECLARE_METATYPE(Told)

class TestServerCommit : public QObject {
    Q_OBJECT

    std::unique_ptr<TsqlServer> server;
    std::unique_ptr<TestSession> test;

private slots:
    void initTestCase()
    {
        server = std::make_unique<TsqlServer>();
        server->createDatabase(kDb, {SaveCases::kHost, SaveCases::kTrackTable});
    }
    void cleanupTestCase()
    {
        server->dropDatabase(kDb);
        server.reset();
    }
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    // The fault at the commit's packet (1) or the one after it (2: the
    // connection switched back to committing each statement, the lock
    // released), counted from the commit on. A lost answer and a stall end
    // at the statement time limit (2 s here); a stalled session keeps the
    // Save's lock, and the new connection's wait for it (1 s) ends unheard,
    // so only the track row can tell: there when the commit was carried out
    // before the stall, and while it is not there the commit may still come.
    void cutAtTheCommit_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<int>("packet");
        QTest::addColumn<bool>("reconnects");
        QTest::addColumn<Told>("told");
        QTest::addColumn<bool>("written");
        QTest::newRow("FIN before the commit reaches the server")
            << Fault::Fin << Direction::ToServer << 1 << true << Told::NotApplied << false;
        QTest::newRow("RST before the commit reaches the server")
            << Fault::Rst << Direction::ToServer << 1 << true << Told::NotApplied << false;
        QTest::newRow("FIN instead of the commit's answer")
            << Fault::Fin << Direction::ToClient << 1 << true << Told::Applied << true;
        QTest::newRow("RST instead of the commit's answer")
            << Fault::Rst << Direction::ToClient << 1 << true << Told::Applied << true;
        QTest::newRow("the commit's answer lost")
            << Fault::Lose << Direction::ToClient << 1 << true << Told::Applied << true;
        QTest::newRow("stalled before the commit reaches the server")
            << Fault::Stall << Direction::ToServer << 1 << true << Told::NotKnown << false;
        QTest::newRow("stalled instead of the commit's answer")
            << Fault::Stall << Direction::ToClient << 1 << true << Told::Applied << true;
        QTest::newRow("FIN instead of the commit's answer, no new connection")
            << Fault::Fin << Direction::ToClient << 1 << false << Told::NotKnown << true;
        QTest::newRow("FIN after the commit") << Fault::Fin << Direction::ToServer << 2 << true << Told::Done << true;
        QTest::newRow("RST after the commit's answer")
            << Fault::Rst << Direction::ToClient << 2 << true << Told::Done << true;
    }
    void cutAtTheCommit()
    {
        QFETCH(Fault, fault);
        QFETCH(Direction, direction);
        QFETCH(int, packet);
        QFETCH(bool, reconnects);
        QFETCH(Told, told);
        QFETCH(bool, written);
        server->refillDatabase(kDb, {SaveCases::kHost});
        const QStringList before = server->dump(kDb);

        FaultRelay relay(server->port());
        QMap<QString, QString> settings = server->programSettings({}, relay.port());
        settings.insert(QStringLiteral("database/statement_timeout"),
                        QString::number(TimeLimits::kShortestStatementSeconds));
        test->host().writeSettings(settings);
        test->host().writeCredentials(server->serverName(relay.port()), server->password());
        QVERIFY(test->connectTo(kDb));
        session().HomeBranchID = 1;
        session().UserId = 7;
        session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
        FaultRelay::Plan plan;
        plan.fault = fault;
        plan.direction = direction;
        plan.packet = packet;
        session().SharedConnection = std::make_unique<BeforeCommit>(std::move(session().SharedConnection), [&] {
            relay.replan(plan);
            if (!reconnects) // the login refused from now on
                test->host().writeCredentials(server->serverName(relay.port()), QStringLiteral("wrong-TEST-password"));
        });

        test->save(QStringLiteral("GOLD"));

        QVERIFY(relay.counts().faulted);
        const int trackRows = server->scalar(kDb, QStringLiteral("Select count(*) From ExciseApplicableTrack")).toInt();
        QCOMPARE(trackRows, written ? 1 : 0);
        QCOMPARE(server->dump(kDb) == before, !written);
        if (told == Told::Done) {
            QVERIFY2(!test->ended(), test->shown().empty() ? "" : qPrintable(test->shown().back().detail));
            return;
        }
        QVERIFY(test->ended());
        const QString detail = test->shown().back().detail;
        QVERIFY2(detail.startsWith(QLatin1String("The network")), qPrintable(detail));
        if (told == Told::NotKnown)
            QVERIFY2(detail.contains(QLatin1String("\n\n") + kNotKnown), qPrintable(detail));
        else
            QVERIFY2(detail.endsWith(QLatin1String("\n\n") + (told == Told::Applied ? kApplied : kNotApplied)),
                     qPrintable(detail));
    }
};

QTEST_MAIN(TestServerCommit)
#include "test_server_commit.moc"
