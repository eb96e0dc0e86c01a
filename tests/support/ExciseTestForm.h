#pragma once
// A stand-in for the Excise Applicable window as the Save procedure sees it:
// the group text and the box's value it reads, and the resets it makes.
#include "excise/ApplyExcise.h"
#include "platform/MessageBox.h"
#include "platform/UnhandledError.h"

#include <QString>

#include <functional>

class ExciseTestForm : public ExciseForm {
public:
    ExciseTestForm(QString groupText, int exciseApplicable)
        : groupText(std::move(groupText)), exciseApplicable(exciseApplicable)
    {}

    QString primaryGroupText() const override { return groupText; }
    int exciseApplicableValue() const override { return exciseApplicable; }
    void cmdCancel_Click() override
    {
        ++resets;
        if (onReset)
            onReset();
    }

    QString groupText;
    int exciseApplicable;
    int resets = 0;
    // Runs inside each reset, to look at what has happened by then.
    std::function<void()> onReset;
};

// One Save on `form`, both confirmations answered Yes, run as the window's
// handler runs it.
inline void saveAnsweringYes(ExciseTestForm& form)
{
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    runHandler([&] { ApplyExcise(form); });
}
