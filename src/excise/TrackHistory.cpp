#include "excise/TrackHistory.h"

#include "core/ErrorReport.h"
#include "excise/ApplyExcise.h"
#include "excise/TrackTable.h"
#include "excise/ValueText.h"
#include "hostaccess/modBase.h"

#include <QDateTime>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace {

// The group's track rows with the login name of each row's user (the
// greatest where several usermaster rows share a UserId, none where no row
// has it).
QString historyQuery(qint64 groupId)
{
    return QStringLiteral("Select [Date], [Time], BranchID, UserID, (Select max(loginName) From usermaster Where "
                          "usermaster.UserId = ExciseApplicableTrack.UserID) From ExciseApplicableTrack Where "
                          "PrimaryGroupID = ")
           + QString::number(groupId);
}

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

QString rowsText(int n) { return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n); }

// A name that resolves to no group: rows of GroupID 0 are not its own.
QString noGroupText(Connection& db, const QString& groupName)
{
    const qint64 zeroRows =
        GetFieldValue(db, QStringLiteral("Select count(*) From ExciseApplicableTrack Where PrimaryGroupID = 0"))
            .toWholeInt64();
    QString text = QStringLiteral("\"%1\" matches no group (no row of Groupmaster has that name), so no row of the "
                                  "track table (%2) is this group's.")
                       .arg(groupName, kTrackTable);
    if (zeroRows > 0)
        text += QStringLiteral(" The table has %1 with PrimaryGroupID 0: Saves made for names that matched no group; "
                               "it does not record which names.")
                    .arg(rowsText(int(zeroRows)));
    return text;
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

        const qint64 groupId = LookupGroupID(db, groupName);
        if (groupId == 0)
            return noGroupText(db, groupName);

        const QString group = QStringLiteral("this group (\"%1\", GroupID %2)").arg(groupName).arg(groupId);
        const ResultSet rs = db.query(historyQuery(groupId));
        if (rs.isEmpty())
            return QStringLiteral("No row in the track table (%1) for %2. The table gets a row for every Save this "
                                  "program completes; what was done to the database otherwise is not recorded "
                                  "there.")
                .arg(kTrackTable, group);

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
            {QStringLiteral("Bill date"), QStringLiteral("Time"), QStringLiteral("Branch"), QStringLiteral("User")}};
        for (const QVector<QVariant>& row : rows)
            table << QStringList{valueText(row[0]), valueText(row[1]), valueText(row[2]),
                                 row[4].isNull() ? QStringLiteral("UserID ") + valueText(row[3])
                                                 : valueText(row[4], false)};
        const QString head = QStringLiteral("The track table (%1) has %2 for %3%4")
                                 .arg(kTrackTable, rowsText(int(rows.size())), group,
                                      rows.size() == 1 ? QStringLiteral(":") : QStringLiteral(", newest first:"));
        const QString foot = QStringLiteral("Each row is a Save this program completed: the host's bill date at the "
                                            "time, the server's time of day, the home branch and the user.");
        return (QStringList{head, QString()} + alignedColumns(table) + QStringList{QString(), foot})
            .join(QLatin1Char('\n'));
    } catch (const std::exception& e) {
        return QStringLiteral("The track table could not be read, so what was applied before cannot be shown. This "
                              "is a failure of these details' own read; it says nothing of whether Save would go "
                              "through:\n\n")
               + unhandledErrorText(e);
    }
}
