// Speed and memory of the program on the embedded demo databases:
//  1. a gold Save, against the same statement stream executed straight on
//     SQLite by this program (the engine's floor), as a ratio: cold, each
//     Save in a fresh process as a user meets it (a user's process makes one
//     Save), and warm, Save after Save in one process;
//  2. the dry run behind "Details…" at the second confirmation, cold and
//     warm, and the Save that follows it in the same process;
//  3. the time from process start to the login dialog shown (offscreen);
//  4. peak memory of the Save process and of the start-up process.
// Run: build/bench/excise-bench [--rounds N] [--save-only]   (see docs/performance.md)
#include "app/Main.h"
#include "core/ConnectionFactory.h"
#include "core/ProgramEnd.h"
#include "core/RecordingConnection.h"
#include "core/SqliteExtensions.h"
#include "core/TsqlBridge.h"
#include "dialogs/frmLogin.h"
#include "excise/ApplyExcise.h"
#include "excise/SaveRehearsal.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"
#include "ui/MessageBox.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A fresh copy of the demo's first firm database, where the gold Save runs.
QString freshDatabase(const QString& templateDir, const QString& workDir)
{
    const QString from = embeddedDatabasePath(templateDir, HostDb::kDemoFirm1Database);
    const QString to = embeddedDatabasePath(workDir, HostDb::kDemoFirm1Database);
    QFile::remove(to);
    if (!QFile::copy(from, to) || !QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner))
        qFatal("cannot copy %s to %s", qPrintable(from), qPrintable(to));
    return to;
}

// The session on the work copy of the firm database as the window's load
// leaves it (the track table made), every statement recorded.
RecordingConnection* connectToWorkCopy(const QString& workDir)
{
    session().SharedConnection = openSqliteFile(embeddedDatabasePath(workDir, HostDb::kDemoFirm1Database));
    auto* recorder = new RecordingConnection(std::move(session().SharedConnection));
    session().SharedConnection.reset(recorder);
    EnsureTrackTable(*recorder);
    recorder->clear();
    return recorder;
}

// One gold Save through the program's own code on the open session, as
// the window runs it once its questions are answered; returns seconds.
double timedSave(RecordingConnection* recorder, QStringList* statements)
{
    QElapsedTimer t;
    t.start();
    runHandler([&] { ApplyExcise(*recorder, QStringLiteral("GOLD")); });
    const double s = t.nsecsElapsed() / 1e9;
    if (ProgramEnd::requested()) {
        std::fprintf(stderr, "the Save failed: %s\n", qPrintable(MessageBox::shown().back().text));
        std::exit(1);
    }
    if (statements)
        *statements = recorder->statements();
    return s;
}

// The dry run of a gold Save (what Details at the second confirmation
// works out); returns seconds.
double timedDryRun()
{
    QElapsedTimer t;
    t.start();
    const SaveRehearsal r = rehearseSave(currentConnection(), QStringLiteral("GOLD"));
    const double s = t.nsecsElapsed() / 1e9;
    if (!r.error.isEmpty() || r.summary.isEmpty()) {
        std::fprintf(stderr, "the dry run failed: %s\n", qPrintable(r.error));
        std::exit(1);
    }
    return s;
}

double programSave(const QString& workDir, QStringList* statements)
{
    RecordingConnection* recorder = connectToWorkCopy(workDir);
    const double s = timedSave(recorder, statements);
    session().SharedConnection.reset();
    return s;
}

// The same statements run straight on SQLite: prepared, stepped to the end,
// finalised, inside one transaction, as translated for the embedded engine.
double floorSave(const QString& path, const QStringList& statements)
{
    QStringList translated;
    for (const QString& s : statements)
        translated << TsqlBridge::toSqlite(s);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    SqliteExtensions::install(db);
    // The program's connection has read the schema before its Save (the
    // window's load tests for the track table); so does the floor's.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const QString& s : translated) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = s.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), utf8.size(), &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor: %s\n  %s\n", sqlite3_errmsg(db), utf8.constData());
            std::exit(1);
        }
        // Parameters of the group lookups: the group's name.
        for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i)
            sqlite3_bind_text(stmt, i, "GOLD", -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                (void)sqlite3_column_text(stmt, c);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double s = t.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return s;
}

// The track table exists before the Save, as in the program.
void createTrackTable(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray create = TsqlBridge::toSqlite(Expected::kCreateTrackTable).toUtf8();
    sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Child modes for the cold figures, each one measurement in a fresh process
// on the copy the parent has just made; they print the seconds measured.
//   --save-child WORKDIR        a gold Save
//   --dry-run-child WORKDIR     the dry run, then the Save (two figures)
//   --floor-child PATH FILE     the floor, with the statements saved in FILE
int coldChild(const QStringList& args)
{
    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int) {});
    const QString& mode = args[1];
    if (mode == QLatin1String("--floor-child")) {
        QFile file(args[3]);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        QDataStream in(&file);
        QStringList statements;
        in >> statements;
        std::printf("%.9f\n", floorSave(args[2], statements));
        return 0;
    }
    RecordingConnection* recorder = connectToWorkCopy(args[2]);
    if (mode == QLatin1String("--dry-run-child")) {
        const double dryRun = timedDryRun();
        std::printf("%.9f %.9f\n", dryRun, timedSave(recorder, nullptr));
    } else {
        std::printf("%.9f\n", timedSave(recorder, nullptr));
    }
    session().SharedConnection.reset();
    return 0;
}

// The figures a child printed, one run of the child per call.
std::vector<double> runChild(const QStringList& args)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(60000);
    const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    std::vector<double> figures;
    for (const QString& f : out) {
        bool ok = false;
        const double v = f.toDouble(&ok);
        if (ok)
            figures.push_back(v);
    }
    if (child.exitCode() != 0 || figures.empty()) {
        std::fprintf(stderr, "child %s failed: %s\n", qPrintable(args.join(QLatin1Char(' '))),
                     child.readAllStandardError().constData());
        std::exit(1);
    }
    return figures;
}

// Child mode: start up as the program does and report when the login dialog
// is on screen.
int startupChild()
{
    // Seams in test mode: nothing is shown but the dialogs themselves.
    QObject* watcher = new QObject(qApp);
    class Filter : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<frmLogin*>(o)) {
                std::printf("shown %ld\n", peakRssKb());
                std::fflush(stdout);
                std::_Exit(0);
            }
            return false;
        }
    };
    qApp->installEventFilter(new Filter(watcher));
    runHandler([] { Main(); });
    return 3;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--startup-child")))
        return startupChild();
    if (args.size() >= 3
        && (args[1] == QLatin1String("--save-child") || args[1] == QLatin1String("--dry-run-child")
            || (args[1] == QLatin1String("--floor-child") && args.size() >= 4)))
        return coldChild(args);

    int rounds = 30;
    const int r = args.indexOf(QStringLiteral("--rounds"));
    if (r >= 0 && r + 1 < args.size())
        rounds = std::max(3, args[r + 1].toInt());

    QTemporaryDir dir;
    const QString templateDir = dir.filePath(QStringLiteral("template"));
    const QString workDir = dir.filePath(QStringLiteral("work"));
    const QString configDir = dir.filePath(QStringLiteral("config"));
    if (!QDir().mkpath(templateDir) || !QDir().mkpath(workDir))
        return 1;
    HostDb::createDemoDatabases(templateDir);
    HostDb::writeDemoSettings(configDir, templateDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir);
    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int) {});

    // 1. The Save against the floor, cold: every measurement in a fresh
    // process. The statement stream, the same in every run, is recorded
    // once here and handed to the floor's children in a file.
    QStringList statements;
    const QString statementsFile = dir.filePath(QStringLiteral("statements"));
    {
        freshDatabase(templateDir, workDir);
        programSave(workDir, &statements);
        QFile file(statementsFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QDataStream out(&file);
        out << statements;
    }
    std::vector<double> coldProgram, coldFloor, coldDryRun, saveAfterDryRun;
    for (int i = 0; i < rounds; ++i) {
        freshDatabase(templateDir, workDir);
        coldProgram.push_back(runChild({QStringLiteral("--save-child"), workDir}).front());
        const QString path = freshDatabase(templateDir, workDir);
        createTrackTable(path);
        coldFloor.push_back(runChild({QStringLiteral("--floor-child"), path, statementsFile}).front());
        freshDatabase(templateDir, workDir);
        const std::vector<double> both = runChild({QStringLiteral("--dry-run-child"), workDir});
        coldDryRun.push_back(both.front());
        saveAfterDryRun.push_back(both.back());
    }

    // Warm: Save after Save in this process.
    std::vector<double> program, floor, dryRun;
    for (int i = 0; i < rounds; ++i) {
        freshDatabase(templateDir, workDir);
        program.push_back(programSave(workDir, nullptr));
        const QString path = freshDatabase(templateDir, workDir);
        createTrackTable(path);
        floor.push_back(floorSave(path, statements));
        freshDatabase(templateDir, workDir);
        connectToWorkCopy(workDir);
        dryRun.push_back(timedDryRun());
        session().SharedConnection.reset();
    }
    const long savePeak = peakRssKb();
    const bool saveOnly = args.contains(QStringLiteral("--save-only"));

    // 2. Start-up to the login dialog, in child processes. One enabled firm,
    // so no firm dialog stands in between.
    {
        auto c = openSqliteFile(embeddedDatabasePath(templateDir, HostDb::kDemoDefaultDatabase));
        c->execute(QStringLiteral("Update FirmMaster set Enabled = 0 Where FirmId <> 1"));
    }
    std::vector<double> startup;
    long startupPeak = 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    for (int i = 0; i < (saveOnly ? 0 : rounds); ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-child")});
        child.waitForFinished(30000);
        const double s = t.nsecsElapsed() / 1e9;
        const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        if (!out.startsWith(QLatin1String("shown "))) {
            std::fprintf(stderr, "start-up child did not reach the login dialog: %s\n%s\n", qPrintable(out),
                         child.readAllStandardError().constData());
            return 1;
        }
        startup.push_back(s);
        startupPeak = std::max(startupPeak, out.mid(6).toLong());
    }

    const double cp = median(coldProgram), cf = median(coldFloor);
    const double p = median(program), f = median(floor);
    std::printf("statements in a gold Save:           %lld\n", static_cast<long long>(statements.size()));
    std::printf("cold, each in a fresh process (medians):\n");
    std::printf("  gold Save, program:                %.3f ms\n", cp * 1e3);
    std::printf("  gold Save, SQLite floor:           %.3f ms\n", cf * 1e3);
    std::printf("  ratio program / floor:             %.2f (target 1.30 or less)\n", cf > 0 ? cp / cf : 0.0);
    std::printf("  dry run (Details):                 %.3f ms\n", median(coldDryRun) * 1e3);
    std::printf("  gold Save after the dry run:       %.3f ms\n", median(saveAfterDryRun) * 1e3);
    std::printf("warm, one process (medians):\n");
    std::printf("  gold Save, program:                %.3f ms\n", p * 1e3);
    std::printf("  gold Save, SQLite floor:           %.3f ms\n", f * 1e3);
    std::printf("  ratio program / floor:             %.2f\n", f > 0 ? p / f : 0.0);
    std::printf("  dry run (Details):                 %.3f ms\n", median(dryRun) * 1e3);
    std::printf("start-up to login (median):          %.1f ms (target under 150 ms)\n", median(startup) * 1e3);
    std::printf("peak memory, Save process:           %.1f MB\n", savePeak / 1024.0);
    std::printf("peak memory, start-up process:       %.1f MB (target under 60 MB)\n", startupPeak / 1024.0);
    std::printf("rounds:                              %d\n", rounds);
    return 0;
}
