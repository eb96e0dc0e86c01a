/*
 * Puts the program's global state into a known condition for one test and drives the program's own
 * code against it. The constructor sets the seams, session record and clock before it writes the
 * settings and credentials, so a test goes on by building a database, connecting and saving.
 * Program code runs through runHandler, and how it went is read back from the recorded end and
 * message boxes. Recording wraps the connection in layers, recorder over hook over real
 * connection, and the session owns the outermost.
 */
#include "support/TestSession.h"

#include "core/Clock.h"
#include "core/ProgramEnd.h"
#include "excise/ApplyExcise.h"
#include "hostaccess/SessionState.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QWidget>

#include <memory>
#include <stdexcept>

const QDateTime TestSession::kClock(QDate(2025, 1, 10), QTime(10, 15, 30, 250));
const QString TestSession::kDemoPassword = QStringLiteral("demo-not-used-by-sqlite"); // DEMO ONLY

TestSession::TestSession()
{
    MessageBox::setTestMode(true);
    ProgramEnd::reset();
    ProgramEnd::setHook([](int) {
        // Under QTEST_GUILESS_MAIN the instance is a plain QCoreApplication: the cast gives null
        // and no widget is looked for.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            for (QWidget* w : QApplication::topLevelWidgets())
                w->hide();
    });
    resetSession();
    session().AppTitle = QStringLiteral("Brenmoor");
    Clock::setFixed(kClock);
    m_host.writeSettings();
    m_host.writeCredentials(m_host.serverDir(), kDemoPassword);
}

TestSession::~TestSession()
{
    // The session's connection goes before the server it is open on.
    resetSession();
    Clock::setFixed(QDateTime());
    ProgramEnd::setHook({});
    ProgramEnd::reset();
    MessageBox::setTestMode(false);
}

bool TestSession::connectTo(const QString& database)
{
    session().DatabaseName = database;
    runHandler([] { OpenConnection(); });
    return !ProgramEnd::requested() && session().SharedConnection;
}

RecordingConnection& TestSession::record()
{
    auto hook = std::make_unique<StatementHook>(std::move(session().SharedConnection));
    // The raw pointer is taken before the recorder takes the hook over; it is usable only as long
    // as the session keeps this chain of connections.
    m_hook = hook.get();
    auto recorder = std::make_unique<RecordingConnection>(std::move(hook));
    RecordingConnection& r = *recorder;
    session().SharedConnection = std::move(recorder);
    return r;
}

StatementHook& TestSession::hook()
{
    if (!m_hook)
        throw std::logic_error("TestSession: no statement hook before record()");
    return *m_hook;
}

SaveResult TestSession::save(const QString& primaryGroupText, const SaveRehearsal* shown)
{
    // Stays as constructed when ApplyExcise throws, since the assignment in the handler is then
    // not reached.
    SaveResult result;
    runHandler(
        [&] { result = ApplyExcise(currentConnection(), saveGroupName(primaryGroupText), shown, reopenConnection); });
    return result;
}

RecordingConnection& TestSession::connectRecorded(const QString& database)
{
    if (!connectTo(database))
        throw std::runtime_error("TestSession: no connection to " + database.toStdString() + ": "
                                 + (shown().empty() ? std::string("no message") : shown().back().text.toStdString()));
    return record();
}

bool TestSession::ended() const { return ProgramEnd::requested(); }

int TestSession::exitCode() const { return ProgramEnd::requestedExitCode(); }

const std::vector<MessageBox::Shown>& TestSession::shown() const { return MessageBox::shown(); }

void TestSession::forgetRun()
{
    // The session, its connection and the fixed clock stay as they are.
    ProgramEnd::reset();
    MessageBox::clearShown();
}

QList<int> kinds(const RecordingConnection& db)
{
    QList<int> out;
    for (const RecordingConnection::Entry& e : db.entries())
        out << int(e.kind);
    return out;
}
