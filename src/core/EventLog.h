#pragma once
// The program's log: a text file a person (or whoever supports them) can
// read after something went wrong. It records, each with its date and time,
// every connection (server, database, login, driver; made or failed with
// the driver's diagnostic records), every login, every Save and its
// outcome, and every error the program reported, with its records.
//
// Where: on Windows %LOCALAPPDATA%\excise-applicable\excise-applicable.log,
// elsewhere $XDG_STATE_HOME/excise-applicable/excise-applicable.log
// ($XDG_STATE_HOME ~/.local/state unless set to an absolute path).
//
// It never holds a secret: no password, no connection string, no value of
// the host's user table (its scrambled passwords); callers write names,
// outcomes and the drivers' texts only. It is bounded: when an entry would
// take the file past kMaxFileBytes, the file becomes the old one (one old
// file is kept, the one before it removed) and a new file begins. A log
// that cannot be written (no such folder can be made, a full disk, no
// permission) is skipped without a word: it never stops the program.
#include <QString>

namespace EventLog {

constexpr qint64 kMaxFileBytes = 256 * 1024;
// An entry longer than this is cut there.
constexpr int kMaxEntryChars = 16 * 1024;

QString directory();
QString filePath();
// The file before the current one.
QString oldFilePath();

// Appends one entry: the local date and time with its offset from UTC, the
// process id, then `text` (its further lines indented).
void write(const QString& text);

} // namespace EventLog
