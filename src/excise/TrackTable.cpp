// The track table ExciseApplicableTrack: created at the window's load when
// the database has no object of that name, one row added per completed Save.
#include "excise/TrackTable.h"

#include "core/ProgramError.h"

#include "hostaccess/modBase.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

const QString kExistenceTest = QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'");

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE [dbo].[ExciseApplicableTrack]( [PrimaryGroupID] [bigint] NOT NULL, [BranchID] [int] NOT NULL,  "
    "[UserID] [int] NOT NULL,[Date] [datetime] NOT NULL,[Time] [datetime] NOT NULL) ON [PRIMARY]");

const QString kTimeOfDay = QStringLiteral("HH:mm:ss");

// The two date-time texts are written in forms that SQL Server reads the
// same way whatever its language and DATEFORMAT setting: yyyyMMdd for a
// date, HH:mm:ss for a time of day, and the two joined by one blank.
// Workstation-regional texts (day/month against month/day) would be read
// back under the server's own setting and could store swapped dates.

// The bill date: yyyyMMdd, then the time of day only when it is not
// midnight. On the zero day (30 December 1899, an Options table without a
// bill date) only the time of day is written, so the server stores that
// time on 1 January 1900, as it always has for a bill date missing from
// Options; the server would accept '18991230' as well (datetime starts in
// 1753), but that would change what such a row has always held.
QString billDateText(const QDateTime& billDate)
{
    const QString time = billDate.time().toString(kTimeOfDay);
    if (billDate.date() == zeroDateTime().date())
        return time;
    const QString date = billDate.date().toString(QStringLiteral("yyyyMMdd"));
    if (billDate.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + time;
}

// The server's time of day, always on 1 January 1900 with the time written
// out, midnight included.
QString serverTimeText(Connection& db)
{
    const FieldValue serverTime = serverTimeValue(db);
    if (serverTime.isEmptyText()) // no row: the server reads the blanks as midnight, 1 January 1900
        return QString();
    return QStringLiteral("19000101 ") + serverTime.toDateTime().time().toString(kTimeOfDay);
}

} // namespace

qint64 trackTableObjectCount(Connection& db) { return GetFieldValue(db, kExistenceTest).toWholeInt64(); }

void EnsureTrackTable(Connection& db)
{
    if (trackTableObjectCount(db) == 0) {
        try {
            executeStatement(db, kCreateTable);
        } catch (ProgramError& e) {
            // One statement on its own: refused, it created nothing; its
            // answer lost, the table may stand.
            e.setOutcome(WriteStep::TrackTable,
                         isNetworkCause(e.cause()) ? WriteOutcome::Unknown : WriteOutcome::NotChanged);
            throw;
        }
    }
    // One object of that name is the table; several (under different owners)
    // are left alone as well.
}

TrackRow AddTrackRow(Connection& db, qint64 groupId)
{
    const QString serverTime = serverTimeText(db);
    const SessionState& s = session();
    TrackRow row;
    row.groupId = groupId;
    row.branchId = s.HomeBranchID;
    row.userId = s.UserId;
    row.dateText = billDateText(s.BillDate) + QLatin1Char(' ');
    row.timeText = QLatin1Char(' ') + serverTime + QLatin1Char(' ');
    // The values go to the columns by position: PrimaryGroupID, BranchID,
    // UserID, Date, Time.
    const QString statement = QStringLiteral("insert into ExciseApplicableTrack values(") + QString::number(row.groupId)
                              + QStringLiteral(",") + QString::number(row.branchId) + QStringLiteral(",")
                              + QString::number(row.userId) + QStringLiteral(",'") + row.dateText
                              + QStringLiteral("','") + row.timeText + QStringLiteral("')");
    executeStatement(db, statement);
    return row;
}
