#include "startup/SessionConnection.h"

#include "core/ConnectionFactory.h"
#include "core/EventLog.h"
#include "core/ProgramError.h"
#include "core/SecretText.h"
#include "core/Settings.h"
#include "hostaccess/SessionState.h"

#include <QStringList>

namespace {

ConnectionWrapper& connectionWrapper()
{
    static ConnectionWrapper wrap;
    return wrap;
}

QString orUnknown(const QString& value, const QString& unknown)
{
    return value.isEmpty() ? unknown : QLatin1Char('"') + value + QLatin1Char('"');
}

// The names of an attempt, for the log and the Details.
QString triedText(const ConnectionTried& t)
{
    QStringList lines;
    lines << QStringLiteral("Server: %1").arg(orUnknown(t.server, QStringLiteral("(not known)")))
          << QStringLiteral("Database: %1").arg(orUnknown(t.database, QStringLiteral("(none)")))
          << QStringLiteral("Login: %1").arg(orUnknown(t.login, QStringLiteral("(not known)")))
          << QStringLiteral("Driver: %1")
                 .arg(t.odbcDriver.isEmpty() ? QStringLiteral("(the embedded database)") : t.odbcDriver);
    return lines.join(QLatin1Char('\n'));
}

void logFailure(const ConnectionFailed& e)
{
    QString entry = QStringLiteral("Connection failed.\n") + triedText(e.tried());
    if (!e.message().isEmpty())
        entry += QStringLiteral("\nCause: ") + e.message();
    else
        entry += QStringLiteral("\nCause: ") + failureCauseWords(e.failure());
    if (!e.records().isEmpty())
        entry += QLatin1Char('\n') + diagnosticRecordsText(e.records());
    else if (!e.errorText().isEmpty())
        entry += QStringLiteral("\nError: ") + e.errorText();
    EventLog::write(entry);
}

} // namespace

ConnectionFailed::ConnectionFailed(QString cause, ConnectionTried tried, FailureCause failure,
                                   QVector<OdbcDiagnostic> records, QString errorText)
    : MessageError(std::move(cause)), m_tried(std::move(tried)), m_failure(failure), m_records(std::move(records)),
      m_errorText(std::move(errorText))
{}

QString ConnectionFailed::details() const
{
    QString text = QStringLiteral("What to do: ")
                   + (message().isEmpty() ? connectionHint(m_failure, m_tried) : message()) + QStringLiteral("\n\n")
                   + triedText(m_tried);
    if (!m_records.isEmpty())
        text += QStringLiteral("\n\nThe driver's report:\n") + diagnosticRecordsText(m_records);
    else if (!m_errorText.isEmpty() && m_errorText != message())
        text += QStringLiteral("\n\nThe error: ") + m_errorText;
    return text;
}

void connectSession()
{
    SessionState& s = session();
    ConnectionParams params;
    ConnectionTried tried;
    tried.database = s.DatabaseName;
    // The password is held only until the connection is open (or has
    // failed): then the program's copies are overwritten, the parameters'
    // first, which shares the session's, then the session's.
    struct PasswordCopies {
        ConnectionParams& params;
        SessionState& session;
        ~PasswordCopies()
        {
            wipeSecret(params.password);
            wipeSecret(session.DbPassword);
        }
    } copies{params, s};
    try {
        try {
            // A new component instance replaces (and so releases) the previous one.
            s.CredentialComponent = createCredentialProvider();
            s.ServerName = s.CredentialComponent->ServerName();
            tried.server = s.ServerName;
            s.DbPassword = s.CredentialComponent->pwd();
            s.DbUser = Settings::login();
            tried.login = s.DbUser;

            // The previous connection is released here, not closed first.
            s.SharedConnection.reset();

            params.backend = Settings::backend();
            params.server = s.ServerName;
            params.database = s.DatabaseName;
            params.login = s.DbUser;
            params.password = s.DbPassword;
            params.limits = Settings::timeLimits();
            if (params.backend == Backend::SqlServer) {
                params.odbcDriver = Settings::odbcDriver();
                tried.odbcDriver = params.odbcDriver;
                params.odbcOptions = Settings::odbcOptions();
                params.encryption = Settings::encryption();
            }
            s.SharedConnection = createConnection(params);
            if (connectionWrapper())
                s.SharedConnection = connectionWrapper()(std::move(s.SharedConnection));
        } catch (const CredentialError& e) {
            throw ConnectionFailed(e.message(), tried, FailureCause::ServerRefused, {}, QString());
        } catch (const SettingsError& e) {
            throw ConnectionFailed(e.message(), tried, FailureCause::ServerRefused, {}, QString());
        } catch (const ConnectionRefused& e) {
            // Which rule the name breaks; the name itself is not repeated.
            throw ConnectionFailed(e.description(), tried, e.cause(), {}, QString());
        } catch (const OdbcError& e) {
            // The driver's or the server's refusal: the box adds nothing, its
            // Details show the records.
            throw ConnectionFailed(QString(), tried, e.cause(), e.diagnostics(), e.description());
        } catch (const ProgramError& e) {
            throw ConnectionFailed(QString(), tried, e.cause(), {}, e.description());
        }
    } catch (const ConnectionFailed& e) {
        logFailure(e);
        throw;
    }
    EventLog::write(QStringLiteral("Connected.\n") + triedText(tried));
}

bool sessionConnectionLost()
{
    const std::unique_ptr<Connection>& connection = session().SharedConnection;
    return !connection || connection->lost();
}

void setConnectionWrapper(ConnectionWrapper wrap) { connectionWrapper() = std::move(wrap); }
