#pragma once
// A T-SQL test server of one test's (or benchmark's) own, in a scratch
// folder (tools/tsql-engine/tsql-server.sh): for what stops, kills and
// restarts its server, which the tests' shared server must never be. It is
// stopped by its own pid when the object goes, however the test ends.
#include <QString>
#include <QTemporaryDir>

class OwnTsqlServer {
public:
    // Fast: a throwaway server that does not wait for the disk. Durable: a
    // commit is on the disk (fsync, synchronous_commit) before it is
    // answered, so that a server killed after answering keeps it.
    enum class Commits { Fast, Durable };

    // Sets up and starts the server; throws std::runtime_error when it does
    // not start.
    explicit OwnTsqlServer(Commits commits = Commits::Fast);
    ~OwnTsqlServer();
    OwnTsqlServer(const OwnTsqlServer&) = delete;
    OwnTsqlServer& operator=(const OwnTsqlServer&) = delete;

    // The server's folder, as TsqlServer reads it.
    QString dir() const { return m_dir.path(); }
    // Starts it again (on new ports): after a kill the engine first
    // recovers from its write-ahead log. Throws std::runtime_error.
    void start();
    // Kills every process of the server at once (SIGKILL), as a crash of
    // the machine's power would end them, and returns once all are gone.
    // Throws std::runtime_error when they are not gone within 30 s.
    void kill();

private:
    int script(const QString& command) const;
    QTemporaryDir m_dir;
};
