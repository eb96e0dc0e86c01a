#pragma once
// The firm selection dialog: the user picks one of the enabled firms, whose
// database becomes the session's database; OK reconnects to it. Cancelling,
// or closing the dialog through its window frame, ends the program.
#include <QDialog>

class QCloseEvent;
class QComboBox;
class QPushButton;

namespace DialogDesign {
class LineControl;
}

class frmSelectFirm : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectFirm(QWidget* parent = nullptr);

    // Loads the dialog and shows it modally; returns after OK. An end of the
    // program requested inside the dialog is rethrown as ProgramEnded.
    void showModal();

public slots:
    // Escape is not bound: the dialog never rejects itself.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void cmbFirm_Click();
    void cmbFirm_KeyPress(int& KeyAscii);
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
