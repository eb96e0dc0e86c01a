#pragma once
// The program's own record in the host database: the table
// ExciseApplicableTrack, one row per completed run of ApplyExcise.
#include <QtGlobal>

// The existence test: objects of any kind named ExciseApplicableTrack.
qint64 trackTableObjectCount();

// Creates the table when the database has no object of that name.
void EnsureTrackTable();

// Adds the row of one run for the given primary group.
void AddTrackRow(qint64 groupId);
