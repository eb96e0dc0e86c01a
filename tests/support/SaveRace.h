#pragma once
// Program processes raced on one database: the helper save_runner
// (tests/tools) started several times at once, each waiting at file-lock
// barriers that the test opens when every process is ready, and what each
// process did. The helper runs the program's own code with the settings of
// the configuration folder it is given, so a race runs on either backend.
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace SaveRace {

// How long a helper may take before it counts as hung.
inline constexpr int kProcessTimeoutMs = 30000;

// What one helper process did: its exit code, whether it crashed or hung
// (it is killed then), and its standard output.
struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    bool hung = false;
    QString output;
};

// A file lock that the helper processes wait for, held by the test until
// it opens the gate.
class Gate {
public:
    explicit Gate(const QString& path);
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    bool held() const { return m_fd >= 0; }
    void open();

private:
    int m_fd = -1;
};

// The helpers of one test: the save_runner program, and the configuration
// folder and database they all work on.
class Runner {
public:
    Runner(QString saveRunner, QString configDir, QString database);

    // A helper process in `mode`, waiting at its barriers in `barrierDir`.
    std::unique_ptr<QProcess> start(const QString& mode, const QString& barrierDir, int id, const QString& group) const;
    // Starts `count` helpers in `mode`, lets them go at once from the start
    // barrier (and, for load-paused, from the second one once every helper
    // waits there), and waits for each to end. A failed check leaves
    // `outcomes` untouched.
    void race(const QString& mode, const QString& group, int count, QList<Outcome>& outcomes) const;

    // Waits until helper `id` waits at `gate` (a failed check when it ends
    // or takes too long first).
    static void waitAtGate(const QString& barrierDir, const QString& gate, int id, QProcess& p);
    static Outcome finish(QProcess& p);

private:
    QString m_saveRunner;
    QString m_configDir;
    QString m_database;
};

} // namespace SaveRace
