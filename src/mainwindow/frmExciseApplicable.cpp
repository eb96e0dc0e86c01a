#include "mainwindow/frmExciseApplicable.h"

#include "core/FailureWords.h"
#include "core/ProgramEnd.h"
#include "core/ProgramError.h"
#include "core/ProgramTitle.h"
#include "excise/ApplyExcise.h"
#include "excise/ExciseWindowData.h"
#include "excise/SaveConfirmations.h"
#include "excise/SaveDetailsText.h"
#include "excise/SaveLog.h"
#include "excise/TrackTable.h"
#include "hostaccess/SessionState.h"
#include "mainwindow/AccessKeyControls.h"
#include "ui/FillCombo.h"
#include "ui/MessageBox.h"
#include "ui/OpenConnection.h"
#include "ui/UnhandledError.h"
#include "ui/WaitCursor.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <optional>

// Resources of a static library are only linked in when something refers
// to them; Q_INIT_RESOURCE must be called outside any namespace.
static void initExciseResources() { Q_INIT_RESOURCE(excise); }

using namespace FormDesign;

namespace {

// The group box's edit field: it tells the platform that it takes no input
// method, so that none composes text in it (dead keys and the like then
// arrive as the key presses they are, and are thrown away as every key is).
class EditFieldWithoutInputMethod : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (query == Qt::ImEnabled)
            return false;
        return QLineEdit::inputMethodQuery(query);
    }
};

// The window is a plain widget made a window: assistive technology is told
// it is one (Qt would call it a client area, which screen readers announce
// as a filler).
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String("frmExciseApplicable") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

frmExciseApplicable::frmExciseApplicable(QWidget* parent) : QWidget(parent, Qt::Window)
{
    initExciseResources();
    static const bool accessibleWindowInstalled = (QAccessible::installFactory(accessibleWindow), true);
    Q_UNUSED(accessibleWindowInstalled);

    setObjectName(QStringLiteral("frmExciseApplicable"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed dialog border: title and close box, no minimise or maximise.
    makeFixedFrame(this, Qt::Window, QStringLiteral("Excise Applicable"),
                   QIcon(QStringLiteral(":/excise/icons/bulb.ico")), 7815, 5865, 9);

    lblheading = new QLabel(QStringLiteral("Excise Applicable"), this);
    lblheading->setObjectName(QStringLiteral("lblheading"));
    lblheading->setFont(verdana(12, true));
    QPalette headingPalette = lblheading->palette();
    headingPalette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    lblheading->setPalette(headingPalette);
    lblheading->setGeometry(twipsRect(this, 2925, 465, 2220, 270));
    lblheading->adjustSize(); // sizes itself to its caption

    // The input frame: a border without a caption. Disabling it disables
    // everything inside, which then takes neither mouse nor keyboard.
    fraExcise = new QGroupBox(this);
    fraExcise->setObjectName(QStringLiteral("fraExcise"));
    fraExcise->setGeometry(twipsRect(this, 750, 1035, 6330, 2415));

    // Alt+P gives the group list the focus (the caption's P underlined).
    lbiPrimaryGroup = new AccessKeyLabel(QStringLiteral("Primary Group :"), 0, fraExcise);
    lbiPrimaryGroup->setObjectName(QStringLiteral("lbiPrimaryGroup"));
    lbiPrimaryGroup->setFont(verdana(11.25));
    lbiPrimaryGroup->setGeometry(twipsRect(this, 345, 450, 1800, 270));
    lbiPrimaryGroup->adjustSize();

    // A drop-down combo: an edit field with a list, not sorted. Typing is
    // thrown away by cmbPrimaryGroup_KeyPress; the text changes by choosing.
    cmbPrimaryGroup = new QComboBox(fraExcise);
    cmbPrimaryGroup->setObjectName(QStringLiteral("cmbPrimaryGroup"));
    cmbPrimaryGroup->setEditable(true);
    cmbPrimaryGroup->setLineEdit(new EditFieldWithoutInputMethod(cmbPrimaryGroup));
    cmbPrimaryGroup->setInsertPolicy(QComboBox::NoInsert);
    cmbPrimaryGroup->setFont(verdana(11.25));
    cmbPrimaryGroup->setGeometry(twipsRect(this, 2310, 435, 3225, 390));
    cmbPrimaryGroup->setAccessibleName(QStringLiteral("Primary Group"));
    lbiPrimaryGroup->setBuddy(cmbPrimaryGroup);

    // Alt+E ticks or unticks the box (the caption's E underlined).
    chkExciseApplicable = new AccessKeyCheckBox(QStringLiteral("Excise Applicable"), 0, fraExcise);
    chkExciseApplicable->setObjectName(QStringLiteral("chkExciseApplicable"));
    chkExciseApplicable->setFont(verdana(11.25));
    chkExciseApplicable->setGeometry(twipsRect(this, 2310, 1140, 2385, 570));
    chkExciseApplicable->setAccessibleName(QStringLiteral("Excise Applicable"));

    fraButton = new QGroupBox(this);
    fraButton->setObjectName(QStringLiteral("fraButton"));
    fraButton->setFont(verdana(18));
    fraButton->setGeometry(twipsRect(this, 2115, 3435, 3225, 1170));

    // Picture buttons: the 32x32 picture above the caption. None of them is
    // a default button; Enter on a focused button presses it (FormEvents).
    const auto makeButton = [this](const char* name, const QString& caption, const QString& picture,
                                   const QRect& geometry) {
        auto* button = new QToolButton(fraButton);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(caption);
        button->setIcon(QIcon(QStringLiteral(":/excise/icons/") + picture));
        button->setIconSize(QSize(px(this, 480), px(this, 480)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFont(verdana(9));
        button->setGeometry(geometry);
        return button;
    };
    cmdNew =
        makeButton("cmdNew", QStringLiteral("&New"), QStringLiteral("new.ico"), twipsRect(this, 75, 255, 675, 825));
    cmdSave =
        makeButton("cmdSave", QStringLiteral("&Save"), QStringLiteral("save.ico"), twipsRect(this, 885, 255, 690, 825));
    cmdCancel = makeButton("cmdCancel", QStringLiteral("&Cancel"), QStringLiteral("cancel.ico"),
                           twipsRect(this, 1650, 270, 720, 825));
    cmdExit = makeButton("cmdExit", QStringLiteral("E&xit"), QStringLiteral("exit.ico"),
                         twipsRect(this, 2475, 270, 660, 825));

    // Save, Cancel, Exit, New, the group list, the check box.
    setTabOrder(cmdSave, cmdCancel);
    setTabOrder(cmdCancel, cmdExit);
    setTabOrder(cmdExit, cmdNew);
    setTabOrder(cmdNew, cmbPrimaryGroup);
    setTabOrder(cmbPrimaryGroup, chkExciseApplicable);

    // Key presses reach the edit field first, and the combo box itself when
    // the edit field passes them on. So does text that an input method
    // commits all the same: every character of it is thrown away too.
    const auto groupKeyPress = [this](int& KeyAscii) { cmbPrimaryGroup_KeyPress(KeyAscii); };
    events.onKeyPress(cmbPrimaryGroup, groupKeyPress);
    events.onKeyPress(cmbPrimaryGroup->lineEdit(), groupKeyPress);
    events.onKeyFilter(cmbPrimaryGroup->view(), [this](const QKeyEvent* key) { return comboListKeyPress(key); });
    events.onKeyPress(chkExciseApplicable, [this](int& KeyAscii) { chkExciseApplicable_KeyPress(KeyAscii); });

    events.onClick(cmdNew, [this] { cmdNew_Click(); });
    events.onClick(cmdSave, [this] { cmdSave_Click(); });
    events.onClick(cmdCancel, [this] { cmdCancel_Click(); });
    events.onClick(cmdExit, [this] { cmdExit_Click(); });

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &frmExciseApplicable::focusWindowChanged);
}

void frmExciseApplicable::showModeless()
{
    Form_Load();
    // The server and the database Save writes to, which the login caption
    // shows only as far as it is wide: as the window's tooltip and its
    // description for assistive technology.
    const QString target = QStringLiteral("Server %1, database %2").arg(session().ServerName, session().DatabaseName);
    setToolTip(target);
    setAccessibleDescription(target);
    centreOnScreen(this);
    show();
    // Asked for, not left to a window manager: without one (a bare X
    // server) nothing else would give the window the keyboard.
    activateWindow();
}

void frmExciseApplicable::Form_Load()
{
    // Host databases older than version 1534 are refused.
    if (!hostVersionAccepted()) {
        MessageBox::show(QStringLiteral("Please Take Excise update Exe From Quorvane"), session().AppTitle,
                         MessageBox::Buttons::Ok, MessageBox::Icon::None);
        ProgramEnd::now(1);
    }
    fraExcise->setEnabled(false);
    ClearFields();
    SetViewMode();
    // Not on screen yet: the focus takes effect when the window is shown.
    focusIfAble(cmdNew);
    EnsureTrackTable(currentConnection());
}

void frmExciseApplicable::Form_Activate() { focusIfAble(cmdNew); }

void frmExciseApplicable::cmdNew_Click()
{
    // The group list is read afresh: over a fresh connection where a Save
    // lost the last one.
    if (!ReopenLostConnection())
        return;
    fraExcise->setEnabled(true);
    ClearFields();
    SetEditMode();
    FillCombo(cmbPrimaryGroup, primaryGroups);
    showWholeNames(cmbPrimaryGroup);
    focusIfAble(cmbPrimaryGroup);
}

void frmExciseApplicable::cmdSave_Click()
{
    const QString groupName = saveGroupName(cmbPrimaryGroup->currentText());
    const bool ticked = chkExciseApplicable->isChecked();
    // A connection an earlier Save or dry run lost is made afresh first;
    // when that fails too, the user has been told and the window stays.
    if (!ReopenLostConnection())
        return;
    Connection& db = currentConnection();
    // Each question can show, on request only, what the user is about to
    // decide (what was applied to the group before, what this Save would
    // write); a No ends the Save there.
    std::optional<SaveRehearsal> shown;
    const std::vector<SaveConfirmation> questions = saveConfirmations(db, groupName, ticked, shown);
    const auto ask = [](const SaveConfirmation& c) {
        return MessageBox::show(c.question, kProgramTitle, MessageBox::Buttons::YesNo, MessageBox::Icon::Question,
                                MessageBox::Answer::Yes, QString(), {c.detailsTitle, c.details})
               == MessageBox::Answer::Yes;
    };
    for (const SaveConfirmation& c : questions) {
        if (!ask(c)) {
            if (c.onNo == SaveConfirmation::OnNo::ResetWindow)
                cmdCancel_Click();
            return;
        }
    }
    // An unticked box writes nothing: the window only goes back into view
    // mode. A Save that failed without writing anything, for a cause that
    // passes (another workstation's Save, a time limit, a lost connection),
    // is reported and the window stays as it is, to press Save again; any
    // other error reaches the handler's guard, which reports it and ends
    // the program. The log has the Save's outcome first.
    while (ticked) {
        // The dry run behind Details may have lost the connection.
        if (!ReopenLostConnection())
            return;
        SaveResult result;
        std::optional<ProgramError> failed;
        {
            const WaitCursor wait;
            logSaveBegun(groupName);
            try {
                result = ApplyExcise(currentConnection(), groupName, shown ? &*shown : nullptr, reopenConnection);
            } catch (const ProgramError& e) {
                logSaveEnded(groupName, e.outcome());
                if (!saveCanBeTriedAgain(e))
                    throw;
                failed = e;
            }
        }
        if (failed) {
            showFailureToTryAgain(*failed);
            return;
        }
        if (result.outcome == SaveResult::Outcome::Applied) {
            logSaveEnded(groupName, WriteResult{WriteStep::Save, WriteOutcome::Changed, false, QString()});
            break;
        }
        if (result.outcome == SaveResult::Outcome::NoGroup) {
            // Nothing happened: the window stays as it is, for another group.
            logSaveNotApplied(groupName, QStringLiteral("refused, the name is no group."));
            MessageBox::show(result.message, kProgramTitle, MessageBox::Buttons::Ok, MessageBox::Icon::Warning,
                             MessageBox::Answer::Ok, result.detail);
            return;
        }
        // What it would write is not what the details showed: they are shown
        // anew, and the second question asked again (on the connection the
        // Save used, which may be a fresh one).
        logSaveNotApplied(groupName, QStringLiteral("the database had changed since its details were shown; "
                                                    "asked again."));
        shown = std::move(result.now);
        MessageBox::showDetails(kSaveDetailsTitle, changedDetailsText(*shown));
        if (!ask(saveConfirmations(currentConnection(), groupName, ticked, shown).back())) {
            cmdCancel_Click();
            return;
        }
    }
    cmdCancel_Click();
}

void frmExciseApplicable::cmdCancel_Click()
{
    fraExcise->setEnabled(false);
    ClearFields();
    SetViewMode();
    focusIfAble(cmdNew);
}

void frmExciseApplicable::cmdExit_Click()
{
    // The last window of the program: closing it ends the program.
    close();
}

void frmExciseApplicable::cmbPrimaryGroup_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 13)
        focusIfAble(chkExciseApplicable);
    KeyAscii = 0;
}

void frmExciseApplicable::chkExciseApplicable_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 13)
        focusIfAble(cmdSave);
}

void frmExciseApplicable::ClearFields()
{
    cmbPrimaryGroup->clear();
    cmbPrimaryGroup->clearEditText();
    chkExciseApplicable->setChecked(false);
}

void frmExciseApplicable::SetViewMode()
{
    cmdNew->setEnabled(true);
    cmdCancel->setEnabled(true);
    cmdExit->setEnabled(true);
    cmdSave->setEnabled(false);
}

void frmExciseApplicable::SetEditMode()
{
    cmdNew->setEnabled(false);
    cmdCancel->setEnabled(true);
    cmdExit->setEnabled(false);
    cmdSave->setEnabled(true);
}

void frmExciseApplicable::focusWindowChanged(QWindow* focusWindow)
{
    // None of the program's windows is active: the user is in another
    // application (or the platform passes through no window on its way
    // from one window of the program to the next). That says nothing yet.
    if (!focusWindow)
        return;
    if (focusWindow != windowHandle()) {
        m_otherWindowActivated = true; // a message box or dialog of the program
        return;
    }
    // This window became the program's active window: when it is first
    // shown, and when it comes back after another window of the program.
    // Coming back from another application moves no focus.
    const bool fromOwnWindow = m_otherWindowActivated || !m_activatedBefore;
    m_activatedBefore = true;
    m_otherWindowActivated = false;
    if (fromOwnWindow)
        runHandler([this] { Form_Activate(); });
}

bool frmExciseApplicable::comboListKeyPress(const QKeyEvent* key)
{
    // While the group list is dropped down the keys go to the list, and they
    // are still keys typed in the combo box. Enter chooses the highlighted
    // group and closes the list as usual; the key handler then runs as for
    // an Enter in the closed box. Escape closes the list. Every other
    // character is discarded, so typing does not search the list.
    const int code = characterCode(key);
    if (code < 0 || code == 27)
        return false;
    if (code == 13) {
        QTimer::singleShot(0, this, [this] {
            runHandler([this] {
                int enter = 13;
                cmbPrimaryGroup_KeyPress(enter);
            });
        });
        return false;
    }
    int typed = code;
    cmbPrimaryGroup_KeyPress(typed);
    return true;
}
