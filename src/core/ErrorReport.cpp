#include "core/ErrorReport.h"

#include "core/FailureWords.h"
#include "core/OdbcError.h"
#include "core/ProgramError.h"

QString unhandledErrorText(const ProgramError& error)
{
    return QStringLiteral("Run-time error '%1':\n\n%2").arg(error.number()).arg(error.description());
}

QString unhandledErrorText(const std::exception& error)
{
    if (const auto* programError = dynamic_cast<const ProgramError*>(&error))
        return unhandledErrorText(*programError);
    return unhandledErrorText(ProgramError::internalError(QString::fromUtf8(error.what())));
}

QString errorLogText(const ProgramError& error)
{
    QString text = QStringLiteral("Error %1: %2").arg(error.number()).arg(error.description());
    if (const auto* odbc = dynamic_cast<const OdbcError*>(&error); odbc && !odbc->diagnostics().isEmpty())
        text += QLatin1Char('\n') + diagnosticRecordsText(odbc->diagnostics());
    return text + QLatin1Char('\n') + failureExplanation(error);
}
