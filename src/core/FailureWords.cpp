#include "core/FailureWords.h"

#include "core/OdbcError.h"
#include "core/ProgramError.h"
#include "core/Settings.h"

#include <QStringList>

namespace {

// Where the server's name and the password come from.
QString credentialSource()
{
#ifdef Q_OS_WIN
    return QStringLiteral("the host's credential component (LoginDll.clsLogin)");
#else
    return QStringLiteral("credentials.ini in %1").arg(Settings::directory());
#endif
}

} // namespace

QString failureCauseWords(FailureCause cause)
{
    switch (cause) {
    case FailureCause::ConnectionLost:
        return QStringLiteral("The network: the connection to the server was lost (the network or the server broke "
                              "it off).");
    case FailureCause::TimedOut:
        return QStringLiteral("The network or the server: no answer came within the time limit (a slow or "
                              "interrupted network, a server under heavy load, or another workstation holding the "
                              "rows this step needs).");
    case FailureCause::ServerUnreachable:
    case FailureCause::InstanceNotFound:
    case FailureCause::UnknownServerName:
        return QStringLiteral("The network: the server could not be reached.");
    case FailureCause::EncryptionRefused:
        return QStringLiteral("The network: the encrypted connection to the server could not be set up.");
    case FailureCause::SaveLockBusy:
        return QStringLiteral("The server: another workstation was saving excise settings in this database at the "
                              "same time.");
    case FailureCause::Deadlock:
        return QStringLiteral("The server: it stopped this step to resolve a conflict with another workstation's "
                              "work (a deadlock).");
    case FailureCause::LoginRefused:
        return QStringLiteral("The server: it refused the login.");
    case FailureCause::DatabaseMissing:
        return QStringLiteral("The server: the database could not be opened.");
    case FailureCause::ServerRefused:
        return QStringLiteral("The server: it refused the statement (its permissions, its tables or its state).");
    case FailureCause::DataRejected:
        return QStringLiteral("The data: what the database holds is not what the program can take (a value out of "
                              "range or of another type, a column missing, a row changed meanwhile), or the server "
                              "did not take a value the program wrote.");
    case FailureCause::DriverMissing:
        return QStringLiteral("This workstation: the ODBC driver could not be loaded.");
    case FailureCause::ProgramFault:
        return QStringLiteral("The program itself: an internal error.");
    }
    return QString();
}

QString writeOutcomeWords(const WriteResult& result)
{
    switch (result.step) {
    case WriteStep::None:
        return QStringLiteral("Nothing was changed in the database: the program was only reading when this "
                              "happened.");
    case WriteStep::Save:
        switch (result.outcome) {
        case WriteOutcome::NotChanged:
            if (result.commitAnswerLost)
                return QStringLiteral("The Save was not applied: the answer to its commit was lost on the way, and the "
                                      "program read over a new connection that nothing of it was written; the "
                                      "database is as it was before Save.");
            return QStringLiteral("The Save was not applied: nothing of it was written, the database is as it was "
                                  "before Save.");
        case WriteOutcome::Changed:
            if (result.commitAnswerLost)
                return QStringLiteral("The Save was applied: the answer to its commit was lost on the way, and the "
                                      "program read over a new connection that everything it writes is in the "
                                      "database.");
            return QStringLiteral("The Save was applied: everything it writes is in the database.");
        case WriteOutcome::Unknown: {
            QString words = QStringLiteral("Whether the Save was applied is not known: the answer to its commit did "
                                           "not come back, and the program could not read the database again over a "
                                           "new connection. To find out, start the program again, choose the group, "
                                           "press Save and then Details on the first question: a Save that was "
                                           "applied is listed there with its date and time (answer No afterwards).");
            if (!result.whereToLook.isEmpty())
                words += QStringLiteral(" In the database itself: ") + result.whereToLook;
            return words;
        }
        }
        break;
    case WriteStep::LoginStamp:
        switch (result.outcome) {
        case WriteOutcome::NotChanged:
            return QStringLiteral("Nothing was changed in the database (the date of this login was not recorded).");
        case WriteOutcome::Changed:
            return QStringLiteral("Only the date of this login was recorded in the host's user table; nothing else "
                                  "was changed.");
        case WriteOutcome::Unknown:
            return QStringLiteral("Whether the date of this login was recorded in the host's user table is not "
                                  "known; nothing else was changed.");
        }
        break;
    case WriteStep::TrackTable:
        switch (result.outcome) {
        case WriteOutcome::NotChanged:
            return QStringLiteral("Nothing was changed in the database (the program's track table was not "
                                  "created).");
        case WriteOutcome::Changed:
            return QStringLiteral("Only the program's track table was created; nothing else was changed.");
        case WriteOutcome::Unknown:
            return QStringLiteral("Whether the program's track table was created is not known (it is created at the "
                                  "next start when it is missing); nothing else was changed.");
        }
        break;
    }
    return QString();
}

QString failureExplanation(const ProgramError& error)
{
    return failureCauseWords(error.cause()) + QStringLiteral("\n\n") + writeOutcomeWords(error.outcome());
}

bool isPassingCause(FailureCause cause)
{
    return cause == FailureCause::SaveLockBusy || cause == FailureCause::TimedOut
           || cause == FailureCause::ConnectionLost;
}

bool saveCanBeTriedAgain(const ProgramError& error)
{
    return error.outcome().step == WriteStep::Save && error.outcome().outcome == WriteOutcome::NotChanged
           && isPassingCause(error.cause());
}

QString tryAgainWords()
{
    return QStringLiteral("The window stays as it was: press Save to try again (a lost connection is made afresh "
                          "first).");
}

QString connectionHint(FailureCause cause, const ConnectionTried& tried)
{
    switch (cause) {
    case FailureCause::LoginRefused:
        return QStringLiteral("The server refused the login \"%1\" with the password from %2: the password is not "
                              "that login's, or the login is disabled or locked. Correct the password there (the "
                              "login's name is the setting database/login in %3), or ask whoever looks after the "
                              "server.")
            .arg(tried.login, credentialSource(), Settings::filePath());
    case FailureCause::DatabaseMissing:
        return QStringLiteral("The server has no database \"%1\", or the login \"%2\" may not open it. Check the "
                              "firm's database name (FirmMaster.DatabaseName), and that the database is on that "
                              "server and online.")
            .arg(tried.database, tried.login);
    case FailureCause::ServerUnreachable:
        return QStringLiteral("No SQL Server answered at \"%1\": the server computer is off, SQL Server does not run "
                              "on it, a firewall blocks its port (1433 unless set otherwise), or the name is that of "
                              "another computer. %2Check that the server runs and that this workstation reaches it "
                              "over the network.")
            .arg(tried.server, tried.server.contains(QLatin1Char('\\')) ? QStringLiteral(
                                   "For a named instance, check too that the instance's name is right and that "
                                   "the SQL Server Browser service runs on the server (UDP port 1434). ")
                                                                        : QString());
    case FailureCause::InstanceNotFound:
        return QStringLiteral("The computer of \"%1\" answered, but not the SQL Server instance named: check the "
                              "instance's name after the \\, and that the SQL Server Browser service runs on the "
                              "server (UDP port 1434 open to this workstation).")
            .arg(tried.server);
    case FailureCause::UnknownServerName:
        return QStringLiteral("The network knows no computer named \"%1\": check the server's name in %2, or use the "
                              "server's IP address.")
            .arg(tried.server.section(QLatin1Char('\\'), 0, 0).section(QLatin1Char(','), 0, 0), credentialSource());
    case FailureCause::DriverMissing:
        return QStringLiteral("The ODBC driver \"%1\" is not installed on this workstation (or its files are "
                              "missing): install it, or name an installed driver in the setting "
                              "database/odbc_driver in %2.")
            .arg(tried.odbcDriver, Settings::filePath());
    case FailureCause::TimedOut:
        return QStringLiteral("The server \"%1\" did not answer within the time limit: the network is slow or "
                              "interrupted, or the server is overloaded. Try again; if it keeps happening, check the "
                              "network between this workstation and the server.")
            .arg(tried.server);
    case FailureCause::EncryptionRefused:
        return QStringLiteral("The encrypted connection to \"%1\" could not be set up: the server's certificate was "
                              "not accepted, or the server offers no encryption.")
            .arg(tried.server);
    case FailureCause::ConnectionLost:
        return QStringLiteral("The connection to \"%1\" broke off while it was being made: the network is "
                              "interrupted, or the server ended it. Try again.")
            .arg(tried.server);
    default:
        return QStringLiteral("The driver's report below says what went wrong.");
    }
}

QString diagnosticRecordsText(const QVector<OdbcDiagnostic>& records)
{
    QStringList lines;
    for (const OdbcDiagnostic& d : records)
        lines << QStringLiteral("SQLSTATE %1, native error %2: %3").arg(d.sqlState).arg(d.nativeError).arg(d.message);
    return lines.join(QLatin1Char('\n'));
}
