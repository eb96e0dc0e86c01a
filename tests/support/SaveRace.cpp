#include "support/SaveRace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SaveRace {

Gate::Gate(const QString& path)
{
    m_fd =
        QFile(path).open(QIODevice::WriteOnly) ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

Gate::~Gate() { open(); }

void Gate::open()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

Runner::Runner(QString saveRunner, QString configDir, QString database)
    : m_saveRunner(std::move(saveRunner)), m_configDir(std::move(configDir)), m_database(std::move(database))
{}

std::unique_ptr<QProcess> Runner::start(const QString& mode, const QString& barrierDir, int id,
                                        const QString& group) const
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), barrierDir); // owner-only, as Qt wants it
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{mode, m_configDir, m_database, barrierDir, QString::number(id)};
    if (!group.isEmpty())
        args << group;
    p->start(m_saveRunner, args);
    if (!p->waitForStarted(kProcessTimeoutMs))
        qWarning("cannot start %s: %s", qPrintable(m_saveRunner), qPrintable(p->errorString()));
    return p;
}

void Runner::waitAtGate(const QString& barrierDir, const QString& gate, int id, QProcess& p)
{
    const QString ready = QDir(barrierDir).filePath(QStringLiteral("%1-%2.ready").arg(gate).arg(id));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(ready)) {
        QVERIFY2(p.state() != QProcess::NotRunning,
                 qPrintable(QStringLiteral("helper %1 ended before the barrier %2: %3")
                                .arg(id)
                                .arg(gate, QString::fromUtf8(p.readAllStandardOutput()))));
        QVERIFY2(waited.elapsed() < kProcessTimeoutMs, "a helper never reached its barrier");
        QThread::usleep(200);
    }
}

Outcome Runner::finish(QProcess& p)
{
    Outcome o;
    if (!p.waitForFinished(kProcessTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        o.hung = true;
    }
    o.crashed = p.exitStatus() != QProcess::NormalExit;
    o.exitCode = p.exitCode();
    o.output = QString::fromUtf8(p.readAllStandardOutput());
    return o;
}

void Runner::race(const QString& mode, const QString& group, int count, QList<Outcome>& outcomes) const
{
    QTemporaryDir barrierDir;
    QVERIFY(barrierDir.isValid());
    QStringList gates{QStringLiteral("start")};
    if (mode == QLatin1String("load-paused"))
        gates << QStringLiteral("checked");
    std::vector<std::unique_ptr<Gate>> held;
    for (const QString& gate : gates) {
        held.push_back(std::make_unique<Gate>(QDir(barrierDir.path()).filePath(gate + QStringLiteral(".gate"))));
        QVERIFY(held.back()->held());
    }
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int id = 1; id <= count; ++id)
        helpers.push_back(start(mode, barrierDir.path(), id, group));

    for (qsizetype g = 0; g < gates.size(); ++g) {
        for (int id = 1; id <= count; ++id) {
            waitAtGate(barrierDir.path(), gates[g], id, *helpers[size_t(id - 1)]);
            if (QTest::currentTestFailed())
                return;
        }
        held[size_t(g)]->open();
    }
    outcomes.clear();
    for (auto& p : helpers)
        outcomes << finish(*p);
}

} // namespace SaveRace
