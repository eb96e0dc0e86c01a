// Save under faults, on a copy of a demo firm database: a statement
// refused at every position of a gold and of a diamond run, the database
// going away halfway (the connection lost, the disk gone, the file moved),
// and a commit held off by another reader. Each time the error is reported,
// the program ends, and the database holds either all of the run or none.
#include "core/ConnectionFactory.h"
#include "core/ProgramError.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"
#include "support/TestSession.h"
#include "ui/UnhandledError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace {

using MessageBox::Answer;
using Entry = RecordingConnection::Entry;

const QString kFirm = QStringLiteral("OstrivelFirm1");
const QString kCopy = QStringLiteral("OstrivelFirm1Copy");

// ---- A disk that can vanish ----------------------------------------------
//
// A VFS over SQLite's default one, made the default for every connection of
// this process. While `g_diskGone` is set, every read, write, sync, open and
// delete of a file under `g_diskPath` fails with an I/O error, as when the
// share or drive that holds the database goes away; other files and every
// call while the disk is there pass straight through.

std::atomic<bool> g_diskGone{false};
QByteArray g_diskPath;
sqlite3_vfs* g_realVfs = nullptr;

struct DiskFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool onDisk;
};

bool gone(const DiskFile* f) { return f->onDisk && g_diskGone.load(); }
bool onDisk(const char* name)
{
    return name && !g_diskPath.isEmpty() && std::strncmp(name, g_diskPath.constData(), size_t(g_diskPath.size())) == 0;
}
DiskFile* disk(sqlite3_file* f) { return reinterpret_cast<DiskFile*>(f); }

int diskClose(sqlite3_file* f)
{
    return disk(f)->real->pMethods ? disk(f)->real->pMethods->xClose(disk(f)->real) : SQLITE_OK;
}
int diskRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset)
{
    return gone(disk(f)) ? SQLITE_IOERR_READ : disk(f)->real->pMethods->xRead(disk(f)->real, buf, n, offset);
}
int diskWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset)
{
    return gone(disk(f)) ? SQLITE_IOERR_WRITE : disk(f)->real->pMethods->xWrite(disk(f)->real, buf, n, offset);
}
int diskTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return gone(disk(f)) ? SQLITE_IOERR_TRUNCATE : disk(f)->real->pMethods->xTruncate(disk(f)->real, size);
}
int diskSync(sqlite3_file* f, int flags)
{
    return gone(disk(f)) ? SQLITE_IOERR_FSYNC : disk(f)->real->pMethods->xSync(disk(f)->real, flags);
}
int diskFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return gone(disk(f)) ? SQLITE_IOERR_FSTAT : disk(f)->real->pMethods->xFileSize(disk(f)->real, size);
}
int diskLock(sqlite3_file* f, int level)
{
    return gone(disk(f)) ? SQLITE_IOERR_LOCK : disk(f)->real->pMethods->xLock(disk(f)->real, level);
}
// Locks are given up whatever the disk does, as when the process ends.
int diskUnlock(sqlite3_file* f, int level) { return disk(f)->real->pMethods->xUnlock(disk(f)->real, level); }
int diskCheckReservedLock(sqlite3_file* f, int* out)
{
    return disk(f)->real->pMethods->xCheckReservedLock(disk(f)->real, out);
}
int diskFileControl(sqlite3_file* f, int op, void* arg)
{
    return disk(f)->real->pMethods->xFileControl(disk(f)->real, op, arg);
}
int diskSectorSize(sqlite3_file* f) { return disk(f)->real->pMethods->xSectorSize(disk(f)->real); }
int diskDeviceCharacteristics(sqlite3_file* f)
{
    return disk(f)->real->pMethods->xDeviceCharacteristics(disk(f)->real);
}

// Version 1: no shared memory (WAL) and no memory mapping, neither of which
// the embedded databases use.
const sqlite3_io_methods kDiskMethods = {1,
                                         diskClose,
                                         diskRead,
                                         diskWrite,
                                         diskTruncate,
                                         diskSync,
                                         diskFileSize,
                                         diskLock,
                                         diskUnlock,
                                         diskCheckReservedLock,
                                         diskFileControl,
                                         diskSectorSize,
                                         diskDeviceCharacteristics,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};

int diskOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    DiskFile* file = disk(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->onDisk = onDisk(name);
    if (gone(file))
        return SQLITE_CANTOPEN;
    const int rc = g_realVfs->xOpen(g_realVfs, name, file->real, flags, outFlags);
    // The real file wants its close even after a failed open.
    if (rc == SQLITE_OK || file->real->pMethods)
        file->base.pMethods = &kDiskMethods;
    return rc;
}
int diskDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    if (onDisk(name) && g_diskGone.load())
        return SQLITE_IOERR_DELETE;
    return g_realVfs->xDelete(g_realVfs, name, syncDir);
}
int diskAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    if (onDisk(name) && g_diskGone.load())
        return SQLITE_IOERR_ACCESS;
    return g_realVfs->xAccess(g_realVfs, name, flags, out);
}
int diskFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_realVfs->xFullPathname(g_realVfs, name, n, out);
}
void* diskDlOpen(sqlite3_vfs*, const char* name) { return g_realVfs->xDlOpen(g_realVfs, name); }
void diskDlError(sqlite3_vfs*, int n, char* msg) { g_realVfs->xDlError(g_realVfs, n, msg); }
void (*diskDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_realVfs->xDlSym(g_realVfs, handle, symbol);
}
void diskDlClose(sqlite3_vfs*, void* handle) { g_realVfs->xDlClose(g_realVfs, handle); }
int diskRandomness(sqlite3_vfs*, int n, char* out) { return g_realVfs->xRandomness(g_realVfs, n, out); }
int diskSleep(sqlite3_vfs*, int us) { return g_realVfs->xSleep(g_realVfs, us); }
int diskCurrentTime(sqlite3_vfs*, double* out) { return g_realVfs->xCurrentTime(g_realVfs, out); }
int diskGetLastError(sqlite3_vfs*, int n, char* out) { return g_realVfs->xGetLastError(g_realVfs, n, out); }
int diskCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_realVfs->xCurrentTimeInt64(g_realVfs, out); }

sqlite3_vfs g_diskVfs;

void installDiskVfs()
{
    if (g_realVfs)
        return;
    g_realVfs = sqlite3_vfs_find(nullptr);
    QVERIFY(g_realVfs);
    QVERIFY(g_realVfs->iVersion >= 2);
    g_diskVfs = sqlite3_vfs{};
    g_diskVfs.iVersion = 2;
    g_diskVfs.szOsFile = int(sizeof(DiskFile)) + g_realVfs->szOsFile;
    g_diskVfs.mxPathname = g_realVfs->mxPathname;
    g_diskVfs.zName = "vanishing-disk";
    g_diskVfs.xOpen = diskOpen;
    g_diskVfs.xDelete = diskDelete;
    g_diskVfs.xAccess = diskAccess;
    g_diskVfs.xFullPathname = diskFullPathname;
    g_diskVfs.xDlOpen = diskDlOpen;
    g_diskVfs.xDlError = diskDlError;
    g_diskVfs.xDlSym = diskDlSym;
    g_diskVfs.xDlClose = diskDlClose;
    g_diskVfs.xRandomness = diskRandomness;
    g_diskVfs.xSleep = diskSleep;
    g_diskVfs.xCurrentTime = diskCurrentTime;
    g_diskVfs.xGetLastError = diskGetLastError;
    g_diskVfs.xCurrentTimeInt64 = diskCurrentTimeInt64;
    QCOMPARE(sqlite3_vfs_register(&g_diskVfs, 1), SQLITE_OK);
}

void copyDatabase(const HostFixture& host, const QString& from, const QString& to)
{
    const QString target = embeddedDatabasePath(host.serverDir(), to);
    QFile::remove(target);
    QVERIFY(QFile::copy(embeddedDatabasePath(host.serverDir(), from), target));
}

} // namespace

class TestSaveFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

    // The session on database `name` as start-up leaves it: connection,
    // bill date and branch from Options, the demo administrator logged in.
    void openSession(const QString& name)
    {
        QVERIFY(test->connectTo(name));
        session().BillDate = GetFieldValue(QStringLiteral("Select BillDate From Options")).toDateTime();
        session().HomeBranchID = GetFieldValue(QStringLiteral("Select HomeBranchID From Options")).toInt16();
        session().UserId = 1;
    }

    // The session's connection wrapped in a recorder; `sabotage`, when
    // given, runs just before the statement at `sabotageAt` (1-based,
    // queries and executes counted) reaches the database.
    RecordingConnection& record(int sabotageAt = 0, std::function<void()> sabotage = {})
    {
        RecordingConnection& db = test->record();
        if (sabotage)
            test->hook().before = [sabotageAt, sabotage = std::move(sabotage)](int position, const QString&) {
                if (position == sabotageAt)
                    sabotage();
            };
        return db;
    }

    void save(const QString& group) { test->save(group); }

    // The demo firm database with the track table (as the window's load
    // creates it), after the given Saves.
    void prepare(const QStringList& earlierSaves)
    {
        test->host().createDemoDatabases();
        openSession(kFirm);
        EnsureTrackTable(currentConnection());
        for (const QString& group : earlierSaves) {
            save(group);
            QVERIFY(!test->ended());
        }
        session().SharedConnection.reset();
        test->forgetRun();
    }

    // A Save of `group` without any fault on a copy of the firm database:
    // its statement stream and the database after it.
    void cleanRun(const QString& group, QStringList& statements, QStringList& after)
    {
        copyDatabase(test->host(), kFirm, kCopy);
        openSession(kCopy);
        RecordingConnection& db = record();
        save(group);
        QVERIFY2(!test->ended(), "the Save without a fault must succeed");
        statements = db.statements();
        session().SharedConnection.reset();
        after = test->host().dump(kCopy);
        test->forgetRun();
    }

    // The report of a run that failed: the error as `report`, the only box;
    // the program ended; rolled back, with no commit tried unless
    // `commitTried`.
    static void verifyReported(const RecordingConnection& db, const QString& report, bool commitTried = false)
    {
        QVERIFY(ProgramEnd::requested());
        QCOMPARE(ProgramEnd::requestedExitCode(), 1);
        QCOMPARE(MessageBox::shown().size(), size_t(1));
        const MessageBox::Shown& box = MessageBox::shown().back();
        QCOMPARE(box.text, report);
        QCOMPARE(box.title, QStringLiteral("Excise Applicable"));
        QCOMPARE(box.icon, MessageBox::Icon::Critical);
        // The group's lookup on its own; after it, the transaction, rolled
        // back.
        const QList<int> all = kinds(db);
        QCOMPARE(all.first(), int(Entry::Query));
        if (all.size() > 1) {
            QCOMPARE(all[1], int(Entry::Begin));
            QCOMPARE(all.last(), int(Entry::Rollback));
        }
        QCOMPARE(all.contains(int(Entry::Commit)), commitTried);
    }

private slots:
    void initTestCase() { installDiskVfs(); }

    void init()
    {
        test = std::make_unique<TestSession>();
        // As SQLite's own file layer names the files: native separators, UTF-8.
        g_diskPath =
            QDir::toNativeSeparators(QDir(test->host().serverDir()).absolutePath() + QLatin1Char('/')).toUtf8();
    }
    void cleanup()
    {
        g_diskGone = false;
        g_diskPath.clear();
        test.reset();
    }

    // The statement at position k refused, for every k of the run: the
    // report names it, the run stopped there, and every table is as before.
    void everyStatementRefused_data()
    {
        QTest::addColumn<QStringList>("earlierSaves");
        QTest::addColumn<QString>("group");
        QTest::newRow("gold") << QStringList{} << QStringLiteral("GOLD");
        QTest::newRow("diamond") << QStringList{} << QStringLiteral("DIAMOND");
        // Types and relations present: the run finds them instead.
        QTest::newRow("gold, second time") << QStringList{QStringLiteral("GOLD")} << QStringLiteral("GOLD");
    }
    void everyStatementRefused()
    {
        QFETCH(QStringList, earlierSaves);
        QFETCH(QString, group);
        prepare(earlierSaves);
        QStringList clean, cleanAfter;
        cleanRun(group, clean, cleanAfter);
        if (QTest::currentTestFailed())
            return;

        const QStringList before = test->host().dump(kFirm);
        QVERIFY(cleanAfter != before);
        openSession(kFirm);
        RecordingConnection& db = record();
        for (int k = 1; k <= clean.size(); ++k) {
            const QByteArray where = "statement " + QByteArray::number(k);
            db.clear();
            test->hook().failAt(k);

            save(group);

            QCOMPARE(db.statements().size(), k);
            QCOMPARE(db.statements(), clean.mid(0, k));
            verifyReported(db,
                           QStringLiteral("Run-time error '-2147467259':\n\nInjected failure at statement %1: ").arg(k)
                               + db.statements().last());
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(test->host().dump(kFirm) == before, where.constData());
            test->forgetRun();
        }
    }

    // The database goes away just before the statement at position k, for
    // every k: the run stops with a report, and once the database is back
    // (and this process has let go of it, as the ended program does) every
    // table is as before.
    void databaseGoesAway_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("group");
        // The connection closed under the program (a lost server session):
        // SQLite rolls back the open transaction as the handle closes.
        QTest::newRow("connection lost, gold") << QStringLiteral("connection") << QStringLiteral("GOLD");
        QTest::newRow("connection lost, diamond") << QStringLiteral("connection") << QStringLiteral("DIAMOND");
        // Every read and write of the database's disk fails from then on:
        // the journal written so far stays behind, and the next opener
        // rolls it back.
        QTest::newRow("disk gone, gold") << QStringLiteral("disk") << QStringLiteral("GOLD");
        QTest::newRow("disk gone, diamond") << QStringLiteral("disk") << QStringLiteral("DIAMOND");
    }
    void databaseGoesAway()
    {
        QFETCH(QString, how);
        QFETCH(QString, group);
        prepare({});
        QStringList clean, cleanAfter;
        cleanRun(group, clean, cleanAfter);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = test->host().dump(kFirm);
        copyDatabase(test->host(), kFirm, kCopy + QStringLiteral("Before"));

        for (int k = 1; k <= clean.size(); ++k) {
            const QByteArray where = how.toLatin1() + " gone at statement " + QByteArray::number(k);
            openSession(kFirm);
            std::function<void()> goAway;
            if (how == QLatin1String("connection")) {
                goAway = [] {
                    for (const QString& name : QSqlDatabase::connectionNames()) {
                        QSqlDatabase db = QSqlDatabase::database(name, false);
                        if (db.isOpen())
                            db.close();
                    }
                };
            } else {
                goAway = [] { g_diskGone = true; };
            }
            RecordingConnection& db = record(k, goAway);

            save(group);

            QVERIFY2(ProgramEnd::requested(), where.constData());
            QVERIFY2(db.statements().size() >= k, where.constData());
            if (how == QLatin1String("connection")) {
                QCOMPARE(db.statements().size(), k);
                verifyReported(db, QStringLiteral("Run-time error '-2147467259':\n\n"
                                                  "The connection to the database is not open."));
            } else if (k == 2) {
                // The run's first write (after the group's lookup) opens the
                // journal.
                verifyReported(db, QStringLiteral("Run-time error '-2147467259':\n\nunable to open database file"));
            } else {
                // Later ones read the database, write the journal or sync it:
                // whichever comes first fails, each as an I/O error.
                const QString text = MessageBox::shown().back().text;
                QCOMPARE(text, QStringLiteral("Run-time error '-2147467259':\n\ndisk I/O error"));
                // When every statement's pages were at hand, the commit fails.
                const bool commitTried = kinds(db).contains(int(Entry::Commit));
                QVERIFY(!commitTried || db.statements().size() == clean.size());
                verifyReported(db, text, commitTried);
            }
            if (QTest::currentTestFailed())
                return;

            g_diskGone = false;
            session().SharedConnection.reset();
            QVERIFY2(test->host().dump(kFirm) == before, where.constData());
            // Whatever the failed run left beside the file, the next Save
            // writes the whole run.
            test->forgetRun();
            openSession(kFirm);
            save(group);
            QVERIFY2(!test->ended(), where.constData());
            session().SharedConnection.reset();
            QVERIFY2(test->host().dump(kFirm) == cleanAfter, where.constData());
            copyDatabase(test->host(), kCopy + QStringLiteral("Before"), kFirm);
            test->forgetRun();
        }
    }

    // The database file moved away (renamed) while the program has it open.
    // Before the run's first write SQLite refuses to write to a moved file;
    // after it, the run goes on in the open file and commits there, whole.
    void databaseFileMoved_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("report"); // empty: the Save completes
        QTest::newRow("before the first write")
            << 2 << QStringLiteral("Run-time error '-2147467259':\n\nattempt to write a readonly database");
        QTest::newRow("halfway") << 20 << QString();
        QTest::newRow("before the last statement") << -1 << QString();
    }
    void databaseFileMoved()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows renames no file that a program holds open (SQLite opens its files without FILE_SHARE_DELETE)");
#endif
        QFETCH(int, position);
        QFETCH(QString, report);
        prepare({});
        QStringList clean, cleanAfter;
        cleanRun(QStringLiteral("GOLD"), clean, cleanAfter);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = test->host().dump(kFirm);
        if (position < 0)
            position = clean.size();

        const QString path = embeddedDatabasePath(test->host().serverDir(), kFirm);
        const QString moved = QStringLiteral("OstrivelFirm1Moved");
        openSession(kFirm);
        RecordingConnection& db = record(
            position, [&] { QVERIFY(QFile::rename(path, embeddedDatabasePath(test->host().serverDir(), moved))); });

        save(QStringLiteral("GOLD"));

        if (report.isEmpty()) {
            QVERIFY(!test->ended());
            QCOMPARE(kinds(db).last(), int(Entry::Commit));
        } else {
            QCOMPARE(db.statements().size(), position);
            verifyReported(db, report);
        }
        if (QTest::currentTestFailed())
            return;
        session().SharedConnection.reset();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        QCOMPARE(test->host().dump(moved), report.isEmpty() ? cleanAfter : before);
    }

    // Another program keeps reading the database while the run commits:
    // the commit waits for the busy time-out, is refused, and the run is
    // rolled back.
    void commitHeldOffByAReader()
    {
        prepare({});
        QStringList clean, cleanAfter;
        cleanRun(QStringLiteral("GOLD"), clean, cleanAfter);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = test->host().dump(kFirm);
        const QByteArray path = QFile::encodeName(embeddedDatabasePath(test->host().serverDir(), kFirm));
        sqlite3* reader = nullptr;
        sqlite3_stmt* reading = nullptr;
        QCOMPARE(sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const auto closeReader = qScopeGuard([&] {
            sqlite3_finalize(reading);
            sqlite3_close(reader);
        });

        // The busy time-out, the Save's lock wait: 1 s with a statement
        // limit of 4 s.
        test->host().writeSettings({{QStringLiteral("database/statement_timeout"), QStringLiteral("4")}});
        openSession(kFirm);
        // The reader starts before the run's last statement, in the middle
        // of a read of its own.
        RecordingConnection& db = record(clean.size(), [&] {
            QCOMPARE(sqlite3_prepare_v2(reader, "Select Name From VoucherTypeMaster", -1, &reading, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_step(reading), SQLITE_ROW);
        });

        save(QStringLiteral("GOLD"));

        QCOMPARE(db.statements().size(), clean.size());
        verifyReported(db, QStringLiteral("Run-time error '-2147467259':\n\ndatabase is locked"), true);
        QCOMPARE(kinds(db).mid(kinds(db).size() - 3),
                 (QList<int>{int(Entry::Execute), int(Entry::Commit), int(Entry::Rollback)}));
        sqlite3_finalize(reading);
        reading = nullptr;
        session().SharedConnection.reset();
        QCOMPARE(test->host().dump(kFirm), before);
    }
};

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
