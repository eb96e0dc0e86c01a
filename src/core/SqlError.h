#pragma once
// A Qt SQL error as the program reports it: the database layer's generic
// error number with the engine's own text. The engine's native codes are
// not passed on: SQLite's codes coincide with the program's own numbers
// (13, "database or disk is full", is the number of "Type mismatch"), and
// its extended codes (1555 for a unique-key clash) say nothing to a user.
#include "core/ProgramError.h"

#include <QSqlError>

inline ProgramError programErrorFrom(const QSqlError& error, const QString& fallbackText)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = fallbackText;
    return ProgramError::unspecified(text);
}
