#include "startup/SessionConnection.h"

#include "core/ConnectionFactory.h"
#include "core/ProgramError.h"
#include "core/SecretText.h"
#include "core/Settings.h"
#include "hostaccess/SessionState.h"

void connectSession()
{
    SessionState& s = session();
    ConnectionParams params;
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
        // A new component instance replaces (and so releases) the previous one.
        s.CredentialComponent = createCredentialProvider();
        s.ServerName = s.CredentialComponent->ServerName();
        s.DbPassword = s.CredentialComponent->pwd();
        s.DbUser = Settings::login();

        // The previous connection is released here, not closed first.
        s.SharedConnection.reset();

        params.backend = Settings::backend();
        params.server = s.ServerName;
        params.database = s.DatabaseName;
        params.login = s.DbUser;
        params.password = s.DbPassword;
        if (params.backend == Backend::SqlServer) {
            params.odbcDriver = Settings::odbcDriver();
            params.odbcOptions = Settings::odbcOptions();
        }
        s.SharedConnection = createConnection(params);
    } catch (const CredentialError& e) {
        throw ConnectionFailed(e.message());
    } catch (const SettingsError& e) {
        throw ConnectionFailed(e.message());
    } catch (const ConnectionRefused& e) {
        // Which rule the name breaks; the name itself is not repeated.
        throw ConnectionFailed(e.description());
    } catch (const ProgramError&) {
        // The server's own text is not shown.
        throw ConnectionFailed(QString());
    }
}
