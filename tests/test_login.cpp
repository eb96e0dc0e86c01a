// The login dialog on a small embedded host database: what it shows of the
// login check (test_login_check covers the check itself) — the two
// messages and which box is emptied and focused, the dialog closing after a
// login, an error reported — the Enter flows, the access keys and every way
// the dialog can end the program.
#include "dialogs/frmLogin.h"
#include "support/TestSession.h"
#include "support/WindowActions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QtTest>

namespace {

// Passwords scrambled with the fixture's key 158 (stored code = 158 - clear
// code); the clear text is in each comment. Test data only.
const QString kUsers = QStringLiteral("INSERT INTO usermaster (UserId, loginName, Password, LastDateOfAccess) VALUES\n"
                                      "    (1, N'admin', N':91/mlk', '20241210'),\n" // demo123
                                      "    (2, N'shared', N'/*69,l', '20241102'),\n" // other2
                                      "    (7, N'nullfirst', NULL, '20241107'),\n"
                                      "    (8, N'nullfirst', N'2=*9m', '20241108')\n" // late1
                                      "GO\n");

const QString kLookup = QStringLiteral("Select * From usermaster Where loginName = ?");
// The stamp addresses the row by every column read but the date-time.
const QString kStamp =
    QStringLiteral("Update usermaster Set LastDateOfAccess = ? Where [UserId] = ? And [loginName] = ? "
                   "And [Password] = ? And [UserName] Is Null And [Enabled] = ?");

const QDateTime kBillDate(QDate(2024, 12, 17), QTime(0, 0));

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    RecordingConnection* recording = nullptr;
    std::unique_ptr<frmLogin> dlg;

    QLineEdit* txtUserName() const { return dlg->findChild<QLineEdit*>(QStringLiteral("txtUserName")); }
    QLineEdit* txtPassword() const { return dlg->findChild<QLineEdit*>(QStringLiteral("txtPassword")); }
    QPushButton* button(const char* name) const { return dlg->findChild<QPushButton*>(QLatin1String(name)); }

    // Keys go where the focus is, as they would for a person typing.
    void type(const QString& text) { QTest::keyClicks(dlg->focusWidget(), text); }
    void enter() { QTest::keyClick(dlg->focusWidget(), Qt::Key_Return); }

    // usermaster as it stands: UserId|LastDateOfAccess.
    QStringList users() const
    {
        return test->host().rows(QStringLiteral("Ostrivel"),
                                 QStringLiteral("Select UserId, LastDateOfAccess From usermaster Order By UserId"));
    }

    void showDialog()
    {
        dlg = std::make_unique<frmLogin>();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    }

private slots:
    void init()
    {
        test = std::make_unique<TestSession>();
        test->host().createDatabase(QStringLiteral("Ostrivel"), {kUsers});
        recording = &test->connectRecorded(QStringLiteral("Ostrivel"));
        session().BillDate = kBillDate;
    }
    void cleanup()
    {
        dlg.reset();
        recording = nullptr;
        test.reset();
    }

    // The window: masked boxes, access keys, tab order, no default button.
    void design()
    {
        showDialog();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Login"));
        QCOMPARE(dlg->size(), QSize(278, 124));
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        QVERIFY(!(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        const QList<QSize> iconSizes = dlg->windowIcon().availableSizes();
        QVERIFY(iconSizes.contains(QSize(16, 16)));
        QVERIFY(iconSizes.contains(QSize(32, 32)));

        for (QLineEdit* box : {txtUserName(), txtPassword()}) {
            QCOMPARE(box->echoMode(), QLineEdit::Password);
            QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('*'));
            QVERIFY(box->text().isEmpty());
        }
        QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("lblUserName"))->buddy(), txtUserName());
        QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("lblPassword"))->buddy(), txtPassword());
        for (const char* name : {"cmdOk", "cmdCancel"}) {
            QVERIFY(!button(name)->isDefault());
            QVERIFY(!button(name)->autoDefault());
        }
        QCOMPARE(button("cmdOk")->text(), QStringLiteral("&OK"));
        QCOMPARE(button("cmdCancel")->text(), QStringLiteral("&CANCEL"));

        // Opens in the user name; Tab goes on in the order of the layout.
        QCOMPARE(dlg->focusWidget(), txtUserName());
        for (QWidget* next : {static_cast<QWidget*>(txtPassword()), static_cast<QWidget*>(button("cmdOk")),
                              static_cast<QWidget*>(button("cmdCancel"))}) {
            QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
            QCOMPARE(dlg->focusWidget(), next);
        }
    }

    // Text that an input method commits is typed as it comes.
    void inputMethodCommitTypes()
    {
        showDialog();
        for (QLineEdit* box : {txtUserName(), txtPassword()}) {
            QInputMethodEvent event;
            event.setCommitString(QStringLiteral("\u00e9t\u00e9"));
            QApplication::sendEvent(box, &event);
            QCOMPARE(box->text(), QStringLiteral("\u00e9t\u00e9"));
        }
    }

    // Name, Enter, password, Enter: checked once, the dialog closes, the user
    // is recorded and the user's row stamped.
    void enterFlowLogsIn()
    {
        showDialog();

        type(QStringLiteral("shared"));
        enter();
        QCOMPARE(dlg->focusWidget(), txtPassword());
        QVERIFY(recording->entries().empty()); // Enter in the name box checks nothing
        type(QStringLiteral("other2"));
        enter();

        QVERIFY(!dlg->isVisible());
        QVERIFY(!test->ended());
        QVERIFY(test->shown().empty());
        QCOMPARE(session().UserId, qint16(2));
        QCOMPARE(recording->statements(), (QStringList{kLookup, kStamp}));
        QCOMPARE(users(), (QStringList{"1|2024-12-10T00:00:00", "2|2024-12-17T00:00:00", "7|2024-11-07T00:00:00",
                                       "8|2024-11-08T00:00:00"}));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("knownUser");
        QTest::newRow("unknown name") << "nobody"
                                      << "demo123" << false;
        QTest::newRow("wrong password") << "admin"
                                        << "DEMO123" << true;
    }
    // OK with a wrong name or password: the message, the one box emptied
    // and focused, the dialog still open, nothing written.
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, knownUser);
        const QStringList before = users();
        showDialog();
        txtUserName()->setText(name);
        txtPassword()->setText(password);

        QTest::mouseClick(button("cmdOk"), Qt::LeftButton);

        QCOMPARE(int(test->shown().size()), 1);
        const MessageBox::Shown& box = test->shown().front();
        QCOMPARE(box.text, knownUser ? QStringLiteral("Invalid Password - Please try again!")
                                     : QStringLiteral("Invalid User !!!"));
        QCOMPARE(box.title, QStringLiteral("Error !!!"));
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
        QCOMPARE(box.icon, MessageBox::Icon::Critical);

        QCOMPARE(txtUserName()->text(), knownUser ? name : QString());
        QCOMPARE(txtPassword()->text(), knownUser ? QString() : password);
        QCOMPARE(dlg->focusWidget(), knownUser ? txtPassword() : txtUserName());
        QVERIFY(dlg->isVisible());
        QVERIFY(!test->ended());
        QCOMPARE(session().UserId, qint16(0));

        QCOMPARE(recording->statements(), QStringList{kLookup});
        QCOMPARE(users(), before);
    }

    // A refused attempt leaves the dialog ready for the next one.
    void acceptedAfterRefusals()
    {
        showDialog();
        type(QStringLiteral("admin"));
        enter();
        type(QStringLiteral("demo"));
        enter();
        QCOMPARE(dlg->focusWidget(), txtPassword());
        type(QStringLiteral("demo123"));
        enter();
        QCOMPARE(int(test->shown().size()), 1);
        QVERIFY(!dlg->isVisible());
        QVERIFY(!test->ended());
        QCOMPARE(session().UserId, qint16(1));
    }

    // An error of the check is not the dialog's to handle: it is reported
    // and ends the program before anything is written.
    void errorIsReported()
    {
        const QStringList before = users();
        showDialog();
        txtUserName()->setText(QStringLiteral("nullfirst"));
        txtPassword()->setText(QStringLiteral("late1"));

        QTest::keyClick(txtPassword(), Qt::Key_Return);

        QVERIFY(test->ended());
        QCOMPARE(int(test->shown().size()), 1);
        QCOMPARE(test->shown().front().text, QStringLiteral("Run-time error '94':\n\nInvalid use of Null"));
        QCOMPARE(test->shown().front().title, QStringLiteral("Excise Applicable"));
        QCOMPARE(users(), before);
    }

    void ends_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ends");
        QTest::newRow("CANCEL") << "cancel" << true;
        QTest::newRow("Alt+C") << "alt+c" << true;
        QTest::newRow("Enter on the focused CANCEL") << "enter on cancel" << true;
        QTest::newRow("close box or Alt+F4") << "window frame" << true;
        QTest::newRow("closed by code without a login") << "close" << true;
        QTest::newRow("Escape is not bound") << "escape" << false;
    }
    void ends()
    {
        QFETCH(QString, how);
        QFETCH(bool, ends);
        showDialog();
        txtUserName()->setText(QStringLiteral("admin"));
        txtPassword()->setText(QStringLiteral("demo123"));

        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(button("cmdCancel"), Qt::LeftButton);
        } else if (how == QLatin1String("alt+c")) {
            QTest::keyClick(dlg.get(), Qt::Key_C, Qt::AltModifier);
        } else if (how == QLatin1String("enter on cancel")) {
            button("cmdCancel")->setFocus();
            enter();
        } else if (how == QLatin1String("window frame")) {
            closeThroughWindowFrame(dlg.get());
        } else if (how == QLatin1String("close")) {
            dlg->close();
        } else {
            QTest::keyClick(dlg->focusWidget(), Qt::Key_Escape);
        }

        if (ends) {
            QTRY_VERIFY(test->ended());
            QCOMPARE(ProgramEnd::requestedExitCode(), 0);
        } else {
            QTest::qWait(50);
            QVERIFY(!test->ended());
            QVERIFY(dlg->isVisible());
        }
        QVERIFY(recording->entries().empty());
        QCOMPARE(session().UserId, qint16(0));
    }

    // Alt+U and Alt+P move into the boxes; Alt+O checks.
    void accessKeys()
    {
        showDialog();
        QTest::keyClick(dlg.get(), Qt::Key_P, Qt::AltModifier);
        QCOMPARE(dlg->focusWidget(), txtPassword());
        QTest::keyClick(dlg.get(), Qt::Key_U, Qt::AltModifier);
        QCOMPARE(dlg->focusWidget(), txtUserName());
        type(QStringLiteral("nobody"));
        QTest::keyClick(dlg.get(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(int(test->shown().size()), 1);
        QCOMPARE(test->shown().front().text, QStringLiteral("Invalid User !!!"));
        QVERIFY(!test->ended());
    }

    // The modal show returns only after a successful login, and an end
    // inside it stops everything that would follow.
    void showModal()
    {
        dlg = std::make_unique<frmLogin>();
        QTimer::singleShot(0, dlg.get(), [this] {
            type(QStringLiteral("shared"));
            enter();
            type(QStringLiteral("other2"));
            enter();
            if (dlg->isVisible()) // a failed login must not leave the test waiting
                dlg->hide();
        });
        dlg->showModal();
        QVERIFY(!test->ended());
        QCOMPARE(session().UserId, qint16(2));

        dlg = std::make_unique<frmLogin>();
        QTimer::singleShot(0, dlg.get(), [this] { QTest::mouseClick(button("cmdCancel"), Qt::LeftButton); });
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, dlg->showModal());
        QVERIFY(test->ended());
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
