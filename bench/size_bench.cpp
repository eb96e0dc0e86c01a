// Details and the group list at a real shop's size, on the embedded backend:
//  1. Details (the second confirmation's "Details…": saveDetailsText, the
//     Save run and rolled back, the tables it writes read before and after,
//     the report) against its floor: the same reads, the same statements
//     (recorded from the program's run) and the roll-back, straight on the
//     SQLite C API, no report; at growing numbers of print relations (every
//     one of which a gold Save changes) and voucher types (beside which it
//     adds five);
//  2. the group list that New fills (the click on New in the main window)
//     against a floor that reads the same names on the C API and hands them
//     to a combo box as one list model;
//  3. the peak memory (VmHWM) of a session that has filled that list,
//     against a floor process holding the same list in a window.
// Program and floor take turns, round after round; each time is the CPU
// time of the one thread that does all of it (the database engine runs on
// it too), and each figure the fastest of the rounds, with the median
// beside it: on a machine shared with other work, wall time and even the
// median measure the others too, while the fastest round is what the work
// itself costs. Run: build/bench/excise-bench-size [--rounds N] [--goals-only] [--no-details] [--no-groups]
//      [--no-print-relations] [--no-voucher-types]
// (docs/performance.md)
#include "core/ConnectionFactory.h"
#include "core/ProgramEnd.h"
#include "core/SqliteExtensions.h"
#include "core/TsqlBridge.h"
#include "excise/SaveDetailsText.h"
#include "excise/SaveRehearsal.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "hostschema/HostDatabase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/ShopSize.h"
#include "ui/MessageBox.h"
#include "ui/UnhandledError.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QStringList kWatched{
    QStringLiteral("Options"),           QStringLiteral("PrimaryGroupOptions"),  QStringLiteral("MetalMaster"),
    QStringLiteral("VoucherTypeMaster"), QStringLiteral("VoucherPrintRelation"), kTrackTable};
const QString kGroupQuery = QStringLiteral("Select Name from Groupmaster where Enabled=1 and parentGroupID=1");

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "excise-bench-size: %s\n", qPrintable(what));
    std::exit(1);
}

// CPU seconds of this thread since it was made.
class Stopwatch {
public:
    Stopwatch() { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &m_start); }
    double seconds() const
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec - m_start.tv_sec) + double(now.tv_nsec - m_start.tv_nsec) / 1e9;
    }

private:
    timespec m_start{};
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// A copy of the demo's first firm with `rows` added, the track table made
// (as the window's load leaves it).
QString firmWith(const QString& templateDir, const QString& dir, const QString& name, const QStringList& rows)
{
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".sqlite");
    QFile::remove(path);
    if (!QFile::copy(embeddedDatabasePath(templateDir, HostDb::kDemoFirm1Database), path)
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        qFatal("cannot copy the demo firm to %s", qPrintable(path));
    auto db = openSqliteFile(path);
    db->beginTransaction(SaveLock::None);
    for (const QString& s : rows)
        db->execute(s);
    db->commit();
    EnsureTrackTable(*db);
    return path;
}

// ---- Floors on the SQLite C API --------------------------------------------

class Sqlite {
public:
    explicit Sqlite(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail(QStringLiteral("cannot open ") + path);
        SqliteExtensions::install(m_db);
        run("SELECT count(*) FROM sqlite_master");
    }
    ~Sqlite() { sqlite3_close(m_db); }

    // Runs one statement, its parameters bound as text, every value of
    // every row read in its own type; returns the rows.
    long run(const QByteArray& sql, const QVariantList& params = {})
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            fail(QStringLiteral("floor: %1: %2").arg(QString::fromUtf8(sqlite3_errmsg(m_db)), QString::fromUtf8(sql)));
        std::vector<QByteArray> texts;
        for (const QVariant& p : params)
            texts.push_back(p.toString().toUtf8());
        for (size_t i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
        long rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    m_sink += sqlite3_column_int64(stmt, c);
                    break;
                case SQLITE_FLOAT:
                    m_sink += sqlite3_column_double(stmt, c);
                    break;
                case SQLITE_TEXT: // as stored (UTF-8), unconverted
                    m_sink += sqlite3_column_bytes(stmt, c) > 0 ? sqlite3_column_text(stmt, c)[0] : 0;
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    double m_sink = 0;
};

// The floor of Details: the same reads before and after, the same
// statements, rolled back.
struct DetailsFloor {
    std::vector<QByteArray> statements;
    std::vector<QVariantList> params;

    double run(Sqlite& db) const
    {
        const Stopwatch t;
        db.run("BEGIN IMMEDIATE");
        for (const QString& table : kWatched)
            db.run((QStringLiteral("Select * From ") + table).toUtf8());
        for (size_t i = 0; i < statements.size(); ++i)
            db.run(statements[i], params[i]);
        for (const QString& table : kWatched)
            db.run((QStringLiteral("Select * From ") + table).toUtf8());
        db.run("ROLLBACK");
        return t.seconds();
    }
};

// The floor of the group list: the names read into a list, handed to the
// box as one model, item 0 chosen.
double groupListFloor(Sqlite& db, QComboBox* box)
{
    // The list before is let go untimed, as the program's Cancel does.
    box->setModel(new QStringListModel(box));
    const Stopwatch t;
    QStringList names;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = TsqlBridge::toSqlite(kGroupQuery).toUtf8();
    sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                   sqlite3_column_bytes(stmt, 0));
    sqlite3_finalize(stmt);
    box->setModel(new QStringListModel(names, box));
    box->setCurrentIndex(0);
    return t.seconds();
}

// ---- The program -------------------------------------------------------------

void openSession(const QString& path)
{
    session().SharedConnection = openSqliteFile(path);
    session().HomeBranchID = 1;
    session().UserId = 1;
    session().BillDate = QDateTime(QDate(2024, 12, 17), QTime(0, 0));
}

double programDetails()
{
    const Stopwatch t;
    const QString text = saveDetailsText(currentConnection(), QStringLiteral("GOLD"), true);
    const double s = t.seconds();
    if (!text.startsWith(QLatin1String("What Save would write now")))
        fail(QStringLiteral("Details failed: ") + text.left(400));
    return s;
}

QToolButton* newButton(frmExciseApplicable* window)
{
    return window->findChild<QToolButton*>(QStringLiteral("cmdNew"));
}

// The main window's New, timed (Cancel first, untimed: New is pressed in
// view mode).
double programGroupList(frmExciseApplicable* window, int expected)
{
    window->findChild<QToolButton*>(QStringLiteral("cmdCancel"))->click();
    const Stopwatch t;
    newButton(window)->click();
    const double s = t.seconds();
    if (window->findChild<QComboBox*>(QStringLiteral("cmbPrimaryGroup"))->count() != expected)
        fail(QStringLiteral("the group list is not filled"));
    return s;
}

// Child process: a session's window with the list filled (program), or a
// window holding the same list (floor); prints VmHWM in kB.
int memoryChild(const QString& mode, const QString& path)
{
    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int) {});
    if (mode == QLatin1String("program")) {
        openSession(path);
        auto* window = new frmExciseApplicable;
        runHandler([&] { window->showModeless(); });
        newButton(window)->click();
    } else {
        auto* window = new QWidget;
        auto* box = new QComboBox(window);
        box->setEditable(true);
        (new QVBoxLayout(window))->addWidget(box);
        window->show();
        Sqlite db(path);
        groupListFloor(db, box);
    }
    QCoreApplication::processEvents();
    std::printf("%ld\n", peakKb());
    return 0;
}

long childPeak(const QString& mode, const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), mode, path});
    child.waitForFinished(120000);
    bool ok = false;
    const long kb = QString::fromUtf8(child.readAllStandardOutput()).trimmed().toLong(&ok);
    if (!ok || child.exitCode() != 0)
        fail(QStringLiteral("memory child failed: ") + QString::fromUtf8(child.readAllStandardError()));
    return kb;
}

double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// One line: the fastest rounds and their ratio, the medians' ratio, and the
// goal when there is one (target > 0).
void line(const QString& what, const std::vector<double>& program, const std::vector<double>& floor, double target)
{
    const double p = fastest(program) * 1e3, f = fastest(floor) * 1e3;
    const double ratio = f > 0 ? p / f : 0;
    std::printf("  %-22s program %8.1f ms, floor %8.1f ms, ratio %5.2f (medians %5.2f)", qPrintable(what), p, f, ratio,
                median(floor) > 0 ? median(program) / median(floor) : 0.0);
    if (target > 0)
        std::printf(", goal %.1f or less%s", target, ratio <= target ? "" : ": MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--memory-child"))
        return memoryChild(args[2], args[3]);
    const int r = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = r >= 0 && r + 1 < args.size() ? std::max(1, args[r + 1].toInt()) : 5;
    const bool quick = args.contains(QStringLiteral("--goals-only"));
    const bool details = !args.contains(QStringLiteral("--no-details"));
    const bool groupList = !args.contains(QStringLiteral("--no-groups"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it is measured

    MessageBox::setTestMode(true);
    ProgramEnd::setHook([](int) {});
    QTemporaryDir dir;
    const QString templateDir = dir.filePath(QStringLiteral("template"));
    if (!QDir().mkpath(templateDir))
        return 1;
    HostDb::createDemoDatabases(templateDir);

    struct Case {
        const char* what;
        int rows;
        QStringList statements;
    };
    // The goals' sizes last in each kind; the smaller ones make the table
    // of growth (left out with --goals-only).
    // --no-print-relations and --no-voucher-types leave out either kind.
    std::vector<Case> cases;
    for (const int n : {1000, 5000, 10000, 30000})
        if ((!quick || n == 30000) && !args.contains(QStringLiteral("--no-print-relations")))
            cases.push_back({"print relations", n, ShopSize::printRelations(n)});
    for (const int n : {1000, 10000, 32000})
        if ((!quick || n == 32000) && !args.contains(QStringLiteral("--no-voucher-types")))
            cases.push_back({"voucher types", n, ShopSize::voucherTypes(n)});

    std::printf(
        "Details (dry run and report) against its floor (the same reads, Save, roll-back), the fastest of %d rounds, "
        "CPU time:\n",
        rounds);
    for (size_t i = 0; details && i < cases.size(); ++i) {
        const QString path = firmWith(templateDir, dir.path(), QStringLiteral("details%1").arg(i), cases[i].statements);
        openSession(path);
        // The floor's statements: those of the program's own run.
        DetailsFloor floor;
        for (const SaveRehearsal::Statement& s : rehearseSave(currentConnection(), QStringLiteral("GOLD")).statements) {
            floor.statements.push_back(TsqlBridge::toSqlite(s.sql).toUtf8());
            floor.params.push_back(s.params);
        }
        Sqlite floorDb(path);
        std::vector<double> program, floorTimes;
        for (int k = 0; k < rounds; ++k) {
            program.push_back(programDetails());
            floorTimes.push_back(floor.run(floorDb));
        }
        session().SharedConnection.reset();
        line(QStringLiteral("%1 %2").arg(QLatin1String(cases[i].what)).arg(cases[i].rows), program, floorTimes,
             cases[i].rows >= 30000 ? 2.0 : 0);
    }

    if (!groupList)
        return 0;
    const int groups = 100000;
    const QString groupsPath = firmWith(templateDir, dir.path(), QStringLiteral("groups"), ShopSize::groups(groups));
    const int listed = groups + 3; // and the demo's GOLD, SILVER, DIAMOND
    {
        openSession(groupsPath);
        auto* window = new frmExciseApplicable;
        runHandler([&] { window->showModeless(); });
        QWidget floorWindow;
        auto* box = new QComboBox(&floorWindow);
        box->setEditable(true);
        (new QVBoxLayout(&floorWindow))->addWidget(box);
        floorWindow.show();
        Sqlite floorDb(groupsPath);
        std::vector<double> program, floorTimes;
        for (int k = 0; k < rounds; ++k) {
            program.push_back(programGroupList(window, listed));
            floorTimes.push_back(groupListFloor(floorDb, box));
        }
        delete window;
        session().SharedConnection.reset();
        std::printf("The group list (New), the fastest of %d rounds, CPU time:\n", rounds);
        line(QStringLiteral("100,000 groups"), program, floorTimes, 1.5);
    }
    {
        std::vector<double> program, floorPeak;
        for (int k = 0; k < std::min(rounds, 3); ++k) {
            program.push_back(childPeak(QStringLiteral("program"), groupsPath) / 1024.0);
            floorPeak.push_back(childPeak(QStringLiteral("floor"), groupsPath) / 1024.0);
        }
        const double p = median(program), f = median(floorPeak);
        std::printf("Peak memory (VmHWM) of a session with the list filled, medians of %d:\n", int(program.size()));
        std::printf("  100,000 groups         program %8.1f MB, floor %8.1f MB, ratio %5.2f, goal 1.2 or less%s\n", p,
                    f, p / f, p / f <= 1.2 ? "" : ": MISSED");
    }
    return 0;
}
