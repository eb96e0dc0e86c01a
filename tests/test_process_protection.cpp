// The running program keeps its memory to itself. The real executable,
// started on the demo databases the way a user starts it, reads the
// database password and waits in the firm dialog; there it has a core size
// limit of 0, soft and hard, it is not dumpable (so other processes of its
// user cannot read its memory), and killed by SIGABRT it leaves no core
// file, where a process that does not protect itself, under the same
// conditions, leaves one.
//
// Linux marks a process that is not dumpable by giving its /proc files to
// root: the program runs as a user other than root (nobody, when the test
// runs as root), so that the owner tells.
#include "hostschema/HostDatabase.h"
#include "support/HostFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

namespace {

constexpr uid_t kNobody = 65534;

// The user the processes of this test run as: the test's own, or nobody
// when the test runs as root.
uid_t childUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Hands every file below `dir` to the child's user.
void giveToChildUser(const QString& dir)
{
    if (::geteuid() != 0)
        return;
    ::chown(QFile::encodeName(dir).constData(), kNobody, kNobody);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody);
}

// Every file in `dir`.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

// A line of /proc/<pid>/<file> that starts with `key`, without it.
QString procLine(qint64 pid, const char* file, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return QString::fromLatin1(line.mid(qstrlen(key))).simplified();
    return QString();
}

} // namespace

class TestProcessProtection : public QObject {
    Q_OBJECT

    HostFixture host;
    QTemporaryDir coreDir;    // the processes' working directory, where a core file lands
    QTemporaryDir programDir; // a copy of the program the child user can reach (see programPath)
    QString programPath = QStringLiteral(EXCISE_PROGRAM);

    // A process of `program` as the child user, allowed any core size,
    // working in coreDir.
    void start(QProcess& process, const QString& program, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), host.configDir());
        env.insert(QStringLiteral("HOME"), coreDir.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(coreDir.path());
        const uid_t user = childUser();
        process.setChildProcessModifier([user] {
            const rlimit anyCore{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &anyCore);
            if (::geteuid() == 0 && user != 0) {
                ::setgroups(0, nullptr);
                if (::setgid(user) != 0 || ::setuid(user) != 0)
                    ::_exit(127);
            }
        });
        process.start(program, args);
    }

    // Kills the process with SIGABRT, whose default action writes a core.
    static void abort(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGABRT);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), SIGABRT);
    }

    // The program started, and waiting in the firm dialog: it has read the
    // password and opened the default database (seen through inotify).
    void startProgramAndWait(QProcess& program)
    {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(host.serverDir()).constData(), IN_OPEN) >= 0);
        start(program, programPath);
        QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
        const QByteArray database = HostDb::kDemoDefaultDatabase.toUtf8() + ".sqlite";
        bool opened = false;
        QDeadlineTimer deadline(60000);
        while (!opened && !deadline.hasExpired() && program.state() == QProcess::Running) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && database == event->name)
                    opened = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        QVERIFY2(opened, program.readAllStandardError().constData());
        // Time for the firm list, which is read next.
        QTest::qWait(500);
        QCOMPARE(program.state(), QProcess::Running);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(coreDir.isValid());
        host.createDemoDatabases();
        host.writeSettings();
        host.writeCredentials(host.serverDir(), QStringLiteral("demo-only-password")); // DEMO ONLY
        giveToChildUser(QFileInfo(host.serverDir()).absolutePath());
        giveToChildUser(coreDir.path());
        // Run as root, the build tree may lie where nobody cannot go (a
        // checkout in /root): the child user starts a copy of the program
        // (it needs no file of the build tree beside it).
        if (childUser() != ::geteuid()) {
            QVERIFY(programDir.isValid());
            programPath = QDir(programDir.path()).filePath(QStringLiteral("excise-applicable"));
            QVERIFY(QFile::copy(QStringLiteral(EXCISE_PROGRAM), programPath));
            giveToChildUser(programDir.path());
        }
    }

    void waitingProgramIsNotDumpable()
    {
        QProcess program;
        startProgramAndWait(program);
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = program.processId();
        QCOMPARE(procLine(pid, "limits", "Max core file size"), QStringLiteral("0 0 bytes"));
        QCOMPARE(procLine(pid, "status", "Uid:").section(QLatin1Char(' '), 0, 0), QString::number(childUser()));
        if (childUser() == 0)
            QSKIP("The program runs as root, whose /proc files are root's whether it is dumpable or not.");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(QStringLiteral("/proc/%1/status").arg(pid)).constData(), &st), 0);
        QVERIFY2(st.st_uid == 0, "the program is dumpable: its /proc files belong to its own user");
        abort(program);
    }

    void crashedProgramLeavesNoCore()
    {
        // A process that does not protect itself leaves a core here, or
        // this machine writes none at all (a core pattern that pipes the
        // core elsewhere, a limit the test cannot lift).
        {
            QProcess control;
            start(control, QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
            QVERIFY(control.waitForStarted(30000));
            QTest::qWait(200);
            abort(control);
        }
        if (filesIn(coreDir.path()).isEmpty())
            QSKIP("This machine writes no core file into the working directory of a crashed process, so whether "
                  "the program leaves one cannot be seen here.");
        for (const QString& file : filesIn(coreDir.path()))
            QVERIFY(QFile::remove(QDir(coreDir.path()).filePath(file)));

        QProcess program;
        startProgramAndWait(program);
        if (QTest::currentTestFailed())
            return;
        abort(program);
        QCOMPARE(filesIn(coreDir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestProcessProtection)
#include "test_process_protection.moc"
