#pragma once
// Puts the message-box and program-end seams into test mode for one test:
// boxes are recorded and answered from a queue, and an end of the program
// is recorded (and every window hidden, which also stops a running modal
// dialog) instead of ending the process.
#include "platform/MessageBox.h"
#include "platform/ProgramEnd.h"
#include "startup/SessionState.h"

#include <QApplication>
#include <QWidget>

class TestSeams {
public:
    TestSeams()
    {
        MessageBox::setTestMode(true);
        ProgramEnd::reset();
        ProgramEnd::setHook([](int) {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                for (QWidget* w : QApplication::topLevelWidgets())
                    w->hide();
        });
        resetSession();
    }
    ~TestSeams()
    {
        ProgramEnd::setHook({});
        ProgramEnd::reset();
        MessageBox::setTestMode(false);
        resetSession();
    }
    TestSeams(const TestSeams&) = delete;
    TestSeams& operator=(const TestSeams&) = delete;

    bool ended() const { return ProgramEnd::requested(); }
    const std::vector<MessageBox::Shown>& shown() const { return MessageBox::shown(); }
};
