#pragma once
// The Excise Applicable window: the program's main window. At load it
// refuses host databases older than version 1534 and makes sure the track
// table exists; New fills the primary-group list; Save asks the Save's
// confirmations and then runs ApplyExcise. Closing the window ends the
// program.
#include "ui/FormDesign.h"

#include <QWidget>

class QCheckBox;
class QKeyEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class QWindow;

class frmExciseApplicable : public QWidget {
    Q_OBJECT
public:
    explicit frmExciseApplicable(QWidget* parent = nullptr);

    // Runs Form_Load, then shows the window modelessly. An end of the
    // program during the load (the version refusal) or an error of the
    // load reaches the caller; the window is then never shown.
    void showModeless();

private:
    // Runs Form_Activate when this window becomes the program's active
    // window after another window of the program (and when first shown).
    void focusWindowChanged(QWindow* focusWindow);
    bool comboListKeyPress(const QKeyEvent* key);
    void Form_Load();
    void Form_Activate();
    void cmdNew_Click();
    void cmdSave_Click();
    // View mode, inputs cleared, focus on New. Also the last step of Save.
    void cmdCancel_Click();
    void cmdExit_Click();
    void cmbPrimaryGroup_KeyPress(int& KeyAscii);
    void chkExciseApplicable_KeyPress(int& KeyAscii);

    void ClearFields();
    void SetViewMode();
    void SetEditMode();

    QLabel* lblheading = nullptr;
    QGroupBox* fraExcise = nullptr;
    QLabel* lbiPrimaryGroup = nullptr;
    QComboBox* cmbPrimaryGroup = nullptr;
    QCheckBox* chkExciseApplicable = nullptr;
    QGroupBox* fraButton = nullptr;
    QToolButton* cmdNew = nullptr;
    QToolButton* cmdSave = nullptr;
    QToolButton* cmdCancel = nullptr;
    QToolButton* cmdExit = nullptr;

    // Enter on a focused command button presses it, whatever modifier keys
    // are held.
    FormDesign::FormEvents events{FormDesign::EnterModifiers::Any};

    // Whether this window has been the program's active window yet, and
    // whether another window of the program has been since.
    bool m_activatedBefore = false;
    bool m_otherWindowActivated = false;
};
