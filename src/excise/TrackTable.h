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

// One row of the track table as AddTrackRow wrote it: its numbers, and
// its two date-time values as the texts the statement gave the server
// (blanks inside the quotes and all), so that a statement that looks for
// the row has the server read them exactly as it read the insert.
struct TrackRow {
    qint64 groupId = 0;
    qint64 branchId = 0;
    qint64 userId = 0;
    QString dateText;
    QString timeText;
};

// Adds the row of one Save for the given primary group, with the session's
// branch, user and bill date and the server's time of day; returns what it
// wrote.
TrackRow AddTrackRow(Connection& db, qint64 groupId);
