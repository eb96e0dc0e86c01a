#pragma once
// The Excise Applicable window (placeholder until the real window lands).
#include <QWidget>

class frmExciseApplicable : public QWidget {
    Q_OBJECT
public:
    explicit frmExciseApplicable(QWidget* parent = nullptr);
    // Loads the window and shows it modelessly.
    void ShowModeless();
};
