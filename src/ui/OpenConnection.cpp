#include "ui/OpenConnection.h"

#include "core/ProgramEnd.h"
#include "hostaccess/SessionState.h"
#include "startup/SessionConnection.h"
#include "ui/MessageBox.h"

void OpenConnection()
{
    try {
        connectSession();
    } catch (const ConnectionFailed& e) {
        MessageBox::show(QStringLiteral("Server Connection Request Failed!!!"), session().AppTitle,
                         MessageBox::Buttons::Ok, MessageBox::Icon::Information, MessageBox::Answer::Ok, e.message());
        ProgramEnd::now(1);
    }
}
