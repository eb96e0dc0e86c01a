#include "ui/OpenConnection.h"

#include "core/ProgramEnd.h"
#include "hostaccess/SessionState.h"
#include "startup/SessionConnection.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"

#include <optional>

void OpenConnection()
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
        return;
    const QString details = failure->details();
    MessageBox::show(QStringLiteral("Server Connection Request Failed!!!"), session().AppTitle, MessageBox::Buttons::Ok,
                     MessageBox::Icon::Information, MessageBox::Answer::Ok, failure->message(),
                     {QStringLiteral("Server Connection Request Failed: details"), [details] { return details; }});
    ProgramEnd::now(1);
}

Connection& reopenConnection()
{
    const WaitCursor wait;
    connectSession();
    return currentConnection();
}
