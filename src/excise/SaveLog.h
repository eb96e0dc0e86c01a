#pragma once
// The log's entries of a Save (core/EventLog.h): the group, the database
// and server, the host user, and what came of it.
#include "core/WriteOutcome.h"

#include <QString>

// A Save of `groupName` has begun (its questions answered Yes).
void logSaveBegun(const QString& groupName);
// It has ended: applied, or failed with the error's outcome.
void logSaveEnded(const QString& groupName, const WriteResult& result);
// It wrote nothing, for the reason given ("refused: ...").
void logSaveNotApplied(const QString& groupName, const QString& reason);
