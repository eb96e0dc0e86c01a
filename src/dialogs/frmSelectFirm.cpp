#include "dialogs/frmSelectFirm.h"

#include "core/ProgramEnd.h"
#include "startup/FirmChoice.h"
#include "ui/FillCombo.h"
#include "ui/FormDesign.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

using namespace DialogDesign;
using namespace FormDesign;

frmSelectFirm::frmSelectFirm(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectFirm"));
    makeFixedDialog(this, QStringLiteral("Select Firm"), 4305, 1260, 9);

    // A drop-down list: choice only, no typing; the list keeps the order of
    // the rows.
    cmbFirm = new QComboBox(this);
    cmbFirm->setObjectName(QStringLiteral("cmbFirm"));
    cmbFirm->setEditable(false);
    cmbFirm->setFont(verdana(9.75));
    cmbFirm->setGeometry(twipsRect(this, 90, 120, 4125, 360));
    cmbFirm->setAccessibleName(QStringLiteral("Firm"));

    cmdOk = commandButton(this, "cmdOk", QStringLiteral("&OK"), twipsRect(this, 795, 735, 1110, 420));
    cmdCancel = commandButton(this, "cmdCancel", QStringLiteral("&CANCEL"), twipsRect(this, 2340, 735, 1110, 420));

    Line1 = new LineControl(this, "Line1", QPoint(px(this, 0), px(this, 615)), QPoint(px(this, 4305), px(this, 600)));

    setTabOrder(cmbFirm, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    events.onKeyPress(cmbFirm, [this](int& KeyAscii) { cmbFirm_KeyPress(KeyAscii); });
    events.onKeyFilter(cmbFirm->view(), [this](const QKeyEvent* key) { return firmListKeyPress(key); });
    events.onClick(cmdOk, [this] { cmdOk_Click(); });
    events.onClick(cmdCancel, [this] { cmdCancel_Click(); });
    // Every selection of an item, by the user or by FillCombo, is a click.
    connect(cmbFirm, &QComboBox::currentIndexChanged, this, [this] { runHandler([this] { cmbFirm_Click(); }); });

    focusIfAble(cmbFirm);
}

void frmSelectFirm::showModal()
{
    Form_Load();
    // An end inside the load (a failing lookup) leaves nothing to show.
    ProgramEnd::throwIfRequested();
    execModal();
}

void frmSelectFirm::Form_Load()
{
    // Selecting item 0 runs cmbFirm_Click, so the first firm's database is
    // chosen before the dialog opens.
    FillCombo(cmbFirm, enabledFirms);
    // A long firm name is elided in the box, never in the open list.
    showWholeNames(cmbFirm);
}

void frmSelectFirm::cmbFirm_Click()
{
    const int index = cmbFirm->currentIndex();
    if (index < 0)
        return;
    chooseFirm(cmbFirm->itemData(index).toInt());
}

void frmSelectFirm::cmbFirm_KeyPress(int& KeyAscii)
{
    // Enter only moves on to OK; the key goes on as usual.
    if (KeyAscii == 13)
        focusIfAble(cmdOk);
}

bool frmSelectFirm::firmListKeyPress(const QKeyEvent* key)
{
    // While the list is dropped down the keys go to the list, and they are
    // still keys pressed in cmbFirm. Enter chooses the highlighted firm and
    // closes the list as usual; the key handler then runs as for an Enter
    // in the closed list, once the list has handed the focus back. Every
    // other key keeps its ordinary effect.
    if (characterCode(key) == 13) {
        QTimer::singleShot(0, this, [this] {
            runHandler([this] {
                int enter = 13;
                cmbFirm_KeyPress(enter);
            });
        });
    }
    return false;
}

void frmSelectFirm::cmdOk_Click()
{
    OpenConnection();
    close(); // made by the program: Form_QueryUnload lets it pass
}

void frmSelectFirm::cmdCancel_Click() { ProgramEnd::now(0); }

void frmSelectFirm::Form_QueryUnload(bool closedByUser)
{
    if (closedByUser)
        ProgramEnd::now(0);
}

void frmSelectFirm::unload(bool closedByUser) { Form_QueryUnload(closedByUser); }
