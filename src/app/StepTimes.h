#pragma once
// How long the step from the accepted login to the main window on the
// screen takes, for the developers who measure it (bench/wine_login_step.sh,
// docs/windows.md). Only with the environment variable EXCISE_STEP_TIMES
// set to 1 is anything timed: the program's log then gets one entry with
// the times. Users never set it; without it nothing is timed or written.
#include <QElapsedTimer>

class QWidget;

class StepTimes {
public:
    // Starts the clock when the variable asks for the times.
    StepTimes();

    // The main window has been built.
    void built();
    // It has been loaded and shown. Its first paint comes from the event
    // loop; once that paint has reached the screen, the log gets the entry.
    void shown(QWidget* window);

private:
    bool m_enabled = false;
    QElapsedTimer m_clock;
    qint64 m_builtMs = 0;
};
