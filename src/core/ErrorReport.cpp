#include "core/ErrorReport.h"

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
