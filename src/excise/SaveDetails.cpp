#include "excise/SaveDetails.h"

#include "excise/ApplyExcise.h"
#include "excise/TrackTable.h"
#include "platform/ProgramError.h"
#include "platform/RecordingConnection.h"
#include "platform/UnhandledError.h"
#include "startup/SessionState.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString kTrackTable = QStringLiteral("ExciseApplicableTrack");

// ---- Values as the details show them -------------------------------------

// A date-time as the host's tables mean it: a date alone at midnight, a
// time of day alone on 1 January 1900 (SQL Server's day of a time of day),
// otherwise both; ISO forms, which read the same everywhere.
QString dateTimeText(const QDateTime& value)
{
    const QString time =
        value.time().toString(value.time().msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    if (value.time() == QTime(0, 0))
        return value.date().toString(Qt::ISODate);
    if (value.date() == QDate(1900, 1, 1))
        return time;
    return value.date().toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

// One value: NULL, numbers and bits as digits, date-times as above, text
// in quotes (so that an empty text shows) unless `quoted` is false.
QString valueText(const QVariant& v, bool quoted = true)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QString:
    case QMetaType::QByteArray:
        if (quoted)
            return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        return v.toString();
    default:
        return v.toString();
    }
}

QString rowCount(int n, const char* what)
{
    return n == 1 ? QStringLiteral("1 row %1").arg(QLatin1String(what))
                  : QStringLiteral("%1 rows %2").arg(n).arg(QLatin1String(what));
}

// ---- The tables a Save writes, before and after --------------------------

// A table that Save writes, and how its rows are told apart and named.
struct WatchedTable {
    QString name;
    // Columns that pair a row before the run with the same row after it (a
    // row changed in place); rows are also listed in their order.
    QStringList key;
    // Columns that name a row, their values joined by a blank. A number
    // alone says nothing, so a single number column is shown with its name.
    QStringList label;
    // Columns listed for an added row, with their names.
    QStringList addedShows;
};

// Every table writeExcise writes. The track table is read only when the
// Save's own test finds it (exactly one object of that name).
const std::vector<WatchedTable>& watchedTables()
{
    static const std::vector<WatchedTable> tables{
        {QStringLiteral("Options"), {}, {}, {}},
        {QStringLiteral("PrimaryGroupOptions"),
         {QStringLiteral("PrimaryGroupID")},
         {QStringLiteral("PrimaryGroupID")},
         {}},
        {QStringLiteral("MetalMaster"), {QStringLiteral("MetalID")}, {QStringLiteral("Name")}, {}},
        {QStringLiteral("VoucherTypeMaster"),
         {QStringLiteral("VoucherTypeID")},
         {QStringLiteral("VoucherTypeID"), QStringLiteral("Name")},
         {}},
        {QStringLiteral("VoucherPrintRelation"),
         {QStringLiteral("SrNo")},
         {QStringLiteral("SrNo"), QStringLiteral("Name")},
         {QStringLiteral("VoucherTypeID"), QStringLiteral("SubRptNames")}},
        {kTrackTable,
         {},
         {},
         {QStringLiteral("PrimaryGroupID"), QStringLiteral("BranchID"), QStringLiteral("UserID"),
          QStringLiteral("Date"), QStringLiteral("Time")}},
    };
    return tables;
}

struct Snapshot {
    QStringList columns;
    QVector<QVector<QVariant>> rows;
};

int columnOf(const Snapshot& s, const QString& name)
{
    for (int i = 0; i < s.columns.size(); ++i)
        if (s.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Numbers by value, everything else by its text.
bool keyLess(const QVariant& a, const QVariant& b)
{
    bool aNumber = false, bNumber = false;
    const double x = a.toDouble(&aNumber), y = b.toDouble(&bNumber);
    if (aNumber && bNumber)
        return x < y;
    if (aNumber != bNumber)
        return aNumber;
    return valueText(a) < valueText(b);
}

// Every row of the table, in the order of its key.
Snapshot readTable(Connection& db, const WatchedTable& table)
{
    const ResultSet rs = db.query(QStringLiteral("Select * From ") + table.name);
    Snapshot s{rs.columns, rs.rows};
    QVector<int> key;
    for (const QString& k : table.key)
        if (const int c = columnOf(s, k); c >= 0)
            key << c;
    std::stable_sort(s.rows.begin(), s.rows.end(), [&](const QVector<QVariant>& a, const QVector<QVariant>& b) {
        for (const int c : key) {
            if (keyLess(a[c], b[c]))
                return true;
            if (keyLess(b[c], a[c]))
                return false;
        }
        return false;
    });
    return s;
}

// The watched tables as they are now; nullopt for a track table that the
// Save would not write.
std::vector<std::optional<Snapshot>> readTables(Connection& db, bool withTrackTable)
{
    std::vector<std::optional<Snapshot>> out;
    for (const WatchedTable& table : watchedTables()) {
        if (table.name == kTrackTable && !withTrackTable)
            out.emplace_back();
        else
            out.emplace_back(readTable(db, table));
    }
    return out;
}

// ---- What changed --------------------------------------------------------

QString rowIdentity(const QVector<QVariant>& row)
{
    QStringList cells;
    for (const QVariant& v : row)
        cells << valueText(v);
    return cells.join(QChar(0x1f));
}

QString rowLabel(const Snapshot& s, const QVector<QVariant>& row, const QStringList& label)
{
    QStringList parts;
    for (const QString& name : label)
        if (const int c = columnOf(s, name); c >= 0)
            parts << valueText(row[c], false);
    if (label.size() == 1 && parts.size() == 1) {
        const int c = columnOf(s, label.first());
        bool number = false;
        row[c].toDouble(&number);
        if (number)
            return s.columns[c] + QLatin1Char(' ') + parts.first();
    }
    return parts.join(QLatin1Char(' '));
}

QString namedValues(const Snapshot& s, const QVector<QVariant>& row, const QStringList& columns)
{
    QStringList parts;
    for (const QString& name : columns)
        if (const int c = columnOf(s, name); c >= 0)
            parts << s.columns[c] + QLatin1Char(' ') + valueText(row[c]);
    return parts.join(QStringLiteral(", "));
}

// "Column old → new" for each column that differs.
QString changeText(const Snapshot& s, const QVector<QVariant>& before, const QVector<QVariant>& after)
{
    QStringList parts;
    for (int c = 0; c < s.columns.size(); ++c)
        if (valueText(before[c]) != valueText(after[c]))
            parts << s.columns[c] + QLatin1Char(' ') + valueText(before[c]) + QStringLiteral(" → ")
                         + valueText(after[c]);
    return parts.join(QStringLiteral(", "));
}

int differingColumns(const QVector<QVariant>& a, const QVector<QVariant>& b)
{
    int n = 0;
    for (int c = 0; c < a.size(); ++c)
        n += valueText(a[c]) != valueText(b[c]) ? 1 : 0;
    return n;
}

// "(SrNo 6–8)" when the added rows' single number key runs without a gap.
QString addedRange(const Snapshot& s, const WatchedTable& table, const QVector<int>& added)
{
    if (table.key.size() != 1 || added.isEmpty())
        return QString();
    const int c = columnOf(s, table.key.first());
    if (c < 0)
        return QString();
    QVector<qint64> keys;
    for (const int r : added) {
        bool ok = false;
        const qint64 k = s.rows[r][c].toLongLong(&ok);
        if (!ok)
            return QString();
        keys << k;
    }
    std::sort(keys.begin(), keys.end());
    for (int i = 1; i < keys.size(); ++i)
        if (keys[i] != keys[i - 1] + 1)
            return QString();
    const QString range = keys.size() == 1
                              ? QString::number(keys.first())
                              : QString::number(keys.first()) + QStringLiteral("–") + QString::number(keys.last());
    return QStringLiteral(" (%1 %2)").arg(s.columns[c], range);
}

// The lines of one table: a head line with the counts, then one line per
// added row, one per distinct change (with the rows it was made to) and one
// per removed row.
QStringList tableChanges(const WatchedTable& table, const Snapshot& before, const Snapshot& after)
{
    // Rows found unchanged on both sides drop out, each matched once.
    QMultiHash<QString, int> unmatchedBefore;
    for (int i = 0; i < before.rows.size(); ++i)
        unmatchedBefore.insert(rowIdentity(before.rows[i]), i);
    QVector<int> goneRows;
    QVector<int> newRows;
    QVector<bool> beforeMatched(before.rows.size(), false);
    for (int i = 0; i < after.rows.size(); ++i) {
        const QString id = rowIdentity(after.rows[i]);
        // The earliest row of that identity first, so rows keep their order.
        const QList<int> candidates = unmatchedBefore.values(id);
        if (candidates.isEmpty()) {
            newRows << i;
            continue;
        }
        const int earliest = *std::min_element(candidates.begin(), candidates.end());
        unmatchedBefore.remove(id, earliest);
        beforeMatched[earliest] = true;
    }
    for (int i = 0; i < before.rows.size(); ++i)
        if (!beforeMatched[i])
            goneRows << i;

    // A row that is gone and a new one with the same key are one row changed
    // in place; among several, the one that differs in the fewest columns.
    QVector<int> key;
    for (const QString& k : table.key)
        if (const int c = columnOf(before, k); c >= 0)
            key << c;
    QVector<QPair<int, int>> changed;
    QVector<int> removed;
    QVector<bool> taken(after.rows.size(), false);
    for (const int b : goneRows) {
        int best = -1;
        int bestDifference = 0;
        for (const int a : newRows) {
            if (taken[a])
                continue;
            bool sameKey = true;
            for (const int c : key)
                sameKey = sameKey && valueText(before.rows[b][c]) == valueText(after.rows[a][c]);
            if (!sameKey)
                continue;
            const int difference = differingColumns(before.rows[b], after.rows[a]);
            if (best < 0 || difference < bestDifference) {
                best = a;
                bestDifference = difference;
            }
        }
        if (best < 0) {
            removed << b;
        } else {
            taken[best] = true;
            changed << qMakePair(b, best);
        }
    }
    QVector<int> added;
    for (const int a : newRows)
        if (!taken[a])
            added << a;

    if (added.isEmpty() && changed.isEmpty() && removed.isEmpty())
        return {table.name + QStringLiteral(": no change")};

    QStringList counts;
    if (!added.isEmpty())
        counts << rowCount(added.size(), "added") + addedRange(after, table, added);
    if (!changed.isEmpty())
        counts << rowCount(changed.size(), "changed");
    if (!removed.isEmpty())
        counts << rowCount(removed.size(), "removed");
    QStringList lines{table.name + QStringLiteral(": ") + counts.join(QStringLiteral(", "))};

    const QString indent = QStringLiteral("    ");
    for (const int a : added) {
        const QString label = rowLabel(after, after.rows[a], table.label);
        const QString shows = namedValues(after, after.rows[a], table.addedShows);
        lines << indent + (label.isEmpty() ? shows : shows.isEmpty() ? label : label + QStringLiteral(": ") + shows);
    }
    // Changes alike are one line, in the order of the rows they were made to.
    QStringList changeOrder;
    QHash<QString, QStringList> changedRows;
    for (const auto& [b, a] : changed) {
        const QString change = changeText(after, before.rows[b], after.rows[a]);
        if (!changedRows.contains(change))
            changeOrder << change;
        changedRows[change] << rowLabel(after, after.rows[a], table.label);
    }
    for (const QString& change : changeOrder) {
        QStringList labels = changedRows.value(change);
        labels.removeAll(QString());
        if (labels.isEmpty())
            lines << indent + change
                         + (changedRows.value(change).size() > 1
                                ? QStringLiteral(" (%1)").arg(rowCount(changedRows.value(change).size(), "changed"))
                                : QString());
        else
            lines << indent + change + QStringLiteral(": ") + labels.join(QStringLiteral(", "));
    }
    for (const int b : removed) {
        const QString label = rowLabel(before, before.rows[b], table.label);
        lines << indent + QStringLiteral("removed: ")
                     + (label.isEmpty() ? namedValues(before, before.rows[b], before.columns) : label);
    }
    return lines;
}

// ---- The rehearsal -------------------------------------------------------

// A connection that passes every call on to one it does not own.
class BorrowedConnection : public Connection {
public:
    explicit BorrowedConnection(Connection& connection) : m_connection(connection) {}
    void execute(const QString& sql) override { m_connection.execute(sql); }
    ResultSet query(const QString& sql, const QVariantList& params = {}) override
    {
        return m_connection.query(sql, params);
    }
    int executeWithParams(const QString& sql, const QVariantList& params) override
    {
        return m_connection.executeWithParams(sql, params);
    }
    void beginTransaction() override { m_connection.beginTransaction(); }
    void commit() override { m_connection.commit(); }
    void rollback() override { m_connection.rollback(); }

private:
    Connection& m_connection;
};

// For its lifetime the session's statements pass through a recorder; the
// session's own connection is put back however the run ends.
class RecordedSession {
public:
    RecordedSession() : m_own(std::move(session().SharedConnection))
    {
        auto recorder = std::make_unique<RecordingConnection>(std::make_unique<BorrowedConnection>(*m_own));
        m_recorder = recorder.get();
        session().SharedConnection = std::move(recorder);
    }
    ~RecordedSession() { session().SharedConnection = std::move(m_own); }
    RecordedSession(const RecordedSession&) = delete;
    RecordedSession& operator=(const RecordedSession&) = delete;

    std::vector<SaveRehearsal::Statement> statements() const
    {
        std::vector<SaveRehearsal::Statement> out;
        for (const RecordingConnection::Entry& e : m_recorder->entries())
            if (e.kind == RecordingConnection::Entry::Execute || e.kind == RecordingConnection::Entry::Query)
                out.push_back({e.sql, e.params});
        return out;
    }

private:
    std::unique_ptr<Connection> m_own;
    RecordingConnection* m_recorder = nullptr;
};

QString reportOf(const std::exception& e)
{
    if (const auto* programError = dynamic_cast<const ProgramError*>(&e))
        return unhandledErrorText(*programError);
    return unhandledErrorText(ProgramError::internalError(QString::fromUtf8(e.what())));
}

QString statementText(const SaveRehearsal::Statement& s)
{
    if (s.params.isEmpty())
        return s.sql;
    QStringList values;
    for (const QVariant& p : s.params)
        values << valueText(p);
    return s.sql + QStringLiteral("   (? = ") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// ---- The history ---------------------------------------------------------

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

SaveRehearsal rehearseSave(const QString& groupName)
{
    SaveRehearsal out;
    try {
        Connection& db = currentConnection();
        db.beginTransaction();
        try {
            // Read inside the transaction: what the run itself changed, and
            // nothing another workstation wrote meanwhile.
            const bool trackRowWritten = trackTableObjectCount() == 1;
            const auto before = readTables(db, trackRowWritten);
            {
                RecordedSession recorded;
                try {
                    writeExcise(groupName);
                } catch (...) {
                    out.statements = recorded.statements();
                    throw;
                }
                out.statements = recorded.statements();
            }
            const auto after = readTables(db, trackRowWritten);
            const std::vector<WatchedTable>& tables = watchedTables();
            for (size_t i = 0; i < tables.size(); ++i) {
                if (before[i] && after[i])
                    out.summary << tableChanges(tables[i], *before[i], *after[i]);
                else
                    out.summary << tables[i].name
                                       + QStringLiteral(": no track table (no single object of that name), so no "
                                                        "track row is written");
            }
        } catch (...) {
            db.rollback();
            throw;
        }
        db.rollback();
    } catch (const std::exception& e) {
        out.summary.clear();
        out.error = reportOf(e);
    }
    return out;
}

QString saveDetailsText(const QString& groupName, bool ticked)
{
    if (!ticked)
        return QStringLiteral("The box \"Excise Applicable\" is not ticked: Save writes nothing; it only puts the "
                              "window back into view mode.");

    const SaveRehearsal r = rehearseSave(groupName);
    const QString where =
        QStringLiteral("for the group \"%1\" in the database %2").arg(groupName, session().DatabaseName);
    QStringList lines;
    if (r.error.isEmpty()) {
        lines << QStringLiteral("What Save would write now %1. Worked out by running the Save and rolling it back: "
                                "nothing of that run stays.")
                     .arg(where)
              << QString() << r.summary;
    } else {
        lines << QStringLiteral("Save would fail now %1. It would report this error and end the program, and "
                                "nothing of it would stay (it runs in one transaction, rolled back on an error):")
                     .arg(where)
              << QString() << r.error;
    }
    lines << QString()
          << (r.error.isEmpty()
                  ? QStringLiteral("Statements, in the order Save sends them inside its transaction (%1):")
                  : QStringLiteral("Statements, in the order Save sends them, up to the one that fails (%1):"))
                 .arg(r.statements.size());
    const int width = int(QString::number(r.statements.size()).size());
    for (size_t i = 0; i < r.statements.size(); ++i)
        lines << QStringLiteral("%1. %2").arg(i + 1, width).arg(statementText(r.statements[i]));
    return lines.join(QLatin1Char('\n'));
}

QString applicationHistoryText(const QString& groupName)
{
    try {
        const qint64 objects = trackTableObjectCount();
        if (objects == 0)
            return QStringLiteral("This database has no track table (%1): it holds no record of earlier "
                                  "applications.")
                .arg(kTrackTable);
        if (objects > 1)
            return QStringLiteral("This database has more than one object named %1: Save writes no record "
                                  "there, and none is read.")
                .arg(kTrackTable);

        const ResultSet rs = currentConnection().query(kHistoryQuery, {groupName});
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
        return QStringLiteral("The record of earlier applications could not be read:\n\n") + reportOf(e);
    }
}
