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
#include "core/ProgramEnd.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveRehearsal.h"
#include "hostaccess/modBase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "startup/LoginCheck.h"
#include "support/StatementHook.h"
#include "ui/MessageBox.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: save_runner save|save-holding|save-details|session|load|load-paused <configDir> "
                             "<database> <barrierDir> <id> [group]\n");
        return 2;
    }
    // Never outlives a test that has given up on it.
    ::alarm(60);

    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (!QStringList{"save", "save-holding", "save-details", "session", "load", "load-paused"}.contains(mode)) {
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
