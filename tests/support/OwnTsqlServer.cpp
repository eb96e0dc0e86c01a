#include "support/OwnTsqlServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

namespace {

// The processes whose parent is `parent` (the server's backends and
// helpers), from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold blanks and ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after[1].toInt() == parent)
            out.push_back(pid);
    }
    return out;
}

// Whether the process is there: running, or ended ("zombie") but not yet
// reaped; reaped first if it is this process's child.
enum class Presence { Gone, Running, Ended };
Presence presence(pid_t pid)
{
    ::waitpid(pid, nullptr, WNOHANG);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return Presence::Gone;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z" ? Presence::Ended : Presence::Running;
}

} // namespace

OwnTsqlServer::OwnTsqlServer(Commits commits)
{
    if (!m_dir.isValid())
        throw std::runtime_error("OwnTsqlServer: no scratch folder");
    // As root the server runs as a user of its own, which must reach it.
    if (!QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        throw std::runtime_error("OwnTsqlServer: cannot open the scratch folder to the server");
    if (commits == Commits::Durable
        && !QFile(QDir(m_dir.path()).filePath(QStringLiteral(".durable"))).open(QIODevice::WriteOnly))
        throw std::runtime_error("OwnTsqlServer: cannot mark the server durable");
    // The server outlives the script that starts it: it becomes this
    // process's child, so that a killed server can be reaped here. An
    // ended process that nobody reaps still counts as there, and the engine
    // will not start again while the process its lock file names is there.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    start();
}

OwnTsqlServer::~OwnTsqlServer() { script(QStringLiteral("stop")); }

int OwnTsqlServer::script(const QString& command) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral(".durable"))))
        env.insert(QStringLiteral("TSQL_SERVER_DURABLE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"),
            {QStringLiteral(EXCISE_SOURCE_DIR "/tools/tsql-engine/tsql-server.sh"), command, m_dir.path()});
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void OwnTsqlServer::start()
{
    if (script(QStringLiteral("start")) != 0)
        throw std::runtime_error("OwnTsqlServer: the T-SQL test server did not start in " + m_dir.path().toStdString());
}

void OwnTsqlServer::kill()
{
    QFile pidFile(QDir(m_dir.path()).filePath(QStringLiteral("server.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("OwnTsqlServer: no server.pid");
    const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
    if (server <= 0)
        throw std::runtime_error("OwnTsqlServer: no server pid");
    // The server is held still first, so that it starts no process while
    // its own are listed and killed, and notices none of them end.
    ::kill(server, SIGSTOP);
    const std::vector<pid_t> children = childrenOf(server);
    for (const pid_t child : children)
        ::kill(child, SIGKILL);
    ::kill(server, SIGKILL);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool running = false;
        bool serverEnded = false;
        for (const pid_t pid : children)
            running = running || presence(pid) == Presence::Running;
        switch (presence(server)) {
        case Presence::Running:
            running = true;
            break;
        case Presence::Ended:
            serverEnded = true;
            break;
        case Presence::Gone:
            break;
        }
        if (!running) {
            // Ended but not reapable here (another process's child): the
            // engine would take it for a running server. It is not.
            if (serverEnded)
                QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("data/postmaster.pid")));
            return;
        }
        if (waited.elapsed() > 30000)
            throw std::runtime_error("OwnTsqlServer: the server's processes outlived SIGKILL for 30 s");
        QThread::msleep(20);
    }
}
