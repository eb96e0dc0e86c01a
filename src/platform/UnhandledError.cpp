#include "platform/UnhandledError.h"

#include "platform/MessageBox.h"
#include "platform/ProgramError.h"
#include "platform/ProgramTitle.h"
#include "platform/Settings.h"

QString unhandledErrorText(const ProgramError& error)
{
    return QStringLiteral("Run-time error '%1':\n\n%2").arg(error.number()).arg(error.description());
}

void reportUnhandledError(const ProgramError& error)
{
    MessageBox::show(unhandledErrorText(error), kProgramTitle, MessageBox::Buttons::Ok, MessageBox::Icon::Critical);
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
            MessageBox::show(e.message(), kProgramTitle, MessageBox::Buttons::Ok, MessageBox::Icon::Critical);
            ProgramEnd::now(1);
        } catch (const std::exception& e) {
            reportUnhandledError(ProgramError::internalError(QString::fromUtf8(e.what())));
        }
    } catch (const ProgramEnded&) {
        // The end was recorded by a test's hook; nothing more runs.
    }
}
