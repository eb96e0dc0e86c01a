#pragma once
// Firm selection dialog (placeholder until the real dialog lands).
#include <QDialog>

class frmSelectFirm : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectFirm(QWidget* parent = nullptr);
    // Loads the dialog and shows it modally.
    void ShowModal();
};
