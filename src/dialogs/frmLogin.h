#pragma once
// The login dialog: checks a host login name and password against the
// host's user table, records the user in the session and stamps the user's
// row with the bill date. Closing it without a successful check ends the
// program.
#include "dialogs/DialogDesign.h"

class QLabel;
class QLineEdit;
class QPushButton;

class frmLogin : public DialogDesign::ModalDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    // Shows the dialog modally; returns after a successful login. An end of
    // the program requested inside the dialog is rethrown as ProgramEnded.
    void showModal();

protected:
    void unload(bool closedByUser) override;

private:
    void cmdOk_Click();
    void cmdCancel_Click();
    void txtUserName_KeyPress(int& KeyAscii);
    void txtPassword_KeyPress(int& KeyAscii);
    void Form_Unload();

    void CheckLogin();

    // Set by a successful check; read only by Form_Unload.
    bool LoginSucceeded = false;

    QLabel* lblUserName = nullptr;
    QLineEdit* txtUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    DialogDesign::LineControl* Line1 = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
};
