#include "ui/OpenConnection.h"

#include "core/ProgramEnd.h"
#include "hostaccess/SessionState.h"
#include "startup/SessionConnection.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"

#include <optional>

namespace {

// Connects the session, the hourglass up meanwhile; on a failure shows
// "Server Connection Request Failed!!!" with its Details and returns false.
bool connectOrTell()
{
    std::optional<ConnectionFailed> failure;
    {
        const WaitCursor wait;
        try {
            connectSession();
        } catch (const ConnectionFailed& e) {
            failure = e;
        }
    }
    if (!failure)
        return true;
    const QString details = failure->details();
    MessageBox::show(QStringLiteral("Server Connection Request Failed!!!"), session().AppTitle, MessageBox::Buttons::Ok,
                     MessageBox::Icon::Information, MessageBox::Answer::Ok, failure->message(),
                     {QStringLiteral("Server Connection Request Failed: details"), [details] { return details; }});
    return false;
}

} // namespace

void OpenConnection()
{
    if (!connectOrTell())
        ProgramEnd::now(1);
}

bool ReopenLostConnection() { return !sessionConnectionLost() || connectOrTell(); }

Connection& reopenConnection()
{
    const WaitCursor wait;
    connectSession();
    return currentConnection();
}
