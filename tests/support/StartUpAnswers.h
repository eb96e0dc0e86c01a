#pragma once
// Start-up's dialogs answered the way a user answers them, and the main
// window start-up opens.
#include <QString>
#include <QStringList>
#include <QTimer>

class frmExciseApplicable;

// From construction to destruction, every `intervalMs` (0: at each pass of
// the event loop, as soon as a dialog is up), answers the modal dialog
// that is up: the firm dialog with `firmToPick` chosen (the first firm left
// as it is when empty) and OK pressed; the login dialog with the demo
// user's name and password (demo data only) and OK pressed. Each answer is
// noted in `seen`: "firm:" and the database the session is on as the firm
// dialog is answered, or "login:" and the login dialog's caption.
class StartUpAnswers {
public:
    explicit StartUpAnswers(int intervalMs = 10);
    StartUpAnswers(const StartUpAnswers&) = delete;
    StartUpAnswers& operator=(const StartUpAnswers&) = delete;

    QString firmToPick;
    QStringList seen;

private:
    QTimer m_timer;
};

// The program's main window among the top-level widgets, or nullptr.
frmExciseApplicable* mainWindow();
