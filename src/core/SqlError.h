#pragma once
// A Qt SQL error as the program reports it: the database layer's generic
// error number with the engine's own text. The engine's native codes are
// not passed on: SQLite's codes coincide with the program's own numbers
// (13, "database or disk is full", is the number of "Type mismatch"), and
// its extended codes (1555 for a unique-key clash) say nothing to a user.
#include "core/ProgramError.h"

#include <QSqlError>

// What an embedded database's (SQLite's) primary result code says: busy or
// locked is another process's write (another workstation's Save), full or
// failed I/O the database file, a constraint the data.
inline FailureCause sqliteFailureCause(const QString& nativeCode)
{
    bool ok = false;
    const int code = nativeCode.toInt(&ok) & 0xff;
    if (!ok)
        return FailureCause::ServerRefused;
    switch (code) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return FailureCause::SaveLockBusy;
    case 19: // SQLITE_CONSTRAINT
    case 20: // SQLITE_MISMATCH
    case 25: // SQLITE_RANGE
        return FailureCause::DataRejected;
    default:
        return FailureCause::ServerRefused;
    }
}

inline ProgramError programErrorFrom(const QSqlError& error, const QString& fallbackText)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = fallbackText;
    return ProgramError(ProgramError::kUnspecified, text, sqliteFailureCause(error.nativeErrorCode()));
}
