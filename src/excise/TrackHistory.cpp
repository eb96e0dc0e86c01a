#include "excise/TrackHistory.h"

#include "core/ErrorReport.h"
#include "excise/TrackTable.h"
#include "excise/ValueText.h"

#include <QDateTime>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace {

// The group's track rows with the login name of each row's user (the
// greatest where several usermaster rows share a UserId, none where no row
// has it). The group is looked up by name in the same statement, as Save
// looks it up (0 for a name that matches no group); where several groups
// share a name, this takes the greatest GroupID, while Save takes the first
// row the server returns.
const QString kHistoryQuery = QStringLiteral(
    "Select [Date], [Time], BranchID, UserID, (Select max(loginName) From usermaster Where usermaster.UserId = "
    "ExciseApplicableTrack.UserID) From ExciseApplicableTrack Where PrimaryGroupID = isnull((Select max(GroupID) "
    "From Groupmaster Where Name = ?), 0)");

// Text columns padded to their widest value, two blanks apart.
QStringList alignedColumns(const QVector<QStringList>& rows)
{
    QVector<int> widths;
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths << 0;
            widths[c] = std::max(widths[c], int(row[c].size()));
        }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        lines << line;
    }
    return lines;
}

} // namespace

QString applicationHistoryText(Connection& db, const QString& groupName)
{
    try {
        const qint64 objects = trackTableObjectCount(db);
        if (objects == 0)
            return QStringLiteral("This database has no track table (%1): it holds no record of earlier "
                                  "applications.")
                .arg(kTrackTable);
        if (objects > 1)
            return QStringLiteral("This database has more than one object named %1: Save writes no record "
                                  "there, and none is read.")
                .arg(kTrackTable);

        const ResultSet rs = db.query(kHistoryQuery, {groupName});
        if (rs.isEmpty())
            return QStringLiteral("Excise has not been applied to this group before.");

        // Newest first, sorted here: on the embedded backend a datetime
        // column holds text or a number, which the database would not sort
        // as date-times.
        QVector<QVector<QVariant>> rows = rs.rows;
        const auto when = [](const QVector<QVariant>& row) {
            const QDateTime date = row[0].toDateTime();
            const QDateTime time = row[1].toDateTime();
            return QDateTime(date.date(), date.time().addMSecs(time.time().msecsSinceStartOfDay()));
        };
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const QVector<QVariant>& a, const QVector<QVariant>& b) { return when(a) > when(b); });

        QVector<QStringList> table{
            {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Branch"), QStringLiteral("User")}};
        for (const QVector<QVariant>& row : rows)
            table << QStringList{valueText(row[0]), valueText(row[1]), valueText(row[2]),
                                 row[4].isNull() ? QStringLiteral("UserID ") + valueText(row[3])
                                                 : valueText(row[4], false)};
        const QString head = rows.size() == 1
                                 ? QStringLiteral("Excise has been applied to this group once before:")
                                 : QStringLiteral("Excise has been applied to this group %1 times before, newest "
                                                  "first:")
                                       .arg(rows.size());
        return (QStringList{head, QString()} + alignedColumns(table)).join(QLatin1Char('\n'));
    } catch (const std::exception& e) {
        return QStringLiteral("The record of earlier applications could not be read:\n\n") + unhandledErrorText(e);
    }
}
