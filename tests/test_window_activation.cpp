// The Excise Applicable window on a real X display, where the windows of
// other programs exist and a window manager may or may not run
// (scripts/on_x_display.sh runs this program both ways): the window has the
// keyboard once it is shown, gets it back after the program's own message
// boxes (and then moves the focus to New), and coming back to it from
// another application moves no focus.
#include "mainwindow/frmExciseApplicable.h"
#include "support/TestSession.h"
#include "ui/UnhandledError.h"

#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtTest>

namespace {

const QString kHost =
    QStringLiteral("INSERT INTO Options (BillDate, HomeBranchID, ExeVersion) VALUES ('20241217', 1, 1534)\nGO\n"
                   "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (2, N'GOLD', 1, 1)\nGO\n");

// xdotool with these arguments; its output, trimmed.
QString xdotool(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(15000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("xdotool %s failed: %s", qPrintable(arguments.join(u' ')), p.readAllStandardError().constData());
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Whether a window manager runs on the display (the script says so).
bool windowManagerRuns() { return !qEnvironmentVariableIsEmpty("EXCISE_X_WINDOW_MANAGER"); }

// Gives the keyboard to an X window as the user does by clicking it: the
// window manager passes it on where one runs; on a bare X server the
// window simply gets the input focus.
void giveKeyboard(WId window)
{
    xdotool({windowManagerRuns() ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus"),
             QStringLiteral("--sync"), QString::number(window)});
}

WId keyboardOwner() { return WId(xdotool({QStringLiteral("getwindowfocus")}).toULongLong()); }

} // namespace

class TestWindowActivation : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    QPointer<frmExciseApplicable> window;
    QProcess otherApplication;

    // The control with the keyboard focus; the combo box's edit field
    // counts as the combo box.
    QString focused() const
    {
        QWidget* w = window->focusWidget();
        if (!w)
            return QStringLiteral("(none)");
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            w = w->parentWidget();
        return w->objectName();
    }

    // Shows message boxes of the program, one right after the other, and
    // answers each with Enter typed on the X keyboard, once the box has the
    // keyboard. Returns how many boxes got the keyboard.
    int messageBoxesAnsweredFromTheKeyboard(int count)
    {
        int answered = 0;
        QTimer answer;
        int waited = 0;
        // The box answered last. Enter reaches the program some time after
        // xdotool has typed it: until then the box is still up and active,
        // and is not answered (nor counted) a second time. (A second Enter
        // would also go to whichever window has the keyboard by then.)
        QPointer<QWidget> answeredBox;
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            if (box == answeredBox) {
                if (++waited > 200) { // 10 s and the Enter has not closed it: give up on it
                    waited = 0;
                    box->close();
                }
                return;
            }
            if (box->isActiveWindow() && keyboardOwner() == box->winId()) {
                ++answered;
                waited = 0;
                answeredBox = box;
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            } else if (++waited > 200) { // 10 s without the keyboard: give up on it
                waited = 0;
                box->close();
            }
        });
        answer.start(50);
        for (int i = 0; i < count; ++i)
            MessageBox::show(QStringLiteral("A message of the program"), QStringLiteral("Excise Applicable"),
                             MessageBox::Buttons::Ok, MessageBox::Icon::Information);
        return answered;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run by scripts/on_x_display.sh)");
    }

    void init()
    {
        test = std::make_unique<TestSession>();
        test->host().createDatabase(QStringLiteral("Ostrivel"), {kHost});
        test->connectRecorded(QStringLiteral("Ostrivel"));
        window = new frmExciseApplicable();
        runHandler([this] { window->showModeless(); });
        QVERIFY(!test->ended());
    }
    void cleanup()
    {
        delete window;
        if (otherApplication.state() != QProcess::NotRunning) {
            otherApplication.kill();
            otherApplication.waitForFinished();
        }
        test.reset();
    }

    // Shown, the window has the keyboard, with or without a window manager.
    void activeOnceShown()
    {
        QTRY_VERIFY(window->isActiveWindow());
        QCOMPARE(keyboardOwner(), window->winId());
        QCOMPARE(focused(), QStringLiteral("cmdNew"));
    }

    // After the program's own message boxes, also two in a row as Save
    // asks them, the window has the keyboard again and New the focus.
    void backFromOwnMessageBoxes()
    {
        QTRY_VERIFY(window->isActiveWindow());
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("cmdCancel"));
        MessageBox::setTestMode(false);

        QCOMPARE(messageBoxesAnsweredFromTheKeyboard(2), 2);

        QTRY_VERIFY(window->isActiveWindow());
        QTRY_COMPARE(keyboardOwner(), window->winId());
        QCOMPARE(focused(), QStringLiteral("cmdNew"));
    }

    // The user goes to another program's window and comes back: the focus
    // stays on the control that had it.
    void backFromAnotherApplication()
    {
        QTRY_VERIFY(window->isActiveWindow());
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("cmdCancel"));

        otherApplication.start(QStringLiteral("xmessage"),
                               {QStringLiteral("-title"), QStringLiteral("Another application"),
                                QStringLiteral("-geometry"), QStringLiteral("+0+0"), QStringLiteral("Hello")});
        QVERIFY(otherApplication.waitForStarted());
        const WId other =
            WId(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Another application$")})
                    .section(u'\n', 0, 0)
                    .toULongLong());
        QVERIFY(other != 0);
        giveKeyboard(other);
        QTRY_VERIFY(!window->isActiveWindow());
        QTRY_VERIFY(!QGuiApplication::focusWindow());

        giveKeyboard(window->winId());
        QTRY_VERIFY(window->isActiveWindow());
        QCOMPARE(keyboardOwner(), window->winId());
        QCOMPARE(focused(), QStringLiteral("cmdCancel"));
    }
};

QTEST_MAIN(TestWindowActivation)
#include "test_window_activation.moc"
