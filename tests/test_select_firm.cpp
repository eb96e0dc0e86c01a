// The firm selection dialog on small embedded host databases: the list,
// the database chosen with each selection, the Enter flow, OK reconnecting,
// and the ways the dialog ends the program or lets itself be closed.
#include "dialogs/frmSelectFirm.h"
#include "hostaccess/modBase.h"
#include "support/TestSession.h"
#include "support/WindowActions.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

const QString kList = QStringLiteral("Select Name, FirmId From FirmMaster Where Enabled = 1");

QString firms(const QString& values)
{
    return QStringLiteral("INSERT INTO FirmMaster (FirmId, Name, DatabaseName, Enabled) VALUES\n") + values
           + QStringLiteral("\nGO\n");
}

const QString kTwoFirms = firms(QStringLiteral("(1, N'Alpha', N'DbA', 1), (3, N'Closed', N'DbC', 0), "
                                               "(2, N'Beta', N'DbB', 1)"));

} // namespace

class TestSelectFirm : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    RecordingConnection* recording = nullptr;
    std::unique_ptr<frmSelectFirm> dlg;

    QComboBox* cmbFirm() const { return dlg->findChild<QComboBox*>(QStringLiteral("cmbFirm")); }
    QPushButton* button(const char* name) const { return dlg->findChild<QPushButton*>(QLatin1String(name)); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(dlg->focusWidget(), k, mods); }

    // The host database Ostrivel with the given firms, and DbA and DbB whose
    // Options row names them; the session connected to Ostrivel through a
    // recording connection.
    void connectTo(const QString& firmScript)
    {
        test->host().createDatabase(QStringLiteral("Ostrivel"), {firmScript});
        test->host().createDatabase(QStringLiteral("DbA"),
                                    {QStringLiteral("INSERT INTO Options (CompanyName) VALUES (N'Firm A')")});
        test->host().createDatabase(QStringLiteral("DbB"),
                                    {QStringLiteral("INSERT INTO Options (CompanyName) VALUES (N'Firm B')")});
        recording = &test->connectRecorded(QStringLiteral("Ostrivel"));
    }

    // The database the shared connection is on, by its Options row.
    QString connectedTo() const { return GetFieldValue(QStringLiteral("Select CompanyName From Options")).toText(); }
    // Whether the session still uses the recording connection of connectTo. The
    // type tells, not the address: a new connection may reuse the old one's.
    bool stillOnRecordingConnection() const
    {
        return dynamic_cast<RecordingConnection*>(session().SharedConnection.get()) != nullptr;
    }

    struct Run {
        bool ended = false;     // showModal ended the program
        bool stillOpen = false; // the dialog was still on screen after the steps
    };
    // showModal, with `steps` played once the dialog is on screen and active.
    Run runModal(const std::function<void()>& steps)
    {
        Run run;
        dlg = std::make_unique<frmSelectFirm>();
        QTimer::singleShot(0, dlg.get(), [&] {
            if (QTest::qWaitForWindowActive(dlg.get()))
                steps();
            else
                qWarning("the dialog did not become active");
            run.stillOpen = dlg->isVisible();
            if (run.stillOpen) // never leave the test waiting in the dialog
                dlg->hide();
            // A dialog closed during the steps ends its loop, but on Windows
            // the steps' own waits take the loop's wake-up, and it would
            // sleep until the next message: one more queued call is that.
            QMetaObject::invokeMethod(
                dlg.get(), [] {}, Qt::QueuedConnection);
        });
        try {
            dlg->showModal();
        } catch (const ProgramEnded&) {
            run.ended = true;
        }
        return run;
    }

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup()
    {
        dlg.reset();
        recording = nullptr;
        test.reset();
    }

    // A firm name longer than the list is wide (74 characters): the open
    // list shows it whole, and it is its item's tooltip and, chosen, the
    // box's. A screen reader names the list "Firm" where Qt names a list by
    // its accessible name (Windows; on Linux Qt names it by its text).
    void longFirmName()
    {
        const QString longName =
            QStringLiteral("Ostrivel Jewellers and Bullion Traders - Harbour Road Showroom, 1st Floor.");
        QCOMPARE(longName.size(), 74);
        connectTo(firms(QStringLiteral("(1, N'Alpha', N'DbA', 1), (2, N'%1', N'DbB', 1)").arg(longName)));
        int nameWidth = 0;
        int listWidth = 0;
        int openListWidth = 0;
        int screenWidth = 0;
        QString itemTip;
        QString boxTip;
        QString accessibleName;
        runModal([&] {
            itemTip = cmbFirm()->itemData(1, Qt::ToolTipRole).toString();
            key(Qt::Key_Down);
            boxTip = cmbFirm()->toolTip();
            nameWidth = cmbFirm()->view()->fontMetrics().horizontalAdvance(longName);
            listWidth = cmbFirm()->width();
            screenWidth = cmbFirm()->screen()->geometry().width();
            cmbFirm()->showPopup();
            QTRY_VERIFY(cmbFirm()->view()->isVisible());
            openListWidth = cmbFirm()->view()->width();
            cmbFirm()->hidePopup();
            accessibleName = QAccessible::queryAccessibleInterface(cmbFirm())->text(QAccessible::Name);
        });
        QCOMPARE(itemTip, longName);
        QCOMPARE(boxTip, longName);
        QVERIFY2(nameWidth > listWidth, "the name fits the box: no test of the list's width");
        // As wide as the name, or, where the name is wider than the screen, as
        // the screen (less the list's frame).
        QVERIFY2(openListWidth > nameWidth || openListWidth >= screenWidth - 8,
                 qPrintable(QStringLiteral("%1 <= %2 (screen %3)").arg(openListWidth).arg(nameWidth).arg(screenWidth)));
#ifdef Q_OS_WIN
        QCOMPARE(accessibleName, QStringLiteral("Firm"));
#else
        QCOMPARE(accessibleName, longName);
#endif
    }

    void design()
    {
        connectTo(kTwoFirms);
        runModal([this] {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Select Firm"));
            QCOMPARE(dlg->size(), QSize(287, 84));
            QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
            QVERIFY(!(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QVERIFY(dlg->windowIcon().availableSizes().contains(QSize(32, 32)));
            QVERIFY(!cmbFirm()->isEditable());
            for (const char* name : {"cmdOk", "cmdCancel"}) {
                QVERIFY(!button(name)->isDefault());
                QVERIFY(!button(name)->autoDefault());
            }
            QCOMPARE(button("cmdOk")->text(), QStringLiteral("&OK"));
            QCOMPARE(button("cmdCancel")->text(), QStringLiteral("&CANCEL"));
            QCOMPARE(dlg->focusWidget(), cmbFirm());
        });
    }

    // Enter in the list moves to OK without closing; a further Enter
    // presses OK, which connects to the first firm, chosen at load.
    void okWithoutTouchingTheList()
    {
        connectTo(kTwoFirms);
        QStringList statements;
        const Run run = runModal([&] {
            QCOMPARE(cmbFirm()->count(), 2);
            QCOMPARE(cmbFirm()->itemText(0), QStringLiteral("Alpha"));
            QCOMPARE(cmbFirm()->itemText(1), QStringLiteral("Beta"));
            QCOMPARE(cmbFirm()->currentIndex(), 0);
            QCOMPARE(session().DatabaseName, QStringLiteral("DbA"));

            key(Qt::Key_Return);
            QCOMPARE(dlg->focusWidget(), button("cmdOk"));
            QVERIFY(dlg->isVisible());
            statements = recording->statements();
            key(Qt::Key_Return);
        });
        QVERIFY(!run.ended);
        QVERIFY(!run.stillOpen);
        QCOMPARE(statements,
                 (QStringList{kList, QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = 1")}));
        QCOMPARE(session().DatabaseName, QStringLiteral("DbA"));
        QVERIFY(!stillOnRecordingConnection());
        QCOMPARE(connectedTo(), QStringLiteral("Firm A"));
    }

    // Enter on the dropped-down list chooses the highlighted firm and moves
    // on to OK, as Enter in the closed list does; a further Enter presses OK.
    void enterInTheDroppedDownList()
    {
        connectTo(kTwoFirms);
        const Run run = runModal([&] {
            key(Qt::Key_F4);
            QTRY_VERIFY(cmbFirm()->view()->isVisible());
            QTest::keyClick(cmbFirm()->view(), Qt::Key_Down);
            QTest::keyClick(cmbFirm()->view(), Qt::Key_Return);
            QTRY_COMPARE(dlg->focusWidget(), static_cast<QWidget*>(button("cmdOk")));
            QVERIFY(!cmbFirm()->view()->isVisible());
            QCOMPARE(cmbFirm()->currentText(), QStringLiteral("Beta"));
            QCOMPARE(session().DatabaseName, QStringLiteral("DbB"));
            QVERIFY(dlg->isVisible());
            QTest::keyClick(button("cmdOk"), Qt::Key_Return);
        });
        QVERIFY(!run.ended);
        QVERIFY(!run.stillOpen);
        QCOMPARE(connectedTo(), QStringLiteral("Firm B"));
    }

    // Each selection looks its database up again; the last one counts.
    void secondThenFirst()
    {
        connectTo(kTwoFirms);
        QStringList statements;
        const Run run = runModal([&] {
            key(Qt::Key_Down);
            QCOMPARE(session().DatabaseName, QStringLiteral("DbB"));
            key(Qt::Key_Up);
            QCOMPARE(session().DatabaseName, QStringLiteral("DbA"));
            statements = recording->statements();
            QTest::mouseClick(button("cmdOk"), Qt::LeftButton);
        });
        QVERIFY(!run.ended);
        QVERIFY(!run.stillOpen);
        QCOMPARE(statements, (QStringList{kList, QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = 1"),
                                          QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = 2"),
                                          QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = 1")}));
        QCOMPARE(connectedTo(), QStringLiteral("Firm A"));
    }

    // Two items of the same name are told apart by their FirmId, also a
    // negative one.
    void sameNames()
    {
        connectTo(firms(QStringLiteral("(4, N'Twin', N'DbA', 1), (-7, N'Twin', N'DbB', 1)")));
        QStringList statements;
        const Run run = runModal([&] {
            QCOMPARE(cmbFirm()->count(), 2);
            QCOMPARE(cmbFirm()->itemText(1), QStringLiteral("Twin"));
            QCOMPARE(cmbFirm()->itemData(1).toInt(), -7);
            key(Qt::Key_Down);
            statements = recording->statements();
            key(Qt::Key_O, Qt::AltModifier);
            QTRY_VERIFY(!dlg->isVisible());
        });
        QVERIFY(!run.ended);
        QCOMPARE(statements, (QStringList{kList, QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = 4"),
                                          QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = -7")}));
        QCOMPARE(session().DatabaseName, QStringLiteral("DbB"));
        QCOMPARE(connectedTo(), QStringLiteral("Firm B"));
    }

    // The firms were disabled after Main counted them: nothing is chosen and
    // OK reconnects to the database in use.
    void emptyList()
    {
        connectTo(firms(QStringLiteral("(1, N'Alpha', N'DbA', 0)")));
        test->host()
            .open(QStringLiteral("Ostrivel"))
            ->execute(QStringLiteral("INSERT INTO Options (CompanyName) VALUES (N'Default')"));
        const Run run = runModal([&] {
            QCOMPARE(cmbFirm()->count(), 0);
            QCOMPARE(cmbFirm()->currentIndex(), -1);
            QCOMPARE(recording->statements(), QStringList{kList});
            QTest::mouseClick(button("cmdOk"), Qt::LeftButton);
        });
        QVERIFY(!run.ended);
        QVERIFY(!run.stillOpen);
        QCOMPARE(session().DatabaseName, QStringLiteral("Ostrivel"));
        QVERIFY(!stillOnRecordingConnection());
        QCOMPARE(connectedTo(), QStringLiteral("Default"));
    }

    // A firm whose DatabaseName is NULL, empty or blank names no database:
    // OK refuses it as a name the connection does not take, before anything
    // is opened (the login's default database is never reached).
    void firmWithoutDatabase_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("NULL") << "NULL"
                              << "";
        QTest::newRow("empty") << "N''"
                               << "";
        QTest::newRow("blanks") << "N'   '"
                                << "   ";
    }
    void firmWithoutDatabase()
    {
        QFETCH(QString, value);
        QFETCH(QString, chosen);
        connectTo(firms(QStringLiteral("(1, N'Nowhere', %1, 1)").arg(value)));
        const Run run = runModal([&] {
            QCOMPARE(session().DatabaseName, chosen);
            QTest::mouseClick(button("cmdOk"), Qt::LeftButton);
        });
        QVERIFY(run.ended);
        QCOMPARE(int(test->shown().size()), 1);
        QCOMPARE(test->shown().front().text, QStringLiteral("Server Connection Request Failed!!!"));
        QCOMPARE(test->shown().front().detail,
                 QStringLiteral("The database name is empty: the firm names no database."));
        QCOMPARE(test->shown().front().title, QStringLiteral("Brenmoor"));
        QCOMPARE(test->shown().front().icon, MessageBox::Icon::Information);
    }

    // A failing lookup while the list is filled ends the program before the
    // dialog opens.
    void failingLookup()
    {
        connectTo(kTwoFirms);
        test->hook().failAt(2);
        bool opened = false;
        const Run run = runModal([&] { opened = true; });
        QVERIFY(run.ended);
        QVERIFY(!opened);
        QCOMPARE(int(test->shown().size()), 1);
        QCOMPARE(test->shown().front().text,
                 QStringLiteral("Run-time error '-2147467259':\n\nInjected failure at statement 2: "
                                "Select DatabaseName From FirmMaster Where FirmID = 1"));
    }

    void endsAndCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("CANCEL") << "cancel" << true << false;
        QTest::newRow("Alt+C") << "alt+c" << true << false;
        QTest::newRow("close box or Alt+F4") << "window frame" << true << false;
        QTest::newRow("Escape is not bound") << "escape" << false << true;
        QTest::newRow("a close made by the program") << "close" << false << false;
    }
    // Without OK nothing reconnects; the user's ways out end the program.
    void endsAndCloses()
    {
        QFETCH(QString, how);
        QFETCH(bool, ends);
        QFETCH(bool, stillOpen);
        connectTo(kTwoFirms);
        const Run run = runModal([&] {
            if (how == QLatin1String("cancel"))
                QTest::mouseClick(button("cmdCancel"), Qt::LeftButton);
            else if (how == QLatin1String("alt+c"))
                key(Qt::Key_C, Qt::AltModifier);
            else if (how == QLatin1String("window frame"))
                closeThroughWindowFrame(dlg.get());
            else if (how == QLatin1String("escape"))
                key(Qt::Key_Escape);
            else
                dlg->close();
            QTest::qWait(200); // an access key presses its button after a short delay
        });
        QCOMPARE(run.ended, ends);
        QCOMPARE(test->ended(), ends);
        QCOMPARE(run.stillOpen, stillOpen);
        QVERIFY(test->shown().empty());
        QVERIFY(stillOnRecordingConnection());
        QCOMPARE(recording->statements().size(), 2);
    }
};

QTEST_MAIN(TestSelectFirm)
#include "test_select_firm.moc"
