// Main of modBase: the start-up order of the program.
#include "app/Main.h"

#include "app/StepTimes.h"
#include "dialogs/frmLogin.h"
#include "dialogs/frmSelectFirm.h"
#include "hostaccess/modBase.h"
#include "mainwindow/frmExciseApplicable.h"
#include "ui/OpenConnection.h"

void Main()
{
    SessionState& s = session();
    s.AppTitle = QStringLiteral("Brenmoor");
    s.DatabaseName = QStringLiteral("Ostrivel");

    OpenConnection();

    // With more than one enabled firm the user chooses whose database is
    // patched; the dialog reconnects to it on OK.
    if (GetFieldValue(QStringLiteral("Select count(*) From FirmMaster Where Enabled = 1")).toDouble() > 1) {
        frmSelectFirm firm;
        firm.showModal();
    }

    s.BillDate = GetFieldValue(QStringLiteral("Select BillDate From Options")).toDateTime();
    s.HomeBranchID = GetFieldValue(QStringLiteral("Select HomeBranchID From Options")).toInt16();

    {
        frmLogin login;
        login.setWindowTitle(loginCaption());
        // The caption is cut at the dialog's width; the whole of it (server
        // and database) is the dialog's tooltip.
        login.setToolTip(login.windowTitle());
        login.showModal();
    }

    // Modeless: the program lives as long as this window.
    StepTimes step;
    auto* window = new frmExciseApplicable();
    step.built();
    window->showModeless();
    step.shown(window);
}
