#pragma once
// A Qt SQL error as the program reports it: the driver's native number (the
// first, where a driver lists several) and its text.
#include "platform/ProgramError.h"

#include <QSqlError>

inline ProgramError programErrorFrom(const QSqlError& error, const QString& fallbackText)
{
    bool ok = false;
    const long number = error.nativeErrorCode().section(QLatin1Char(';'), 0, 0).trimmed().toLong(&ok);
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = fallbackText;
    return ProgramError(ok ? number : ProgramError::kUnspecified, text);
}
