/*
 * Writes one log entry when a Save begins and one for how it came out. Both start with the same
 * sentence, built from the group name and the session, so the entries of one Save can be matched.
 */
#include "excise/SaveLog.h"

#include "core/EventLog.h"
#include "hostaccess/SessionState.h"

namespace {

QString saveOf(const QString& groupName)
{
    const SessionState& s = session();
    return QStringLiteral("Save of the group \"%1\" in the database \"%2\" on the server \"%3\", host user %4")
        .arg(groupName, s.DatabaseName, s.ServerName)
        .arg(s.UserId);
}

} // namespace

void logSaveBegun(const QString& groupName) { EventLog::write(saveOf(groupName) + QStringLiteral(": begun.")); }

void logSaveEnded(const QString& groupName, const WriteResult& result)
{
    QString outcome;
    // A result from any step other than Save counts as not applied, whatever its outcome says.
    if (result.step != WriteStep::Save || result.outcome == WriteOutcome::NotChanged)
        outcome = QStringLiteral("failed, not applied (nothing of it was written).");
    else if (result.outcome == WriteOutcome::Changed)
        outcome = QStringLiteral("applied.");
    else
        outcome = QStringLiteral("failed; whether it was applied is not known.");
    // This is added to the outcome, not put in its place: a Save confirmed over a new connection
    // reads "applied." followed by the note on the lost answer.
    if (result.step == WriteStep::Save && result.commitAnswerLost)
        outcome += result.outcome == WriteOutcome::Unknown
                       ? QStringLiteral(" The answer to its commit was lost, and a new connection could not tell.")
                       : QStringLiteral(" The answer to its commit was lost; a new connection told.");
    EventLog::write(saveOf(groupName) + QStringLiteral(": ") + outcome);
}

void logSaveNotApplied(const QString& groupName, const QString& reason)
{
    EventLog::write(saveOf(groupName) + QStringLiteral(": not applied, nothing of it was written: ") + reason);
}
