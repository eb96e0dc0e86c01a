// The Excise Applicable window on embedded host databases, driven with
// keys and clicks: the version gate, view and edit mode, the group list,
// the Enter-key flow, Cancel, Exit and the close box, and the pictures.
#include "hostaccess/modBase.h"
#include "hostaccess/SessionState.h"
#include "mainwindow/frmExciseApplicable.h"
#include "support/ExpectedStatements.h"
#include "support/KeyboardUser.h"
#include "support/SaveQuestions.h"
#include "support/TestSession.h"
#include "ui/UnhandledError.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include <set>

namespace {

using Expected::kCreateTrackTable;
using Expected::kTrackTableExists;

const QString kVersionQuery = QStringLiteral("Select ExeVersion From Options");
const QString kGroupQuery = QStringLiteral("Select Name from Groupmaster where Enabled=1 and parentGroupID=1");

QString options(const QString& exeVersion)
{
    return QStringLiteral("INSERT INTO Options (BillDate, HomeBranchID, ExeVersion) VALUES ('20241217', 1, %1)\nGO\n")
        .arg(exeVersion);
}

// Primary groups in an order that is not alphabetical, a disabled one and
// a group below a primary group.
const QString kGroups = QStringLiteral(
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (1, N'PRIMARY', 0, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (3, N'SILVER', 1, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (2, N'GOLD', 1, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (5, N'PLATINUM', 1, 0)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (4, N'DIAMOND', 1, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (6, N'GOLD ORNAMENTS', 2, 1)\nGO\n");

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestExciseWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;
    RecordingConnection* recorder = nullptr;
    QPointer<frmExciseApplicable> window;
    int showCount = 0; // Show events the window received
    // The window as a plain object: events reach the filter while the window
    // is being destroyed too, when it is no longer a frmExciseApplicable.
    const QObject* watchedWindow = nullptr;

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == watchedWindow && e->type() == QEvent::Show)
            ++showCount;
        return QObject::eventFilter(watched, e);
    }

    void connectTo(const QStringList& scripts)
    {
        test->host().createDatabase(QStringLiteral("Ostrivel"), scripts);
        recorder = &test->connectRecorded(QStringLiteral("Ostrivel"));
    }

    // Loads and shows the window as Main does, and waits until it is the
    // active window. False when the load ended the program.
    bool open()
    {
        window = new frmExciseApplicable();
        watchedWindow = window.data();
        showCount = 0;
        window->installEventFilter(this);
        runHandler([this] { window->showModeless(); });
        if (test->ended())
            return false;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    template <typename T>
    T* control(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QComboBox* combo() const { return control<QComboBox>("cmbPrimaryGroup"); }
    QCheckBox* check() const { return control<QCheckBox>("chkExciseApplicable"); }
    QToolButton* button(const char* name) const { return control<QToolButton>(name); }

    // The control that has the focus; the combo box's edit field counts as
    // the combo box.
    QString focused() const
    {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return QStringLiteral("(none)");
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            w = w->parentWidget();
        return w->objectName();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }

    // Which of fraExcise, New, Save, Cancel and Exit are enabled.
    QString mode() const
    {
        QStringList on;
        if (control<QGroupBox>("fraExcise")->isEnabled())
            on << QStringLiteral("fraExcise");
        for (const char* name : {"cmdNew", "cmdSave", "cmdCancel", "cmdExit"})
            if (button(name)->isEnabled())
                on << QString::fromLatin1(name);
        return on.join(u' ');
    }

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup()
    {
        delete window;
        recorder = nullptr;
        test.reset();
    }

    void versionGate_data()
    {
        QTest::addColumn<QString>("optionsRow");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1533") << options("1533") << false;
        QTest::newRow("1534") << options("1534") << true;
        QTest::newRow("1541") << options("1541") << true;
        QTest::newRow("no Options row") << QString() << false;
        QTest::newRow("NULL ExeVersion") << options("NULL") << false;
    }
    void versionGate()
    {
        QFETCH(QString, optionsRow);
        QFETCH(bool, accepted);
        connectTo({optionsRow});

        QCOMPARE(open(), accepted);
        if (accepted) {
            QVERIFY(!test->ended());
            QCOMPARE(test->shown().size(), size_t(0));
            QVERIFY(window->isVisible());
            QCOMPARE(recorder->statements(), (QStringList{kVersionQuery, kTrackTableExists, kCreateTrackTable}));
        } else {
            QVERIFY(test->ended());
            QCOMPARE(test->shown().size(), size_t(1));
            const MessageBox::Shown& box = test->shown().front();
            QCOMPARE(box.text, QStringLiteral("Please Take Excise update Exe From Quorvane"));
            QCOMPARE(box.title, QStringLiteral("Brenmoor"));
            QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
            QCOMPARE(box.icon, MessageBox::Icon::None);
            QCOMPARE(showCount, 0); // never on screen
            QCOMPARE(recorder->statements(), QStringList{kVersionQuery});
        }
        QCOMPARE(test->host().scalar(QStringLiteral("Ostrivel"), kTrackTableExists).toInt(), accepted ? 1 : 0);
    }

    void failureEndsTheProgram_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("shows");
        QTest::newRow("creating the track table at load")
            << 3 << "Run-time error '-2147467259':\n\nInjected failure at statement 3: " + kCreateTrackTable << 0;
        QTest::newRow("filling the group list")
            << 4 << "Run-time error '-2147467259':\n\nInjected failure at statement 4: " + kGroupQuery << 1;
    }
    void failureEndsTheProgram()
    {
        QFETCH(int, failAt);
        QFETCH(QString, report);
        QFETCH(int, shows);
        connectTo({options("1534"), kGroups});
        test->hook().failAt(failAt);
        if (open())
            QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        QVERIFY(test->ended());
        QCOMPARE(test->shown().size(), size_t(1));
        QCOMPARE(test->shown().front().text, report);
        QCOMPARE(test->shown().front().title, QStringLiteral("Excise Applicable"));
        QCOMPARE(test->shown().front().icon, MessageBox::Icon::Critical);
        QCOMPARE(showCount, shows);
    }

    void afterLoad()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QCOMPARE(mode(), QStringLiteral("cmdNew cmdCancel cmdExit"));
        QCOMPARE(combo()->count(), 0);
        QCOMPARE(combo()->currentText(), QString());
        QVERIFY(!check()->isChecked());
        QCOMPARE(focused(), QStringLiteral("cmdNew"));

        // The frame's controls take neither mouse nor Tab.
        QTest::mouseClick(check(), Qt::LeftButton);
        QVERIFY(!check()->isChecked());
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            visited << focused();
        }
        QCOMPARE(visited, (QStringList{"cmdCancel", "cmdExit", "cmdNew", "cmdCancel"}));

        // Escape is bound to nothing.
        key(Qt::Key_Escape);
        QVERIFY(window && window->isVisible());
    }

    void windowProperties()
    {
        connectTo({options("1534")});
        QVERIFY(open());
        QCOMPARE(window->windowTitle(), QStringLiteral("Excise Applicable"));
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(window->testAttribute(Qt::WA_QuitOnClose));

        if (window->logicalDpiX() != 96)
            QSKIP("pixel positions below are for 96 dpi");
        // Twips at 15 per pixel.
        QCOMPARE(window->size(), QSize(521, 391));
        QCOMPARE(control<QGroupBox>("fraExcise")->geometry(), QRect(50, 69, 422, 161));
        QCOMPARE(combo()->geometry(), QRect(154, 29, 215, 26));
        QCOMPARE(check()->geometry(), QRect(154, 76, 159, 38));
        QCOMPARE(control<QGroupBox>("fraButton")->geometry(), QRect(141, 229, 215, 78));
        QCOMPARE(button("cmdNew")->geometry(), QRect(5, 17, 45, 55));
        QCOMPARE(button("cmdSave")->geometry(), QRect(59, 17, 46, 55));
        QCOMPARE(button("cmdCancel")->geometry(), QRect(110, 18, 48, 55));
        QCOMPARE(button("cmdExit")->geometry(), QRect(165, 18, 44, 55));
        QCOMPARE(control<QLabel>("lblheading")->pos(), QPoint(195, 31));
        QCOMPARE(control<QLabel>("lbiPrimaryGroup")->pos(), QPoint(23, 30));
        QCOMPARE(control<QLabel>("lblheading")->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        QVERIFY(control<QLabel>("lblheading")->font().bold());
    }

    void pictures()
    {
        // Each picture holds a 32x32 and a 16x16 image of at most 16 colours.
        connectTo({options("1534")});
        QVERIFY(open());
        const QList<std::pair<QString, QIcon>> icons{{"window", window->windowIcon()},
                                                     {"cmdNew", button("cmdNew")->icon()},
                                                     {"cmdSave", button("cmdSave")->icon()},
                                                     {"cmdCancel", button("cmdCancel")->icon()},
                                                     {"cmdExit", button("cmdExit")->icon()}};
        for (const auto& [name, icon] : icons) {
            const QList<QSize> sizes = icon.availableSizes();
            QVERIFY2(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)), qPrintable(name));
            for (const QSize& size : {QSize(32, 32), QSize(16, 16)}) {
                const QImage image = icon.pixmap(size).toImage();
                std::set<QRgb> colours;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (qAlpha(image.pixel(x, y)) == 255)
                            colours.insert(image.pixel(x, y));
                QVERIFY2(colours.size() >= 1 && colours.size() <= 16, qPrintable(name));
            }
        }
    }

    // The icon files themselves: each entry a 16-colour image (4 bits a
    // pixel), one of 32x32 and one of 16x16.
    void iconFiles()
    {
        for (const char* name : {"new", "save", "cancel", "exit", "bulb"}) {
            QFile file(QStringLiteral("%1/src/mainwindow/icons/%2.ico")
                           .arg(QLatin1String(EXCISE_SOURCE_DIR), QLatin1String(name)));
            QVERIFY2(file.open(QIODevice::ReadOnly), name);
            const QByteArray ico = file.readAll();
            QVERIFY(ico.size() > 6);
            QCOMPARE(quint8(ico[2]), quint8(1)); // an icon, not a cursor
            const int count = quint8(ico[4]) | (quint8(ico[5]) << 8);
            QCOMPARE(count, 2);
            QList<int> sizes;
            for (int i = 0; i < count; ++i) {
                const char* entry = ico.constData() + 6 + 16 * i;
                sizes << quint8(entry[0]);
                QCOMPARE(quint8(entry[2]), quint8(16)); // colours
                QCOMPARE(quint8(entry[6]), quint8(4));  // bits a pixel
            }
            std::sort(sizes.begin(), sizes.end());
            QCOMPARE(sizes, (QList<int>{16, 32}));
        }
    }

    void newButton_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("with groups") << kGroups << QStringList{"SILVER", "GOLD", "DIAMOND"};
        QTest::newRow("without groups") << QString() << QStringList{};
    }
    void newButton()
    {
        QFETCH(QString, groups);
        QFETCH(QStringList, items);
        connectTo({options("1534"), groups});
        QVERIFY(open());
        recorder->clear();

        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        QCOMPARE(recorder->statements(), QStringList{kGroupQuery});
        QCOMPARE(mode(), QStringLiteral("fraExcise cmdSave cmdCancel"));
        QCOMPARE(itemsOf(combo()), items);
        QCOMPARE(combo()->currentText(), items.isEmpty() ? QString() : items.first());
        QVERIFY(!check()->isChecked());
        QCOMPARE(focused(), QStringLiteral("cmbPrimaryGroup"));

        // Tab in edit mode skips the disabled Exit and New.
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            visited << focused();
        }
        QCOMPARE(visited, (QStringList{"chkExciseApplicable", "cmdSave", "cmdCancel", "cmbPrimaryGroup"}));
    }

    void comboKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("focus");
        QTest::newRow("letters") << QList<int>{Qt::Key_X, Qt::Key_A} << "SILVER"
                                 << "cmbPrimaryGroup";
        QTest::newRow("digits") << QList<int>{Qt::Key_7, Qt::Key_0} << "SILVER"
                                << "cmbPrimaryGroup";
        QTest::newRow("space") << QList<int>{Qt::Key_Space} << "SILVER"
                               << "cmbPrimaryGroup";
        QTest::newRow("Backspace") << QList<int>{Qt::Key_End, Qt::Key_Backspace, Qt::Key_Backspace} << "SILVER"
                                   << "cmbPrimaryGroup";
        QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << "SILVER"
                               << "chkExciseApplicable";
        QTest::newRow("keypad Enter") << QList<int>{Qt::Key_Enter} << "SILVER"
                                      << "chkExciseApplicable";
        QTest::newRow("arrow down chooses the next group") << QList<int>{Qt::Key_Down} << "GOLD"
                                                           << "cmbPrimaryGroup";
    }
    void comboKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, text);
        QFETCH(QString, focus);
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);

        for (int k : keys)
            key(Qt::Key(k));
        QCOMPARE(combo()->currentText(), text);
        QCOMPARE(combo()->lineEdit()->text(), text);
        QCOMPARE(itemsOf(combo()), (QStringList{"SILVER", "GOLD", "DIAMOND"}));
        QCOMPARE(focused(), focus);
        QVERIFY(!check()->isChecked());
    }

    // Text that an input method commits (the character composed from a dead
    // key and a letter, an IME's word) is typed text too and is thrown away,
    // whichever of the combo box and its edit field receives it; no input
    // method is offered the box to compose in.
    void inputMethodCommits_data()
    {
        QTest::addColumn<QString>("commit");
        QTest::newRow("dead key and letter") << QStringLiteral("\u00e9");
        QTest::newRow("a word") << QStringLiteral("GOLD");
        QTest::newRow("Enter") << QStringLiteral("\r");
    }
    void inputMethodCommits()
    {
        QFETCH(QString, commit);
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        key(Qt::Key_End);

        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(QGuiApplication::focusObject(), &query);
        QCOMPARE(query.value(Qt::ImEnabled).toBool(), false);
        for (QWidget* receiver : {static_cast<QWidget*>(combo()), static_cast<QWidget*>(combo()->lineEdit())}) {
            QInputMethodEvent event;
            event.setCommitString(commit);
            QApplication::sendEvent(receiver, &event);
        }
        QCOMPARE(combo()->currentText(), QStringLiteral("SILVER"));
        QCOMPARE(combo()->lineEdit()->text(), QStringLiteral("SILVER"));
        QCOMPARE(focused(), commit == QLatin1String("\r") ? QStringLiteral("chkExciseApplicable")
                                                          : QStringLiteral("cmbPrimaryGroup"));
    }

    void dropDownKeyOpensTheList()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        key(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(combo()->view()->isVisible());
        combo()->hidePopup();
        key(Qt::Key_F4);
        QTRY_VERIFY(combo()->view()->isVisible());
        combo()->hidePopup();
    }

    // Keys typed while the list is dropped down are keys of the combo box:
    // characters do not search the list, Enter chooses the highlighted group
    // and moves on to the check box.
    void keysInTheDroppedDownList()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        key(Qt::Key_F4);
        QTRY_VERIFY(combo()->view()->isVisible());
        QTest::keyClick(combo()->view(), Qt::Key_D); // would highlight DIAMOND
        QTest::keyClick(combo()->view(), Qt::Key_Down);
        QTest::keyClick(combo()->view(), Qt::Key_Return);
        // The offscreen platform does not hand activation back after a
        // popup: ask the window which control holds its focus.
        QTRY_COMPARE(window->focusWidget(), static_cast<QWidget*>(check()));
        QCOMPARE(combo()->currentText(), QStringLiteral("GOLD"));
        QVERIFY(!combo()->view()->isVisible());
    }

    void enterFlowToSave()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        QSignalSpy saves(button("cmdSave"), &QToolButton::clicked);

        key(Qt::Key_Return); // combo box -> check box
        QCOMPARE(focused(), QStringLiteral("chkExciseApplicable"));
        key(Qt::Key_Return); // check box -> Save, without ticking
        QCOMPARE(focused(), QStringLiteral("cmdSave"));
        QVERIFY(!check()->isChecked());
        QCOMPARE(saves.count(), 0);

        QTest::mouseClick(check(), Qt::LeftButton); // focus back on the box, ticked
        QVERIFY(check()->isChecked());
        key(Qt::Key_Space); // the space bar keeps its effect
        QVERIFY(!check()->isChecked());
        key(Qt::Key_Space);
        key(Qt::Key_Enter);
        QVERIFY(check()->isChecked());
        QCOMPARE(focused(), QStringLiteral("cmdSave"));

        MessageBox::queueAnswer(MessageBox::Answer::No); // Save's first question
        key(Qt::Key_Return);                             // Enter on the focused Save presses it
        QCOMPARE(saves.count(), 1);
        QCOMPARE(test->shown().size(), size_t(1));
    }

    // Save asks the questions (answered as listed) and then saves the
    // window's group when the box is ticked; it ends with the window's
    // Cancel, except after a No at the first question, which leaves the
    // window as it is. Details shows a question's details and asks it again.
    void save_data()
    {
        using A = MessageBox::Answer;
        QTest::addColumn<QList<int>>("answers"); // MessageBox::Answer values, in order
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QList<int>>("asked");         // which question each box was
        QTest::addColumn<QStringList>("detailsShown"); // how each box's details began, if shown
        QTest::addColumn<QString>("modeAfter");
        QTest::addColumn<int>("trackRows");
        const QString view = QStringLiteral("cmdNew cmdCancel cmdExit");
        const QString edit = QStringLiteral("fraExcise cmdSave cmdCancel");
        const QString none;
        const QString history = QStringLiteral("No row in the track table (ExciseApplicableTrack) for this group "
                                               "(\"GOLD\", GroupID 2).");
        const QString dryRun = QStringLiteral("What Save would write now, worked out by a dry run");
        const QString unticked = QStringLiteral("The box \"Excise Applicable\" is not ticked");
        QTest::newRow("No at the first question")
            << QList<int>{int(A::No)} << true << QList<int>{0} << QStringList{none} << edit << 0;
        QTest::newRow("Yes, then No") << QList<int>{int(A::Yes), int(A::No)} << true << QList<int>{0, 1}
                                      << QStringList{none, none} << view << 0;
        QTest::newRow("Yes, Yes") << QList<int>{int(A::Yes), int(A::Yes)} << true << QList<int>{0, 1}
                                  << QStringList{none, none} << view << 1;
        QTest::newRow("Yes, Yes, the box unticked") << QList<int>{int(A::Yes), int(A::Yes)} << false << QList<int>{0, 1}
                                                    << QStringList{none, none} << view << 0;
        QTest::newRow("Details, then No") << QList<int>{int(A::Details), int(A::No)} << true << QList<int>{0, 0}
                                          << QStringList{history, none} << edit << 0;
        QTest::newRow("Yes, Details, No") << QList<int>{int(A::Yes), int(A::Details), int(A::No)} << true
                                          << QList<int>{0, 1, 1} << QStringList{none, dryRun, none} << view << 0;
        QTest::newRow("Yes, Details, Yes") << QList<int>{int(A::Yes), int(A::Details), int(A::Yes)} << true
                                           << QList<int>{0, 1, 1} << QStringList{none, dryRun, none} << view << 1;
        QTest::newRow("Yes, Details, Yes, the box unticked")
            << QList<int>{int(A::Yes), int(A::Details), int(A::Yes)} << false << QList<int>{0, 1, 1}
            << QStringList{none, unticked, none} << view << 0;
    }
    void save()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, ticked);
        QFETCH(QList<int>, asked);
        QFETCH(QStringList, detailsShown);
        QFETCH(QString, modeAfter);
        QFETCH(int, trackRows);
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        key(Qt::Key_Down); // GOLD
        key(Qt::Key_Return);
        if (ticked)
            key(Qt::Key_Space);
        key(Qt::Key_Return);
        QCOMPARE(focused(), QStringLiteral("cmdSave"));
        const QStringList before = test->host().dump(QStringLiteral("Ostrivel"));
        recorder->clear();
        for (int a : answers)
            MessageBox::queueAnswer(MessageBox::Answer(a));

        key(Qt::Key_Return);

        QVERIFY(!test->ended());
        QCOMPARE(int(test->shown().size()), asked.size());
        for (int i = 0; i < asked.size(); ++i) {
            const MessageBox::Shown& box = test->shown()[size_t(i)];
            QCOMPARE(box.text, SaveQuestions::texts()[asked[i]]);
            QCOMPARE(box.title, QStringLiteral("Excise Applicable"));
            QCOMPARE(box.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(box.icon, MessageBox::Icon::Question);
            QCOMPARE(box.defaultAnswer, MessageBox::Answer::Yes);
            QCOMPARE(box.detailsTitle, asked[i] == 0 ? QStringLiteral("Applied before - Excise Applicable")
                                                     : QStringLiteral("What Save will write - Excise Applicable"));
            QVERIFY2(detailsShown[i].isEmpty() ? box.detailsShown.isEmpty()
                                               : box.detailsShown.startsWith(detailsShown[i]),
                     qPrintable(box.detailsShown));
        }
        QCOMPARE(mode(), modeAfter);
        const bool reset = modeAfter != QLatin1String("fraExcise cmdSave cmdCancel");
        QCOMPARE(combo()->currentText(), reset ? QString() : QStringLiteral("GOLD"));
        QCOMPARE(check()->isChecked(), !reset && ticked);
        // What was saved is committed: read over a connection of its own.
        const QStringList rows = test->host().rows(QStringLiteral("Ostrivel"),
                                                   QStringLiteral("Select PrimaryGroupID From ExciseApplicableTrack"));
        QCOMPARE(rows, QStringList(trackRows, QStringLiteral("2")));
        if (trackRows == 0)
            QCOMPARE(test->host().dump(QStringLiteral("Ostrivel")), before);
        // Without details nor a Save, not one statement.
        if (trackRows == 0 && detailsShown.join(QString()).isEmpty())
            QVERIFY(recorder->entries().empty());
    }

    // Details shown, then another session changes the database just before
    // the Save's BEGIN: the Save writes nothing, the new details are shown
    // and the second question asked again. Yes then saves what they showed;
    // No writes nothing and puts the window back into view mode.
    void reaskWhenChangedAfterDetails_data()
    {
        QTest::addColumn<bool>("yesAgain");
        QTest::newRow("Yes again") << true;
        QTest::newRow("No") << false;
    }
    void reaskWhenChangedAfterDetails()
    {
        QFETCH(bool, yesAgain);
        using A = MessageBox::Answer;
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        key(Qt::Key_Down); // GOLD
        key(Qt::Key_Return);
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        QCOMPARE(focused(), QStringLiteral("cmdSave"));
        auto other = test->host().open(QStringLiteral("Ostrivel"));
        const QString hostType = QStringLiteral(
            "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (1, N'Retail Sale', 4)");
        // After the dry run of the Details (a BEGIN of its own) and before
        // the Save's.
        int begins = 0;
        test->hook().beforeBegin = [&] {
            if (++begins == 2)
                other->execute(hostType);
        };
        for (const A a : {A::Yes, A::Details, A::Yes, yesAgain ? A::Yes : A::No})
            MessageBox::queueAnswer(a);

        key(Qt::Key_Return);

        QVERIFY(!test->ended());
        const std::vector<MessageBox::Shown>& boxes = test->shown();
        QCOMPARE(int(boxes.size()), 5);
        QCOMPARE(boxes[0].text, SaveQuestions::texts()[0]);
        for (const int i : {1, 2, 4}) {
            QCOMPARE(boxes[size_t(i)].text, SaveQuestions::texts()[1]);
            QCOMPARE(boxes[size_t(i)].detailsTitle, QStringLiteral("What Save will write - Excise Applicable"));
        }
        QVERIFY(boxes[1].detailsShown.contains(QStringLiteral("VoucherTypeMaster: 5 rows added (VoucherTypeID 1–5)")));
        // The new details, on their own, between the two askings.
        const MessageBox::Shown& anew = boxes[3];
        QCOMPARE(anew.text, QString());
        QCOMPARE(anew.title, QStringLiteral("What Save will write - Excise Applicable"));
        QVERIFY2(anew.detailsShown.startsWith(QLatin1String("The database changed after the details were shown")),
                 qPrintable(anew.detailsShown));
        QVERIFY(anew.detailsShown.contains(QStringLiteral("VoucherTypeMaster: 5 rows added (VoucherTypeID 2–6)")));
        QVERIFY(!anew.waitCursor);

        QCOMPARE(mode(), QStringLiteral("cmdNew cmdCancel cmdExit"));
        const QStringList types = test->host().rows(
            QStringLiteral("Ostrivel"), QStringLiteral("Select VoucherTypeID, Name From VoucherTypeMaster Order By 1"));
        if (yesAgain)
            QCOMPARE(types, (QStringList{"1|Retail Sale", "2|Gold Sale-EXCISE", "3|Gold Sale-EXCISE Cancel",
                                         "4|Gold SaleReturn-EXCISE", "5|Gold SaleReturn-EXCISE Cancel",
                                         "6|SRReallocationGold-EXCISE"}));
        else
            QCOMPARE(types, QStringList{"1|Retail Sale"});
        QCOMPARE(
            test->host().rows(QStringLiteral("Ostrivel"), QStringLiteral("Select count(*) From ExciseApplicableTrack")),
            QStringList{yesAgain ? "1" : "0"});
    }

    // The same with the real boxes, at the keyboard: Enter on the first
    // question, Alt+D and Escape on the second, Enter; the new details come
    // up by themselves (Escape), then the second question again (Enter).
    void reaskWithTheRealBoxes()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        combo()->setCurrentIndex(combo()->findText(QStringLiteral("GOLD")));
        check()->setChecked(true);
        auto other = test->host().open(QStringLiteral("Ostrivel"));
        int begins = 0;
        test->hook().beforeBegin = [&] {
            if (++begins == 2)
                other->execute(QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) "
                                              "VALUES (1, N'Retail Sale', 4)"));
        };
        MessageBox::setTestMode(false);
        QStringList questions, details;
        const auto question = [&](QWidget* box, Qt::Key key, Qt::KeyboardModifiers modifiers) {
            questions << qobject_cast<QMessageBox*>(box)->text();
            QTest::keyClick(box, key, modifiers);
        };
        const auto read = [&](QWidget* box) {
            details << box->findChild<QPlainTextEdit*>(QStringLiteral("detailsText"))->toPlainText();
            QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
        };
        KeyboardUser user({
            {"question", [&](QWidget* box) { question(box, Qt::Key_Return, Qt::NoModifier); }},
            {"question", [&](QWidget* box) { question(box, Qt::Key_D, Qt::AltModifier); }},
            {"details", read},
            {"question", [&](QWidget* box) { question(box, Qt::Key_Return, Qt::NoModifier); }},
            {"details", read},
            {"question", [&](QWidget* box) { question(box, Qt::Key_Return, Qt::NoModifier); }},
        });

        QTest::mouseClick(button("cmdSave"), Qt::LeftButton);

        QVERIFY(user.done());
        QCOMPARE(user.unexpected(), 0);
        QVERIFY(!test->ended());
        const QStringList& texts = SaveQuestions::texts();
        QCOMPARE(questions, (QStringList{texts[0], texts[1], texts[1], texts[1]}));
        QCOMPARE(details.size(), 2);
        QVERIFY(details[0].contains(QStringLiteral("VoucherTypeMaster: 5 rows added (VoucherTypeID 1–5)")));
        QVERIFY(details[1].startsWith(QLatin1String("The database changed after the details were shown")));
        QVERIFY(details[1].contains(QStringLiteral("VoucherTypeMaster: 5 rows added (VoucherTypeID 2–6)")));
        QCOMPARE(mode(), QStringLiteral("cmdNew cmdCancel cmdExit"));
        QCOMPARE(test->host().rows(QStringLiteral("Ostrivel"),
                                   QStringLiteral("Select VoucherTypeID From VoucherTypeMaster Where Name = "
                                                  "'Gold Sale-EXCISE'")),
                 QStringList{"2"});
    }

    // A group whose name has a leading blank in the list: Save, after both
    // questions, refuses it with a message that says why, writes nothing,
    // and leaves the window in edit mode to choose another.
    void groupThatIsNoGroupIsRefused()
    {
        connectTo({options("1534"), kGroups,
                   QStringLiteral("UPDATE Groupmaster SET Name = N' SILVER' WHERE GroupID = 3\nGO\n")});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        QCOMPARE(combo()->currentText(), QStringLiteral(" SILVER"));
        check()->setChecked(true);
        const QStringList before = test->host().dump(QStringLiteral("Ostrivel"));
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);

        QTest::mouseClick(button("cmdSave"), Qt::LeftButton);

        QVERIFY(!test->ended());
        QCOMPARE(int(test->shown().size()), 3);
        const MessageBox::Shown& box = test->shown().back();
        QCOMPARE(box.text, QStringLiteral("No primary group is named \"SILVER\" in the database Ostrivel, so Save has "
                                          "changed nothing. Choose a group from the list and Save again."));
        QCOMPARE(box.detail, QStringLiteral("The group \" SILVER\" differs from \"SILVER\" only by blanks at the start "
                                            "or end of its name. Save takes those blanks off the name it is given, "
                                            "so it cannot find that group: have the blanks removed from the group's "
                                            "name in the host application, then choose it and Save again."));
        QCOMPARE(box.title, QStringLiteral("Excise Applicable"));
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
        QCOMPARE(box.icon, MessageBox::Icon::Warning);
        QCOMPARE(mode(), QStringLiteral("fraExcise cmdSave cmdCancel"));
        QCOMPARE(combo()->currentText(), QStringLiteral(" SILVER"));
        QVERIFY(check()->isChecked());
        QCOMPARE(test->host().dump(QStringLiteral("Ostrivel")), before);
    }

    // Another workstation's Save holds the database: this Save is refused,
    // the user is told so and that nothing was changed, and the window stays
    // as it was, GOLD chosen and the box ticked, nothing else asked. Once the
    // other has finished, Save again goes through. (The embedded backend's
    // write lock; a statement limit of 4 s lets it wait 1 s.)
    void refusedSaveGoesBackToTheWindow()
    {
        test->host().writeSettings({{QStringLiteral("database/statement_timeout"), QStringLiteral("4")}});
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        combo()->setCurrentIndex(combo()->findText(QStringLiteral("GOLD")));
        check()->setChecked(true);
        const QStringList before = test->host().dump(QStringLiteral("Ostrivel"));
        std::unique_ptr<Connection> otherWorkstation = test->host().open(QStringLiteral("Ostrivel"));
        otherWorkstation->beginTransaction(SaveLock::Take);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);

        QTest::mouseClick(button("cmdSave"), Qt::LeftButton);

        QVERIFY(!test->ended());
        QCOMPARE(test->shown().size(), size_t(3));
        const MessageBox::Shown& box = test->shown().back();
        QCOMPARE(box.text, QStringLiteral("Run-time error '-2147467259':\n\ndatabase is locked"));
        QCOMPARE(box.title, QStringLiteral("Excise Applicable"));
        QCOMPARE(box.icon, MessageBox::Icon::Warning);
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
        // No hourglass left over the box, nor after it.
        QVERIFY(!box.waitCursor);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(box.detail,
                 QStringLiteral("The server: another workstation was saving excise settings in this database at the "
                                "same time.\n\nThe Save was not applied: nothing of it was written, the database is "
                                "as it was before Save.\n\nThe window stays as it was: press Save to try again (a "
                                "lost connection is made afresh first)."));
        QCOMPARE(mode(), QStringLiteral("fraExcise cmdSave cmdCancel"));
        QCOMPARE(combo()->currentText(), QStringLiteral("GOLD"));
        QVERIFY(check()->isChecked());
        otherWorkstation->rollback();
        otherWorkstation.reset();
        QCOMPARE(test->host().dump(QStringLiteral("Ostrivel")), before);

        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        QTest::mouseClick(button("cmdSave"), Qt::LeftButton);

        QVERIFY(!test->ended());
        QCOMPARE(test->shown().size(), size_t(5));
        QCOMPARE(mode(), QStringLiteral("cmdNew cmdCancel cmdExit"));
        QCOMPARE(test->host().rows(QStringLiteral("Ostrivel"),
                                   QStringLiteral("Select PrimaryGroupID From ExciseApplicableTrack")),
                 QStringList{QStringLiteral("2")});
    }

    // The hourglass is up for every statement of a Save and of its dry run
    // (the second question's Details), and gone once each is over, a Save
    // that fails included: its error box is shown without it.
    void waitCursorWhileSaving_data()
    {
        QTest::addColumn<int>("failAt"); // counted from the first statement after the answers; 0: none
        QTest::newRow("dry run, then the Save") << 0;
        QTest::newRow("a Save that fails") << 3;
    }
    void waitCursorWhileSaving()
    {
        QFETCH(int, failAt);
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        combo()->setCurrentIndex(combo()->findText(QStringLiteral("GOLD")));
        check()->setChecked(true);
        test->hook().failAt(failAt);
        QList<bool> cursorAt;
        test->hook().after = [&cursorAt](int, const QString&) { cursorAt << bool(QApplication::overrideCursor()); };
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        if (!failAt)
            MessageBox::queueAnswer(MessageBox::Answer::Details);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);

        QTest::mouseClick(button("cmdSave"), Qt::LeftButton);

        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(cursorAt.size() >= (failAt ? failAt - 1 : 10));
        QCOMPARE(cursorAt, QList<bool>(cursorAt.size(), true));
        QCOMPARE(test->ended(), failAt > 0);
        for (const MessageBox::Shown& box : test->shown())
            QVERIFY2(!box.waitCursor, qPrintable(box.text));
        if (failAt)
            QVERIFY(test->shown().back().text.startsWith(QLatin1String("Run-time error")));
    }

    void accessKeys()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        // An access key presses its button at once, so keys typed right
        // after it reach the control the handler focused.
        QSignalSpy saves(button("cmdSave"), &QToolButton::clicked);
        key(Qt::Key_S, Qt::AltModifier); // Save is disabled in view mode
        QTest::qWait(300);
        QCOMPARE(saves.count(), 0);
        key(Qt::Key_N, Qt::AltModifier);
        QCOMPARE(mode(), QStringLiteral("fraExcise cmdSave cmdCancel"));
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(window->findChild<QComboBox*>(QStringLiteral("cmbPrimaryGroup"))));
        key(Qt::Key_X, Qt::AltModifier); // Exit is disabled in edit mode
        QTest::qWait(300);
        QVERIFY(window && window->isVisible());
        key(Qt::Key_C, Qt::AltModifier);
        QCOMPARE(mode(), QStringLiteral("cmdNew cmdCancel cmdExit"));
        key(Qt::Key_S, Qt::AltModifier);
        QTest::qWait(300);
        QCOMPARE(saves.count(), 0);
    }

    // The group list's label and the check box have access keys of their
    // own, P and E (free beside N, S, C, X), working while the frame is
    // enabled; their captions stay as designed.
    void accessKeysOfTheInputs()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        QCOMPARE(control<QLabel>("lbiPrimaryGroup")->text(), QStringLiteral("Primary Group :"));
        QCOMPARE(check()->text(), QStringLiteral("Excise Applicable"));
        QCOMPARE(control<QLabel>("lbiPrimaryGroup")->buddy(), static_cast<QWidget*>(combo()));
        // View mode: the frame is disabled, the keys do nothing.
        key(Qt::Key_P, Qt::AltModifier);
        key(Qt::Key_E, Qt::AltModifier);
        QCOMPARE(focused(), QStringLiteral("cmdNew"));
        QVERIFY(!check()->isChecked());

        key(Qt::Key_N, Qt::AltModifier);
        QCOMPARE(focused(), QStringLiteral("cmbPrimaryGroup"));
        key(Qt::Key_E, Qt::AltModifier); // ticks at once, and takes the focus
        QVERIFY(check()->isChecked());
        QCOMPARE(focused(), QStringLiteral("chkExciseApplicable"));
        key(Qt::Key_P, Qt::AltModifier);
        QCOMPARE(focused(), QStringLiteral("cmbPrimaryGroup"));
        QCOMPARE(combo()->currentText(), QStringLiteral("SILVER")); // the list unchanged
        key(Qt::Key_E, Qt::AltModifier);
        QVERIFY(!check()->isChecked());
        QCOMPARE(focused(), QStringLiteral("chkExciseApplicable"));
    }

    // What assistive technology is told: the main window is a window, the
    // group list is labelled by its caption (and named by it where Qt names
    // a list by its label, as on Windows; on Linux Qt names a list by its
    // text and gives the label as its relation), the check box is named by
    // its caption. The server and the database, which the login caption
    // shows only as far as it is wide, are the window's tooltip and
    // description.
    void accessibility()
    {
        connectTo({options("1534"), kGroups});
        // As the credential component and the firm's row would name them.
        session().ServerName = QStringLiteral("SHOPSRV01\\SQLEXPRESS");
        session().DatabaseName = QStringLiteral("OstrivelFirm2");
        QVERIFY(open());
        QAccessibleInterface* main = QAccessible::queryAccessibleInterface(window.data());
        QCOMPARE(main->role(), QAccessible::Window);
        QCOMPARE(main->text(QAccessible::Name), QStringLiteral("Excise Applicable"));
        const QString target = QStringLiteral("Server SHOPSRV01\\SQLEXPRESS, database OstrivelFirm2");
        QCOMPARE(main->text(QAccessible::Description), target);
        QCOMPARE(window->toolTip(), target);

        key(Qt::Key_N, Qt::AltModifier);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo());
        QCOMPARE(list->role(), QAccessible::ComboBox);
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(control<QLabel>("lbiPrimaryGroup"));
        bool labelled = false;
        for (const auto& relation : list->relations(QAccessible::Label))
            labelled = labelled || relation.first == label;
        QVERIFY(labelled);
#ifdef Q_OS_WIN
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Primary Group"));
#endif
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(check());
        QCOMPARE(box->role(), QAccessible::CheckBox);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Excise Applicable"));
    }

    // A group name longer than the list is wide: the open list is as wide
    // as the name, which is also the item's and the box's tooltip.
    void longGroupNames()
    {
        const QString longName = QStringLiteral("GOLD ORNAMENTS AND COINS OF THE HALLMARKED KIND, 22 CARAT AND ABOVE");
        connectTo({options("1534"), QStringLiteral("INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) "
                                                   "VALUES (2, N'%1', 1, 1)\nGO\n")
                                        .arg(longName)});
        QVERIFY(open());
        key(Qt::Key_N, Qt::AltModifier);
        QCOMPARE(combo()->currentText(), longName);
        QCOMPARE(combo()->itemData(0, Qt::ToolTipRole).toString(), longName);
        QCOMPARE(combo()->toolTip(), longName);
        const int nameWidth = combo()->view()->fontMetrics().horizontalAdvance(longName);
        QVERIFY2(nameWidth > combo()->width(), "the name fits the box: no test of the list's width");
        QVERIFY2(combo()->view()->minimumWidth() > nameWidth,
                 qPrintable(QStringLiteral("%1 <= %2").arg(combo()->view()->minimumWidth()).arg(nameWidth)));
        combo()->showPopup();
        QTRY_VERIFY(combo()->view()->isVisible());
        // As wide as the name, or as the screen (less the list's frame).
        QVERIFY(combo()->view()->width() > nameWidth
                || combo()->view()->width() >= combo()->screen()->geometry().width() - 8);
        combo()->hidePopup();
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("editMode");
        QTest::newRow("in edit mode") << true;
        QTest::newRow("in view mode") << false;
    }
    void cancel()
    {
        QFETCH(bool, editMode);
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        if (editMode) {
            QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
            QTest::mouseClick(check(), Qt::LeftButton);
            QVERIFY(check()->isChecked());
        }
        recorder->clear();

        QTest::mouseClick(button("cmdCancel"), Qt::LeftButton);
        QCOMPARE(mode(), QStringLiteral("cmdNew cmdCancel cmdExit"));
        QCOMPARE(combo()->count(), 0);
        QCOMPARE(combo()->currentText(), QString());
        QVERIFY(!check()->isChecked());
        QCOMPARE(focused(), QStringLiteral("cmdNew"));
        QCOMPARE(recorder->statements(), QStringList{});

        // The next New reads the groups afresh into an empty list.
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        QCOMPARE(itemsOf(combo()), (QStringList{"SILVER", "GOLD", "DIAMOND"}));
        QVERIFY(!check()->isChecked());
    }

    // Coming back from another window of the program moves the focus to
    // New (coming back from another application does not: that needs a
    // real display, test_window_activation).
    void activationFocusesNew()
    {
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        key(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("cmdCancel"));

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(focused(), QStringLiteral("cmdNew"));

        // In edit mode New is disabled and the focus stays where it was.
        QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(focused(), QStringLiteral("cmbPrimaryGroup"));
    }

    void exitAndCloseBox_data()
    {
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit in view mode") << false << "click Exit";
        QTest::newRow("Enter on Exit in view mode") << false << "Enter on Exit";
        QTest::newRow("close box in view mode") << false << "close box";
        QTest::newRow("close box in edit mode") << true << "close box";
    }
    void exitAndCloseBox()
    {
        QFETCH(bool, editMode);
        QFETCH(QString, how);
        connectTo({options("1534"), kGroups});
        QVERIFY(open());
        if (editMode) {
            QTest::mouseClick(button("cmdNew"), Qt::LeftButton);
            // Exit is disabled: neither a click nor Enter closes the window.
            QTest::mouseClick(button("cmdExit"), Qt::LeftButton);
            QTest::keyClick(button("cmdExit"), Qt::Key_Return);
            QVERIFY(window && window->isVisible());
        }
        recorder->clear();
        QSignalSpy destroyed(window.data(), &QObject::destroyed);

        if (how == QLatin1String("click Exit")) {
            QTest::mouseClick(button("cmdExit"), Qt::LeftButton);
        } else if (how == QLatin1String("Enter on Exit")) {
            key(Qt::Key_Tab); // New -> Cancel
            key(Qt::Key_Tab); // Cancel -> Exit
            QCOMPARE(focused(), QStringLiteral("cmdExit"));
            key(Qt::Key_Return);
        } else {
            window->windowHandle()->close(); // what the close box does
        }

        QTRY_COMPARE(destroyed.count(), 1);
        QVERIFY(window.isNull());
        QCOMPARE(recorder->statements(), QStringList{});
        QVERIFY(!test->ended()); // the normal end, not an explicit one
    }
};

QTEST_MAIN(TestExciseWindow)
#include "test_excise_window.moc"
