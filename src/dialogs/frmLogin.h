#pragma once
// The login dialog: checks a host login name and password against the
// host's user table, records the user in the session and stamps the user's
// row with the bill date. Closing it without a successful check ends the
// program.
//
// Also home to the few design helpers that the two start-up dialogs (this
// one and frmSelectFirm) share: twips layout, Verdana fonts, the smiling-face
// window icon, the fixed dialog frame and the Windows-like keyboard rules.
#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QRect>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace DialogDesign {

// Twips (1440 per inch, 15 per pixel at 96 dpi) to pixels at the widget's
// logical resolution.
int px(const QWidget* widget, int twips);
QRect twipsRect(const QWidget* widget, int left, int top, int width, int height);

// Verdana at the given size; where it is not installed the font system
// picks its substitute.
QFont verdana(double pointSize);

// The yellow smiling face, 16 x 16 and 32 x 32.
QIcon windowIcon();

// A fixed-size dialog frame: title, system menu and close box, no minimise,
// maximise or help button; client area in twips; dialog font; window icon.
void makeFixedDialog(QDialog* dialog, const QString& caption, int clientWidthTwips, int clientHeightTwips,
                     double fontPointSize);

// A command button that is never the dialog's default button, so Enter is
// not bound to it by the dialog.
QPushButton* commandButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);

// A text box that shows every character as "*".
void maskWithStars(QLineEdit* box);

// The character code a key handler receives for a key press: 13 for Enter,
// 8 for Backspace, 27 for Escape, otherwise the typed character; -1 for a
// key that types nothing (arrows, Tab, function keys), which keeps its
// ordinary effect and reaches no key handler.
int characterCode(const QKeyEvent* key);

// Enter or Return, as Windows presses a focused command button with it.
bool isEnterKey(const QKeyEvent* key);

// Focus moves go to a control only when it is enabled and visible.
void focusIfAble(QWidget* control);

// Centres the window on its screen.
void centreOnScreen(QWidget* window);

// A separator line from one point to another, in pixels of the parent's
// client area, drawn in the window-text colour.
class LineControl : public QWidget {
public:
    LineControl(QWidget* parent, const char* name, QPoint from, QPoint to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_from;
    QPoint m_to;
};

} // namespace DialogDesign

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    // Shows the dialog modally; returns after a successful login. An end of
    // the program requested inside the dialog is rethrown as ProgramEnded.
    void ShowModal();

public slots:
    // Escape is not bound: the dialog never rejects itself.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
