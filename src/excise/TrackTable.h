#pragma once
// The program's own record in the host database: the table
// ExciseApplicableTrack, one row per completed Save. What was applied
// before, read back from it, is excise/TrackHistory.h.
#include "core/Connection.h"

#include <QString>
#include <QtGlobal>

inline const QString kTrackTable = QStringLiteral("ExciseApplicableTrack");

// The existence test: objects of any kind named ExciseApplicableTrack.
qint64 trackTableObjectCount(Connection& db);

// Creates the table when the database has no object of that name.
void EnsureTrackTable(Connection& db);

// Adds the row of one Save for the given primary group, with the session's
// branch, user and bill date and the server's time of day.
void AddTrackRow(Connection& db, qint64 groupId);
