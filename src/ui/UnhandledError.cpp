#include "ui/UnhandledError.h"

#include "core/EventLog.h"
#include "core/FailureWords.h"
#include "core/ProgramError.h"
#include "core/ProgramTitle.h"
#include "core/Settings.h"
#include "ui/MessageBox.h"

void showFailure(const ProgramError& error)
{
    EventLog::write(errorLogText(error));
    MessageBox::show(unhandledErrorText(error), kProgramTitle, MessageBox::Buttons::Ok, MessageBox::Icon::Critical,
                     MessageBox::Answer::Ok, failureExplanation(error));
}

void showFailureToTryAgain(const ProgramError& error)
{
    EventLog::write(errorLogText(error));
    MessageBox::show(unhandledErrorText(error), kProgramTitle, MessageBox::Buttons::Ok, MessageBox::Icon::Warning,
                     MessageBox::Answer::Ok, failureExplanation(error) + QStringLiteral("\n\n") + tryAgainWords());
}

void reportUnhandledError(const ProgramError& error)
{
    showFailure(error);
    ProgramEnd::now(1);
}

void runHandler(const std::function<void()>& handler) noexcept
{
    try {
        try {
            handler();
        } catch (const ProgramEnded&) {
            throw;
        } catch (const ProgramError& e) {
            reportUnhandledError(e);
        } catch (const SettingsError& e) {
            EventLog::write(QStringLiteral("Settings refused: ") + e.message());
            MessageBox::show(e.message(), kProgramTitle, MessageBox::Buttons::Ok, MessageBox::Icon::Critical);
            ProgramEnd::now(1);
        } catch (const std::exception& e) {
            reportUnhandledError(ProgramError::internalError(QString::fromUtf8(e.what())));
        }
    } catch (const ProgramEnded&) {
        // The end was recorded by a test's hook; nothing more runs.
    }
}
