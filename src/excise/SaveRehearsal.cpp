#include "excise/SaveRehearsal.h"

#include "core/Clock.h"
#include "core/ErrorReport.h"
#include "core/FailureWords.h"
#include "core/ProgramError.h"
#include "core/RecordingConnection.h"
#include "excise/ApplyExcise.h"
#include "excise/GroupRefusal.h"
#include "excise/SaveFailureWords.h"
#include "excise/SaveOutcome.h"
#include "excise/TableChanges.h"
#include "excise/TrackTable.h"
#include "excise/ValueText.h"
#include "hostaccess/modBase.h"
#include "hostaccess/SessionState.h"

#include <algorithm>
#include <optional>

namespace {

// The track table's two date-time columns, named with what they hold: the
// day is the host's bill date, not the day of the Save.
const QString kBillDateColumn = QStringLiteral("Date (bill date)");
const QString kTimeOfDayColumn = QStringLiteral("Time (server's time of day)");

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
         {QStringLiteral("PrimaryGroupID"), QStringLiteral("BranchID"), QStringLiteral("UserID"), kBillDateColumn,
          kTimeOfDayColumn}},
    };
    return tables;
}

// The track table as a Save compares it with what Details showed: without
// the server's time of day, which moves on between the two by itself.
const WatchedTable& comparedTrackTable()
{
    static const WatchedTable table{
        kTrackTable,
        {},
        {},
        {QStringLiteral("PrimaryGroupID"), QStringLiteral("BranchID"), QStringLiteral("UserID"), kBillDateColumn}};
    return table;
}

// A key value as rows are ordered by it: numbers by value, before
// everything else, which goes by its text.
struct SortKey {
    bool number = false;
    double value = 0;
    QString text;

    explicit SortKey(const QVariant& v)
    {
        // Whole numbers, a key's usual kind, straight to their double (as
        // toDouble gives it), without the general conversion.
        if (qint64 whole = 0; !v.isNull() && isWhole(v, &whole)) {
            number = true;
            value = double(whole);
            return;
        }
        value = v.toDouble(&number);
        if (!number)
            text = valueText(v);
    }
    bool operator<(const SortKey& o) const
    {
        if (number != o.number)
            return number;
        return number ? value < o.value : text < o.text;
    }
};

// Every row of the table, in the order of its key (each row's key worked
// out once, not at each comparison).
TableSnapshot readTable(Connection& db, const WatchedTable& table)
{
    ResultSet rs = db.query(QStringLiteral("Select * From ") + table.name);
    TableSnapshot s{std::move(rs.columns), std::move(rs.rows)};
    QVector<int> key;
    for (const QString& k : table.key)
        if (const int c = s.column(k); c >= 0)
            key << c;
    if (key.isEmpty())
        return s;
    // Tables come back in the order of their key as a rule: nothing to sort.
    const auto inOrder = [&](const QVector<QVariant>& a, const QVector<QVariant>& b) {
        for (const int c : key) {
            const SortKey x(a[c]), y(b[c]);
            if (x < y)
                return true;
            if (y < x)
                return false;
        }
        return true; // the same key
    };
    bool ordered = true;
    for (qsizetype r = 1; ordered && r < s.rows.size(); ++r)
        ordered = inOrder(s.rows[r - 1], s.rows[r]);
    if (ordered)
        return s;
    std::vector<std::vector<SortKey>> keys(size_t(s.rows.size()));
    for (qsizetype r = 0; r < s.rows.size(); ++r)
        for (const int c : key)
            keys[size_t(r)].emplace_back(s.rows[r][c]);
    std::vector<int> order(size_t(s.rows.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    QVector<QVector<QVariant>> sorted;
    sorted.reserve(s.rows.size());
    for (const int r : order)
        sorted << std::move(s.rows[r]);
    s.rows = std::move(sorted);
    return s;
}

// The watched tables as they are now; nullopt for a track table that the
// Save would not write.
// `reading` names the table while it is read.
std::vector<std::optional<TableSnapshot>> readTables(Connection& db, bool withTrackTable, QString& reading)
{
    std::vector<std::optional<TableSnapshot>> out;
    for (const WatchedTable& table : watchedTables()) {
        reading = QStringLiteral("the table ") + table.name;
        if (table.name == kTrackTable && !withTrackTable)
            out.emplace_back();
        else
            out.emplace_back(readTable(db, table));
        reading.clear();
        if (out.back() && table.name == kTrackTable)
            for (QString& column : out.back()->columns) {
                if (column.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
                    column = kBillDateColumn;
                else if (column.compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0)
                    column = kTimeOfDayColumn;
            }
    }
    return out;
}

// The statements a recorder saw, in order.
std::vector<SaveRehearsal::Statement> statementsOf(const RecordingConnection& recorder)
{
    std::vector<SaveRehearsal::Statement> out;
    for (const RecordingConnection::Entry& e : recorder.entries())
        if (e.kind == RecordingConnection::Entry::Execute || e.kind == RecordingConnection::Entry::Query)
            out.push_back({e.sql, e.params});
    return out;
}

void append(std::vector<SaveRehearsal::Statement>& to, const RecordingConnection& recorder)
{
    for (SaveRehearsal::Statement& s : statementsOf(recorder))
        to.push_back(std::move(s));
}

// A failure of the Save: its report and, in words, why; `atStatement`: the
// last statement recorded is the one that failed (not so at the BEGIN).
void failed(SaveRehearsal& out, Connection& db, const std::exception& e, bool atStatement = true)
{
    out.outcome = SaveRehearsal::Outcome::Fails;
    out.summary.clear();
    out.comparable.clear();
    out.error = unhandledErrorText(e);
    out.why = saveFailureWords(db, atStatement ? out.statements : std::vector<SaveRehearsal::Statement>{}, e);
    const auto* programError = dynamic_cast<const ProgramError*>(&e);
    out.errorPasses = programError && isPassingCause(programError->cause());
}

} // namespace

SaveMark watchSave(Connection& db, const QString& groupName, SaveRehearsal& into, QString& failedRead)
{
    failedRead = QStringLiteral("the track table's test (sysobjects)");
    // The track table is read only when the Save's own test finds it
    // (exactly one object of that name), as only then does it write there.
    const bool trackRowWritten = trackTableObjectCount(db) == 1;
    failedRead.clear();
    const auto before = readTables(db, trackRowWritten, failedRead);
    SaveMark mark;
    {
        RecordingConnection recorder(db);
        try {
            mark = writeExcise(recorder, groupName);
        } catch (...) {
            append(into.statements, recorder);
            throw;
        }
        append(into.statements, recorder);
    }
    const auto after = readTables(db, trackRowWritten, failedRead);
    const std::vector<WatchedTable>& tables = watchedTables();
    into.summary.clear();
    into.comparable.clear();
    for (size_t i = 0; i < tables.size(); ++i) {
        if (before[i] && after[i]) {
            const QStringList lines = tableChanges(tables[i], *before[i], *after[i]);
            into.summary << lines;
            into.comparable << (tables[i].name == kTrackTable
                                    ? tableChanges(comparedTrackTable(), *before[i], *after[i])
                                    : lines);
        } else {
            const QString line = tables[i].name
                                 + QStringLiteral(": no track table (no single object of that name), so no track "
                                                  "row is written");
            into.summary << line;
            into.comparable << line;
        }
    }
    return mark;
}

SaveRehearsal rehearseSave(Connection& db, const QString& groupName)
{
    SaveRehearsal out;
    out.groupName = groupName;
    out.at = Clock::now();
    out.userLogin = hostUserLogin(db);

    // The group, as the Save looks it up first; a name that is no group is
    // refused there, after the names that differ from it only by blanks are
    // read, as the Save reads them.
    {
        RecordingConnection recorder(db);
        try {
            out.groupId = LookupGroupID(recorder, groupName);
        } catch (const std::exception& e) {
            append(out.statements, recorder);
            failed(out, db, e);
            return out;
        }
        if (out.groupId == 0) {
            out.outcome = SaveRehearsal::Outcome::NoGroup;
            try {
                out.blankNames = groupsDifferingOnlyByBlanks(recorder, groupName);
            } catch (const std::exception&) {
                // Only a hint: without it the warning still stands.
            }
        }
        append(out.statements, recorder);
        if (out.groupId == 0)
            return out;
    }

    try {
        db.beginTransaction(SaveLock::Take);
    } catch (const std::exception& e) {
        failed(out, db, e, false);
        return out;
    }
    QString failedRead;
    try {
        watchSave(db, groupName, out, failedRead);
    } catch (const NoSuchGroup&) {
        // The group went between the lookup and the Save's own.
        out.outcome = SaveRehearsal::Outcome::NoGroup;
        out.summary.clear();
        out.comparable.clear();
        db.rollback();
        return out;
    } catch (const std::exception& e) {
        // The values the failure was about are read back before the roll-back.
        if (failedRead.isEmpty()) {
            failed(out, db, e);
        } else {
            out.outcome = SaveRehearsal::Outcome::Unread;
            out.summary.clear();
            out.comparable.clear();
            out.error = unhandledErrorText(e);
            out.why = failedRead;
        }
        db.rollback();
        return out;
    } catch (...) {
        db.rollback();
        throw;
    }
    db.rollback();
    return out;
}

bool SaveRehearsal::showsTheSameAs(const SaveRehearsal& now) const
{
    return outcome == Outcome::Writes && now.outcome == Outcome::Writes && groupId == now.groupId
           && comparable == now.comparable;
}

QString hostUserLogin(Connection& db)
{
    try {
        const FieldValue v = GetFieldValue(db, QStringLiteral("Select max(loginName) From usermaster Where UserId = ")
                                                   + QString::number(session().UserId));
        return v.isText() ? v.toText() : QString();
    } catch (const std::exception&) {
        return QString();
    }
}
