#pragma once
// Login dialog (placeholder until the real dialog lands).
#include <QDialog>

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);
    // Loads the dialog and shows it modally; returns after a successful login.
    void ShowModal();
};
