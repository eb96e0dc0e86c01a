// A helper program for the tests that race two program processes on one
// embedded database. It runs the program's own code in one of three ways:
//
//   save_runner save <configDir> <database> <barrierDir> <id> <group>
//       connects as start-up does and runs Save for the group, as the
//       window does once its questions have been answered Yes;
//   save_runner load <configDir> <database> <barrierDir> <id>
//       connects and loads the Excise Applicable window (version gate and
//       track table);
//   save_runner load-paused ...
//       the same, but waits at a second barrier "checked" right after the
//       track table's existence test, so that both processes test before
//       either creates;
//   save_runner save-holding ...
//       Save, waiting at a second barrier "inside" right after the run's
//       first statement, so that it holds the write lock while the test
//       lets another process try its own Save;
//   save_runner save-details ...
//       Save as after the second question's Details (the dry run shown)
//       and then Yes;
//   save_runner session ...
//       a whole session: waits at the barrier before it connects, then
//       connects, logs in as the demo user (the login check and its stamp;
//       a refused login prints "LOGIN REFUSED" and exits with 3), loads the
//       window and runs Save.
//   save_runner user-session <configDir> - <barrierDir> <id> <group>
//       a whole session as a user has it, for the benchmark: the program's
//       start-up as its entry runs it (the settings checked, Main: the
//       firm dialog with its first firm, the login dialog with the demo
//       user, each answered as soon as it is up), then in the main window
//       New, the group chosen from the list, the box ticked and Save, its
//       first question answered Yes, the second's Details looked at and
//       then Yes. Main chooses the database itself (the database argument
//       is not read), and nothing waits at a barrier. With
//       EXCISE_SAVE_RUNNER_RECORD=<file> every connection the session makes
//       and every call on it (statements with their parameters,
//       transactions and whether they take the Save's lock) is written to
//       <file> as JSON at the end, for the floor that repeats them. Each
//       step a user waits for prints "MARK <step> <ns>" as it is reached,
//       the time on the system's monotonic clock (CLOCK_MONOTONIC): the
//       firm dialog, the login dialog and the main window shown
//       (firm-dialog, login-dialog, main-window), New's group list filled
//       (group-list), the Save's click over (save-done); recorded, the
//       steps take their place among the calls.
//
// Each process waits at the barrier "start" before the work: it leaves the
// file <barrierDir>/start-<id>.ready and then waits for a shared lock on
// <barrierDir>/start.gate, which the test holds until every process is
// ready. Message boxes are answered without showing them and printed to
// standard output, one line each: "BOX <title>|<text>" with line breaks
// written as \n, and with EXCISE_SAVE_RUNNER_DETAILS=1 the text below it
// (what failed and what was changed) as "DETAIL <text>" after it. A Save
// that wrote nothing without an error prints "REFUSED <message>" (a name
// that is no group) or "CHANGED SINCE DETAILS". An end of the program exits
// with its code; a finished run prints "DONE" and exits with 0.
#include "app/Main.h"
#include "core/ForwardingConnection.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "dialogs/frmLogin.h"
#include "dialogs/frmSelectFirm.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveRehearsal.h"
#include "hostaccess/modBase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "startup/LoginCheck.h"
#include "startup/SessionConnection.h"
#include "support/StartUpAnswers.h"
#include "support/StatementHook.h"
#include "ui/MessageBox.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {

QString g_barrierDir;
QString g_id;

QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\\n")); }

void printBoxes()
{
    const bool details = qEnvironmentVariableIntValue("EXCISE_SAVE_RUNNER_DETAILS") == 1;
    for (const MessageBox::Shown& box : MessageBox::shown()) {
        std::printf("BOX %s|%s\n", box.title.toUtf8().constData(), oneLine(box.text).toUtf8().constData());
        if (details && !box.detail.isEmpty())
            std::printf("DETAIL %s\n", oneLine(box.detail).toUtf8().constData());
    }
    std::fflush(stdout);
}

// What came of a Save that raised no error, when it wrote nothing.
void printSaveResult(const SaveResult& result)
{
    if (result.outcome == SaveResult::Outcome::NoGroup)
        std::printf("REFUSED %s\n", result.message.toUtf8().constData());
    else if (result.outcome == SaveResult::Outcome::Changed)
        std::printf("CHANGED SINCE DETAILS\n");
}

void barrier(const QString& name)
{
    const QDir dir(g_barrierDir);
    QFile ready(dir.filePath(name + QLatin1Char('-') + g_id + QStringLiteral(".ready")));
    if (!ready.open(QIODevice::WriteOnly))
        std::_Exit(90);
    ready.close();
    const QByteArray gate = QFile::encodeName(dir.filePath(name + QStringLiteral(".gate")));
    const int fd = ::open(gate.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0)
        std::_Exit(91);
    ::close(fd);
}

// Puts the session's connection behind a hook that waits at the barrier
// `gate` right after the first statement whose text holds `trigger` has run.
void pauseAfter(const QString& trigger, const QString& gate)
{
    auto hook = std::make_unique<StatementHook>(std::move(session().SharedConnection));
    hook->after = [trigger, gate, paused = false](int, const QString& sql) mutable {
        if (!paused && sql.contains(trigger)) {
            paused = true;
            barrier(gate);
        }
    };
    session().SharedConnection = std::move(hook);
}

// What the session sent, call by call, for EXCISE_SAVE_RUNNER_RECORD.
QJsonArray g_record;

void note(const QString& kind, const QString& sql = QString(), const QVariantList& params = {})
{
    QJsonObject call{{QStringLiteral("kind"), kind}};
    if (!sql.isNull())
        call.insert(QStringLiteral("sql"), sql);
    if (!params.isEmpty()) {
        QJsonArray values;
        for (const QVariant& v : params)
            values.append(v.isNull() ? QJsonValue() : QJsonValue(v.toString()));
        call.insert(QStringLiteral("params"), values);
    }
    g_record.append(call);
}

// Notes every call on its way to the session's connection.
class SessionRecorder : public ForwardingConnection {
public:
    using ForwardingConnection::ForwardingConnection;
    void execute(const QString& sql) override
    {
        note(QStringLiteral("execute"), sql);
        ForwardingConnection::execute(sql);
    }
    ResultSet query(const QString& sql, const QVariantList& params = {}) override
    {
        note(QStringLiteral("query"), sql, params);
        return ForwardingConnection::query(sql, params);
    }
    int executeWithParams(const QString& sql, const QVariantList& params) override
    {
        note(QStringLiteral("execute"), sql, params);
        return ForwardingConnection::executeWithParams(sql, params);
    }
    void beginTransaction(SaveLock lock) override
    {
        note(lock == SaveLock::Take ? QStringLiteral("begin-locked") : QStringLiteral("begin"));
        ForwardingConnection::beginTransaction(lock);
    }
    void commit() override
    {
        note(QStringLiteral("commit"));
        ForwardingConnection::commit();
    }
    void rollback() override
    {
        note(QStringLiteral("rollback"));
        ForwardingConnection::rollback();
    }
};

// A step of the user's session reached (the mode user-session).
void mark(const char* step)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("MARK %s %lld\n", step, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (qEnvironmentVariableIsSet("EXCISE_SAVE_RUNNER_RECORD"))
        note(QStringLiteral("mark:") + QLatin1String(step));
}

// Marks the first showing of the firm dialog, the login dialog and the
// main window.
class ShownMarks : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        const char* step = qobject_cast<frmSelectFirm*>(watched)         ? "firm-dialog"
                           : qobject_cast<frmLogin*>(watched)            ? "login-dialog"
                           : qobject_cast<frmExciseApplicable*>(watched) ? "main-window"
                                                                         : nullptr;
        if (step && !m_marked.contains(QLatin1String(step))) {
            m_marked << QLatin1String(step);
            mark(step);
        }
        return false;
    }

private:
    QStringList m_marked;
};

void writeRecord()
{
    const QString path = qEnvironmentVariable("EXCISE_SAVE_RUNNER_RECORD");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(g_record).toJson(QJsonDocument::Compact)) < 0)
        std::_Exit(92);
}

template <class Widget>
Widget* control(QWidget* window, const char* name)
{
    auto* w = window->findChild<Widget*>(QLatin1String(name));
    if (!w) {
        std::printf("NO CONTROL %s\n", name);
        std::fflush(stdout);
        std::_Exit(4);
    }
    return w;
}

// The user's session from the program's start to the Save done (the mode
// user-session above).
void userSession(const QString& group)
{
    if (qEnvironmentVariableIsSet("EXCISE_SAVE_RUNNER_RECORD"))
        setConnectionWrapper([](std::unique_ptr<Connection> made) -> std::unique_ptr<Connection> {
            note(QStringLiteral("connect:") + session().DatabaseName);
            return std::make_unique<SessionRecorder>(std::move(made));
        });
    ShownMarks marks;
    qApp->installEventFilter(&marks);
    {
        // Every 0 ms: as soon as the event loop of a dialog runs.
        const StartUpAnswers answers(0);
        Settings::checkAll();
        Main();
    }
    // What the event loop does before the user's first click: the window
    // laid out and painted.
    QCoreApplication::processEvents();
    frmExciseApplicable* window = mainWindow();
    if (!window) {
        std::printf("NO MAIN WINDOW\n");
        std::fflush(stdout);
        std::_Exit(4);
    }
    control<QToolButton>(window, "cmdNew")->click();
    QCoreApplication::processEvents();
    mark("group-list");
    auto* groups = control<QComboBox>(window, "cmbPrimaryGroup");
    groups->setCurrentIndex(groups->findText(group));
    control<QCheckBox>(window, "chkExciseApplicable")->setChecked(true);
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    MessageBox::queueAnswer(MessageBox::Answer::Details);
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    control<QToolButton>(window, "cmdSave")->click();
    QCoreApplication::processEvents();
    mark("save-done");
    qApp->removeEventFilter(&marks);
    writeRecord();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: save_runner save|save-holding|save-details|session|user-session|load|load-paused "
                             "<configDir> "
                             "<database> <barrierDir> <id> [group]\n");
        return 2;
    }
    // Never outlives a test that has given up on it.
    ::alarm(60);

    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (!QStringList{"save", "save-holding", "save-details", "session", "user-session", "load", "load-paused"}.contains(
            mode)) {
        std::fprintf(stderr, "save_runner: unknown mode %s\n", argv[1]);
        return 2;
    }
    const QByteArray configDir = argv[2];
    qputenv("XDG_CONFIG_HOME", configDir);
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromLocal8Bit(configDir));
    const QString database = QString::fromLocal8Bit(argv[3]);
    g_barrierDir = QString::fromLocal8Bit(argv[4]);
    g_id = QString::fromLocal8Bit(argv[5]);
    const QString group = argc > 6 ? QString::fromLocal8Bit(argv[6]) : QString();

    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int exitCode) {
        printBoxes();
        std::_Exit(exitCode);
    });

    runHandler([&] {
        if (mode == QLatin1String("user-session")) {
            userSession(group);
            return;
        }
        SessionState& s = session();
        s.AppTitle = QStringLiteral("Brenmoor");
        s.DatabaseName = database;
        if (mode == QLatin1String("session"))
            barrier(QStringLiteral("start"));
        OpenConnection();
        if (mode == QLatin1String("save-holding"))
            pauseAfter(QStringLiteral("Update Options set Exciseapplicable=1"), QStringLiteral("inside"));
        if (mode == QLatin1String("session")) {
            s.BillDate = GetFieldValue(QStringLiteral("Select BillDate From Options")).toDateTime();
            s.HomeBranchID = GetFieldValue(QStringLiteral("Select HomeBranchID From Options")).toInt16();
            // The demo login (demo data only).
            if (verifyLogin(QStringLiteral("admin"), QStringLiteral("demo123")).outcome
                != LoginResult::Outcome::Accepted) {
                printBoxes();
                std::printf("LOGIN REFUSED\n");
                std::fflush(stdout);
                std::_Exit(3);
            }
            auto* window = new frmExciseApplicable;
            window->showModeless();
            printSaveResult(ApplyExcise(currentConnection(), saveGroupName(group), nullptr, reopenConnection));
        } else if (mode.startsWith(QLatin1String("save"))) {
            s.BillDate = GetFieldValue(QStringLiteral("Select BillDate From Options")).toDateTime();
            s.HomeBranchID = GetFieldValue(QStringLiteral("Select HomeBranchID From Options")).toInt16();
            s.UserId = 1;
            barrier(QStringLiteral("start"));
            std::optional<SaveRehearsal> shown;
            if (mode == QLatin1String("save-details"))
                shown = rehearseSave(currentConnection(), saveGroupName(group));
            printSaveResult(
                ApplyExcise(currentConnection(), saveGroupName(group), shown ? &*shown : nullptr, reopenConnection));
        } else {
            if (mode == QLatin1String("load-paused"))
                pauseAfter(QStringLiteral("sysobjects"), QStringLiteral("checked"));
            barrier(QStringLiteral("start"));
            auto* window = new frmExciseApplicable;
            window->showModeless();
        }
    });
    printBoxes();
    std::printf("DONE\n");
    std::fflush(stdout);
    std::_Exit(0);
}
