#pragma once
// The firm selection dialog: the user picks one of the enabled firms, whose
// database becomes the session's database; OK reconnects to it. Cancelling,
// or closing the dialog through its window frame, ends the program.
#include "dialogs/DialogDesign.h"

class QComboBox;
class QKeyEvent;
class QPushButton;

class frmSelectFirm : public DialogDesign::ModalDialog {
    Q_OBJECT
public:
    explicit frmSelectFirm(QWidget* parent = nullptr);

    // Loads the dialog and shows it modally; returns after OK. An end of the
    // program requested inside the dialog is rethrown as ProgramEnded.
    void showModal();

protected:
    void unload(bool closedByUser) override;

private:
    void Form_Load();
    void cmbFirm_Click();
    void cmbFirm_KeyPress(int& KeyAscii);
    bool firmListKeyPress(const QKeyEvent* key);
    void cmdOk_Click();
    void cmdCancel_Click();
    // `closedByUser`: the close was asked for through the window itself
    // (close box, Alt+F4, system menu), not made by the program.
    void Form_QueryUnload(bool closedByUser);

    QComboBox* cmbFirm = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    DialogDesign::LineControl* Line1 = nullptr;
};
