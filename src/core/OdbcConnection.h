#pragma once
// A Connection over the ODBC API itself, for every ODBC driver the program
// meets: Microsoft's SQL Server drivers, FreeTDS, and the SQLite ODBC
// driver of the tests. Its statements are OdbcStatement's (wide text,
// executed directly, forward-only, every result read to its end, every
// diagnostic record kept).
//
// Transactions are ODBC's own: manual-commit mode for the transaction and
// SQLEndTran to end it, however the driver carries that out (FreeTDS
// begins a transaction at once; Microsoft's drivers switch the session to
// implicit transactions, which open one at the first statement that reads
// or writes a table). The program never sends BEGIN, COMMIT or ROLLBACK
// TRANSACTION of its own inside that mode.
//
// On SQL Server every transaction is kept apart from every other
// workstation's by an application lock of the database, owned by the
// session rather than by the transaction: it is taken before the
// transaction begins, in automatic-commit mode, and released explicitly
// once the transaction has ended. A lock owned by the transaction would
// have to be taken inside one, and which statement opens the transaction
// differs from driver to driver: under implicit transactions the lock
// procedure runs with none open and is refused (-999). The session's lock
// depends on no such rule, and it cannot outlive the session: a program
// that ends or loses its connection lets it go with the session.
//
// No request waits without a limit (TimeLimits): the login has its own
// (SQL_ATTR_LOGIN_TIMEOUT), every statement the statement limit
// (SQL_ATTR_QUERY_TIMEOUT), and every other request of the connection, the
// commit and roll-back and the switches of the commit mode, the same
// (SQL_ATTR_CONNECTION_TIMEOUT). The Save's lock is waited for
// TimeLimits::saveLockSeconds(); the statement that waits is given that wait on top of its limit.
//
// A commit that the driver reports as done is the transaction's success,
// whatever the calls after it (automatic commits switched back on, the
// lock released) return. A connection that could not be switched back to
// automatic commits tries again before its next statement, and that
// statement fails if it still cannot.
#include "core/Connection.h"
#include "core/OdbcApi.h"
#include "core/OdbcStatement.h"
#include "core/TimeLimits.h"

class OdbcConnection : public Connection {
public:
    // Connects with `connectionString` (which holds the password: the
    // driver gets it as it stands, and the caller overwrites its own copy).
    // `sqlServer` selects the application lock of Saves for the
    // transactions. Throws OdbcError when the connection is not made.
    OdbcConnection(const QString& connectionString, bool sqlServer, const TimeLimits& limits = {});
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    void execute(const QString& sql) override;
    ResultSet query(const QString& sql, const QVariantList& params = {}) override;
    int executeWithParams(const QString& sql, const QVariantList& params) override;
    // On SQL Server, with SaveLock::Take, it takes the lock that keeps Saves
    // apart first, and throws ProgramError when the lock is not granted in
    // time.
    void beginTransaction(SaveLock lock) override;
    void commit() override;
    void rollback() override;

    // Whether the driver says the connection is dead (lost, or ended by the
    // server): nothing more can be sent on it.
    bool lost() const override;

    // The batch that takes that lock, waiting at most `waitSeconds`, as sent
    // (the benchmark's floor sends it too), and the one that releases it.
    static QString saveLockBatch(int waitSeconds = TimeLimits().saveLockSeconds());
    static QString saveUnlockBatch();

private:
    [[noreturn]] void fail(const QString& fallback) const;
    void applyConnectionAttributes();
    bool setAutocommit(bool on) noexcept;
    void ensureAutocommit();
    void leaveTransaction() noexcept;
    void takeSaveLock();
    void releaseSaveLock() noexcept;
    std::unique_ptr<OdbcStatement> run(const QString& sql, const QVariantList& params);
    std::unique_ptr<OdbcStatement> run(const QString& sql, const QVariantList& params, int limitSeconds);

    SQLHENV m_environment = SQL_NULL_HENV;
    SQLHDBC m_connection = SQL_NULL_HDBC;
    bool m_sqlServer = false;
    bool m_connected = false;
    TimeLimits m_limits;
    bool m_autocommitPending = false;
    bool m_saveLockHeld = false;
};
