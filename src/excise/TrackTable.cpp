// Placeholder until the track table lands.
#include "TrackTable.h"

#include "modBase.h"

qint64 TrackTableObjectCount()
{
    return qint64(GetFieldValue(QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'"))
                      .toDouble());
}

void EnsureTrackTable() {}

void AddTrackRow(qint64) {}
