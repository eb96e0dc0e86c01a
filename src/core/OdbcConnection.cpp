#include "core/OdbcConnection.h"

#include "core/OdbcError.h"

namespace {

// The application lock that serialises Saves on SQL Server: exclusive and
// owned by the session (see the head of OdbcConnection.h). Its name holds
// the database's: SQL Server keeps application locks per database anyway,
// the T-SQL test engine for the whole server. The procedure's return code
// says whether it was granted (0 or 1), timed out (-1) or failed (any other
// negative value); it is the batch's one result. The batch counts no rows
// while it runs and turns the counts back on at its end: SET NOCOUNT
// outlasts the batch, and later statements' counts of changed rows are
// read (the login's stamp).
//
// A lock not granted is followed, in the same batch, by an error raised and
// caught at once. On SQL Server that does nothing. The T-SQL test engine
// keeps an error of its own in the session for each lock it does not grant
// and brings the whole server down at the fifth (docs/tsql-engine.md); an
// error that the batch itself catches clears them all, so a user who asks
// again and again while another workstation saves cannot get there.
const QString kSaveLockResource = QStringLiteral("N'excise-applicable Save in ' + DB_NAME()");
const QString kTakeSaveLock =
    QStringLiteral("SET NOCOUNT ON; DECLARE @resource nvarchar(255), @result int; "
                   "SET @resource = %1; "
                   "EXEC @result = sp_getapplock @Resource = @resource, @LockMode = N'Exclusive', "
                   "@LockOwner = N'Session', @LockTimeout = %2; "
                   "IF @result < 0 BEGIN BEGIN TRY RAISERROR(N'excise-applicable: lock not granted', 16, 1) END TRY "
                   "BEGIN CATCH END CATCH END; "
                   "SET NOCOUNT OFF; "
                   "SELECT @result");
const QString kReleaseSaveLock =
    QStringLiteral("SET NOCOUNT ON; DECLARE @resource nvarchar(255); "
                   "SET @resource = %1; "
                   "EXEC sp_releaseapplock @Resource = @resource, @LockOwner = N'Session'; "
                   "SET NOCOUNT OFF")
        .arg(kSaveLockResource);

} // namespace

OdbcConnection::OdbcConnection(const QString& connectionString, bool sqlServer, const TimeLimits& limits)
    : m_sqlServer(sqlServer), m_limits(limits)
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment)))
        throw OdbcError({}, QStringLiteral("The ODBC driver manager is not available."));
    SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection))) {
        const OdbcError error(OdbcError::readDiagnostics(SQL_HANDLE_ENV, m_environment),
                              QStringLiteral("The ODBC driver manager is not available."));
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
        throw error;
    }
    try {
        applyConnectionAttributes();
        // The exact length: the string is not read up to a terminating NUL.
        const SQLRETURN rc =
            SQLDriverConnectW(m_connection, nullptr, odbcText(connectionString), SQLSMALLINT(connectionString.size()),
                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            fail(QStringLiteral("The connection to the server failed."));
        m_connected = true;
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
        throw;
    }
}

OdbcConnection::~OdbcConnection()
{
    // The program releases a connection without closing it first (a new
    // OpenConnection simply replaces it): the session ends here, and with it
    // any transaction still open (rolled back) and the session's lock. A
    // connection given up tries its roll-back once more first: ODBC leaves a
    // connection with a transaction open connected (SQLSTATE 25000), and then
    // only the program's end ends its session.
    if (m_givenUp)
        SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK);
    SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

void OdbcConnection::fail(const QString& fallback) const
{
    throw OdbcError(OdbcError::readDiagnostics(SQL_HANDLE_DBC, m_connection), fallback,
                    m_connected && OdbcError::connectionDead(m_connection));
}

void OdbcConnection::applyConnectionAttributes()
{
    // The connection's own attributes, all of them here, before it connects.
    const auto set = [this](SQLINTEGER attribute, int seconds) {
        if (seconds > 0
            && !SQL_SUCCEEDED(SQLSetConnectAttr(m_connection, attribute,
                                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0)))
            fail(QStringLiteral("A time limit of the connection could not be set."));
    };
    set(SQL_ATTR_LOGIN_TIMEOUT, m_limits.loginSeconds);
    set(SQL_ATTR_CONNECTION_TIMEOUT, m_limits.statementSeconds);
}

bool OdbcConnection::setAutocommit(bool on) noexcept
{
    return SQL_SUCCEEDED(SQLSetConnectAttr(
        m_connection, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0));
}

void OdbcConnection::ensureAutocommit()
{
    if (!m_autocommitPending)
        return;
    if (!setAutocommit(true))
        fail(QStringLiteral("The connection could not be switched back to committing each statement."));
    m_autocommitPending = false;
}

std::unique_ptr<OdbcStatement> OdbcConnection::run(const QString& sql, const QVariantList& params)
{
    return run(sql, params, m_limits.statementSeconds);
}

std::unique_ptr<OdbcStatement> OdbcConnection::run(const QString& sql, const QVariantList& params, int limitSeconds)
{
    if (m_givenUp)
        throw OdbcError(
            {}, QStringLiteral("The connection was given up: a transaction on it could not be rolled back."), true);
    ensureAutocommit();
    auto statement = std::make_unique<OdbcStatement>(m_connection, limitSeconds);
    statement->execute(sql, params);
    return statement;
}

void OdbcConnection::execute(const QString& sql) { run(sql, {})->results(); }

ResultSet OdbcConnection::query(const QString& sql, const QVariantList& params) { return run(sql, params)->results(); }

int OdbcConnection::executeWithParams(const QString& sql, const QVariantList& params)
{
    const std::unique_ptr<OdbcStatement> statement = run(sql, params);
    const int changed = statement->rowsChanged();
    statement->results();
    return changed;
}

QString OdbcConnection::saveLockBatch(int waitSeconds)
{
    return kTakeSaveLock.arg(kSaveLockResource).arg(waitSeconds * 1000);
}
QString OdbcConnection::saveUnlockBatch() { return kReleaseSaveLock; }

void OdbcConnection::takeSaveLock()
{
    const ResultSet answer =
        run(saveLockBatch(m_limits.saveLockSeconds()), {}, m_limits.saveLockStatementSeconds())->results();
    if (answer.isEmpty() || answer.rows.first().isEmpty())
        throw ProgramError::unspecified(QStringLiteral("The server did not answer the request for the Save's lock."));
    const int granted = answer.rows.first().first().toInt();
    if (granted < 0)
        throw granted == -1 ? ProgramError::saveLockTimedOut(m_limits.saveLockSeconds())
                            : ProgramError::saveLockRefused(granted);
    m_saveLockHeld = true;
}

void OdbcConnection::releaseSaveLock() noexcept
{
    if (!m_saveLockHeld)
        return;
    m_saveLockHeld = false;
    try {
        OdbcStatement statement(m_connection, m_limits.statementSeconds);
        statement.execute(kReleaseSaveLock);
        statement.results();
    } catch (...) {
        // The connection is gone, and the lock with its session.
    }
}

bool OdbcConnection::lost() const { return m_givenUp || (m_connected && OdbcError::connectionDead(m_connection)); }

void OdbcConnection::beginTransaction(SaveLock lock)
{
    ensureAutocommit();
    if (m_sqlServer && lock == SaveLock::Take)
        takeSaveLock();
    if (!setAutocommit(false)) {
        const OdbcError error(OdbcError::readDiagnostics(SQL_HANDLE_DBC, m_connection),
                              QStringLiteral("The transaction could not be begun."));
        releaseSaveLock();
        throw error;
    }
}

void OdbcConnection::commit()
{
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_COMMIT)))
        fail(QStringLiteral("The transaction could not be committed."));
    // Committed: that is the transaction's success, whatever follows.
    leaveTransaction();
}

void OdbcConnection::rollback()
{
    // A failure mostly means that the server has ended the transaction
    // itself, or that the connection is gone. But it may also be a
    // roll-back that did not get through (a time limit) on a connection that
    // lives on, and switching back to automatic commits then commits what is
    // still open (ODBC says so, and Microsoft's drivers do): part of a Save.
    // So the transaction is ended by a statement of its own first, and where
    // even that fails, the connection is given up instead.
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK))) {
        try {
            OdbcStatement statement(m_connection, m_limits.statementSeconds);
            statement.execute(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
            statement.results();
        } catch (...) {
            giveUp();
            return;
        }
    }
    leaveTransaction();
}

void OdbcConnection::giveUp() noexcept
{
    // Never switched back to automatic commits, and no statement runs on it
    // any more; the program makes a new connection (lost()). The session
    // ends when the connection is released, and the server rolls back what
    // it still holds open, and releases the Save's lock, with it.
    m_givenUp = true;
    m_saveLockHeld = false;
}

void OdbcConnection::leaveTransaction() noexcept
{
    if (!setAutocommit(true)) {
        // FreeTDS switches back by rolling back the transaction it keeps
        // open, which fails when the server has ended that transaction
        // itself: the T-SQL test engine does at any error inside one, SQL
        // Server at a severe one (a deadlock victim, XACT_ABORT). An empty
        // transaction gives the roll-back one to end. (ROLLBACK ends every
        // level, so this holds under implicit transactions too.)
        try {
            OdbcStatement(m_connection, m_limits.statementSeconds).execute(QStringLiteral("BEGIN TRANSACTION"));
        } catch (...) {}
        SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK);
        m_autocommitPending = !setAutocommit(true);
    }
    releaseSaveLock();
}
