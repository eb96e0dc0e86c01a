// Speed and memory of the program on the embedded demo databases:
//  1. a gold Save, against the same statement stream executed straight on
//     SQLite by this program (the engine's floor), as a ratio;
//  2. the time from process start to the login dialog shown (offscreen);
//  3. peak memory of both.
// Run: build/bench/excise-bench [--rounds N] [--save-only]   (see docs/performance.md)
#include "app/Main.h"
#include "dialogs/frmLogin.h"
#include "excise/ApplyExcise.h"
#include "excise/TrackTable.h"
#include "hostdb/HostDatabase.h"
#include "platform/ConnectionFactory.h"
#include "platform/MessageBox.h"
#include "platform/ProgramEnd.h"
#include "platform/RecordingConnection.h"
#include "platform/SqliteExtensions.h"
#include "platform/TsqlBridge.h"
#include "platform/UnhandledError.h"
#include "startup/modBase.h"

#include <QApplication>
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

class BenchForm : public ExciseForm {
public:
    QString primaryGroupText() const override { return QStringLiteral("GOLD"); }
    int exciseApplicableValue() const override { return 1; }
    void cmdCancel_Click() override {}
};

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
    QFile::copy(from, to);
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// One gold Save through the program's own code; returns seconds.
double programSave(const QString& workDir, QStringList* statements)
{
    session().SharedConnection = openSqliteFile(embeddedDatabasePath(workDir, HostDb::kDemoFirm1Database));
    auto* recorder = new RecordingConnection(std::move(session().SharedConnection));
    session().SharedConnection.reset(recorder);
    EnsureTrackTable();
    recorder->clear();
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    BenchForm form;
    QElapsedTimer t;
    t.start();
    runHandler([&] { ApplyExcise(form); });
    const double s = t.nsecsElapsed() / 1e9;
    if (ProgramEnd::requested()) {
        std::fprintf(stderr, "the Save failed: %s\n", qPrintable(MessageBox::shown().back().text));
        std::exit(1);
    }
    if (statements)
        *statements = recorder->statements();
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

    int rounds = 30;
    const int r = args.indexOf(QStringLiteral("--rounds"));
    if (r >= 0 && r + 1 < args.size())
        rounds = std::max(3, args[r + 1].toInt());

    QTemporaryDir dir;
    const QString templateDir = dir.filePath(QStringLiteral("template"));
    const QString workDir = dir.filePath(QStringLiteral("work"));
    const QString configDir = dir.filePath(QStringLiteral("config"));
    QDir().mkpath(templateDir);
    QDir().mkpath(workDir);
    HostDb::createDemoDatabases(templateDir);
    HostDb::writeDemoSettings(configDir, templateDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir);
    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int) {});

    // 1. The Save against the floor.
    QStringList statements;
    freshDatabase(templateDir, workDir);
    programSave(workDir, &statements);
    std::vector<double> program, floor;
    for (int i = 0; i < rounds; ++i) {
        freshDatabase(templateDir, workDir);
        program.push_back(programSave(workDir, nullptr));
        const QString path = freshDatabase(templateDir, workDir);
        // The track table exists before the Save, as in the program.
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            const QByteArray create = TsqlBridge::toSqlite(QStringLiteral(
                "CREATE TABLE [dbo].[ExciseApplicableTrack]( [PrimaryGroupID] [bigint] NOT NULL, [BranchID] [int] NOT NULL,  "
                "[UserID] [int] NOT NULL,[Date] [datetime] NOT NULL,[Time] [datetime] NOT NULL) ON [PRIMARY]")).toUtf8();
            sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        floor.push_back(floorSave(path, statements));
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

    const double p = median(program), f = median(floor);
    std::printf("statements in a gold Save:      %lld\n", static_cast<long long>(statements.size()));
    std::printf("gold Save, program (median):    %.3f ms\n", p * 1e3);
    std::printf("gold Save, SQLite floor:        %.3f ms\n", f * 1e3);
    std::printf("ratio program / floor:          %.2f (target 1.30 or less)\n", f > 0 ? p / f : 0.0);
    std::printf("start-up to login (median):     %.1f ms (target under 150 ms)\n", median(startup) * 1e3);
    std::printf("peak memory, Save process:      %.1f MB\n", savePeak / 1024.0);
    std::printf("peak memory, start-up process:  %.1f MB (target under 60 MB)\n", startupPeak / 1024.0);
    std::printf("rounds:                         %d\n", rounds);
    return 0;
}
