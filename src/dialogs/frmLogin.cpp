#include "dialogs/frmLogin.h"

#include "core/EventLog.h"
#include "core/ProgramEnd.h"
#include "hostaccess/SessionState.h"
#include "startup/LoginCheck.h"
#include "ui/FormDesign.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>

namespace {

const QString kErrorTitle = QStringLiteral("Error !!!");

// Masked text boxes show "*" where the platform style would show a bullet.
class StarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* starMaskStyle()
{
    // One instance for the life of the application: a widget does not own
    // the style it is given.
    static QPointer<StarMaskStyle> style;
    if (!style) {
        style = new StarMaskStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

// A text box that shows every character as "*".
void maskWithStars(QLineEdit* box)
{
    box->setStyle(starMaskStyle());
    box->setEchoMode(QLineEdit::Password);
}

// The log's entry of a login: the host user's name (never the password)
// and what the check said.
void logLogin(const QString& userName, LoginResult::Outcome outcome)
{
    const QString what = outcome == LoginResult::Outcome::Accepted      ? QStringLiteral("accepted")
                         : outcome == LoginResult::Outcome::UnknownUser ? QStringLiteral("refused: no such user")
                                                                        : QStringLiteral("refused: wrong password");
    EventLog::write(QStringLiteral("Login of the host user \"%1\" to the database \"%2\": %3.")
                        .arg(userName, session().DatabaseName, what));
}

} // namespace

using namespace DialogDesign;
using namespace FormDesign;

frmLogin::frmLogin(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    // The design caption; Main puts the server and database in its place.
    makeFixedDialog(this, QStringLiteral("Login"), 4170, 1860, 9);

    lblUserName = new QLabel(QStringLiteral("&User Name"), this);
    lblUserName->setObjectName(QStringLiteral("lblUserName"));
    lblUserName->setGeometry(twipsRect(this, 510, 195, 1035, 210));
    lblUserName->adjustSize(); // sizes itself to its caption

    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtUserName->setFont(verdana(8.25));
    txtUserName->setGeometry(twipsRect(this, 1665, 150, 1890, 360));
    maskWithStars(txtUserName);

    lblPassword = new QLabel(QStringLiteral("&Password"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->setGeometry(twipsRect(this, 510, 660, 930, 210));
    lblPassword->adjustSize();

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setFont(verdana(8.25));
    txtPassword->setGeometry(twipsRect(this, 1665, 615, 1890, 360));
    maskWithStars(txtPassword);

    // Alt+U and Alt+P put the focus in the box that follows the label.
    lblUserName->setBuddy(txtUserName);
    lblPassword->setBuddy(txtPassword);

    Line1 =
        new LineControl(this, "Line1", QPoint(px(this, 375), px(this, 1140)), QPoint(px(this, 3690), px(this, 1140)));

    cmdOk = commandButton(this, "cmdOk", QStringLiteral("&OK"), twipsRect(this, 720, 1245, 1110, 420));
    cmdCancel = commandButton(this, "cmdCancel", QStringLiteral("&CANCEL"), twipsRect(this, 2235, 1245, 1110, 420));

    setTabOrder(txtUserName, txtPassword);
    setTabOrder(txtPassword, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    events.onKeyPress(txtUserName, [this](int& KeyAscii) { txtUserName_KeyPress(KeyAscii); });
    events.onKeyPress(txtPassword, [this](int& KeyAscii) { txtPassword_KeyPress(KeyAscii); });
    events.onClick(cmdOk, [this] { cmdOk_Click(); });
    events.onClick(cmdCancel, [this] { cmdCancel_Click(); });

    // Opens with both boxes empty and the focus in the user name.
    focusIfAble(txtUserName);
}

void frmLogin::showModal() { execModal(); }

void frmLogin::cmdOk_Click() { CheckLogin(); }

void frmLogin::cmdCancel_Click() { ProgramEnd::now(0); }

void frmLogin::txtUserName_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 13)
        focusIfAble(txtPassword);
}

void frmLogin::txtPassword_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 13)
        cmdOk_Click();
}

void frmLogin::Form_Unload()
{
    if (!LoginSucceeded)
        ProgramEnd::now(0);
}

void frmLogin::CheckLogin()
{
    LoginSucceeded = false;

    // The name exactly as typed; the check records the user and stamps the row.
    const LoginResult result = verifyLogin(txtUserName->text(), txtPassword->text());
    logLogin(txtUserName->text(), result.outcome);
    switch (result.outcome) {
    case LoginResult::Outcome::UnknownUser:
        MessageBox::show(QStringLiteral("Invalid User !!!"), kErrorTitle, MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical);
        txtUserName->setText(QString());
        focusIfAble(txtUserName);
        return;
    case LoginResult::Outcome::WrongPassword:
        MessageBox::show(QStringLiteral("Invalid Password - Please try again!"), kErrorTitle, MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical);
        txtPassword->setText(QString());
        focusIfAble(txtPassword);
        return;
    case LoginResult::Outcome::Accepted:
        break;
    }
    LoginSucceeded = true;
    close();
}

void frmLogin::unload(bool)
{
    // Any close without a successful check ends the program; in the program
    // Form_Unload then never returns.
    Form_Unload();
}
