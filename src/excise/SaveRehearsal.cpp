#include "excise/SaveRehearsal.h"

#include "core/ErrorReport.h"
#include "core/FailureWords.h"
#include "core/ProgramError.h"
#include "core/RecordingConnection.h"
#include "excise/ApplyExcise.h"
#include "excise/TableChanges.h"
#include "excise/TrackTable.h"
#include "excise/ValueText.h"
#include "hostaccess/SessionState.h"

#include <algorithm>
#include <optional>

namespace {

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

// A key value as rows are ordered by it: numbers by value, before
// everything else, which goes by its text.
struct SortKey {
    bool number = false;
    double value = 0;
    QString text;

    explicit SortKey(const QVariant& v)
    {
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
std::vector<std::optional<TableSnapshot>> readTables(Connection& db, bool withTrackTable)
{
    std::vector<std::optional<TableSnapshot>> out;
    for (const WatchedTable& table : watchedTables()) {
        if (table.name == kTrackTable && !withTrackTable)
            out.emplace_back();
        else
            out.emplace_back(readTable(db, table));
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

QString statementText(const SaveRehearsal::Statement& s)
{
    if (s.params.isEmpty())
        return s.sql;
    QStringList values;
    for (const QVariant& p : s.params)
        values << valueText(p);
    return s.sql + QStringLiteral("   (? = ") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

SaveRehearsal rehearseSave(Connection& db, const QString& groupName)
{
    SaveRehearsal out;
    try {
        db.beginTransaction(SaveLock::Take);
        try {
            // Read inside the transaction: what the run itself changed, and
            // nothing another workstation wrote meanwhile.
            const bool trackRowWritten = trackTableObjectCount(db) == 1;
            const auto before = readTables(db, trackRowWritten);
            {
                RecordingConnection recorder(db);
                try {
                    writeExcise(recorder, groupName);
                } catch (...) {
                    out.statements = statementsOf(recorder);
                    throw;
                }
                out.statements = statementsOf(recorder);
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
        out.error = unhandledErrorText(e);
        const auto* programError = dynamic_cast<const ProgramError*>(&e);
        out.errorPasses = programError && isPassingCause(programError->cause());
    }
    return out;
}

QString saveDetailsText(Connection& db, const QString& groupName, bool ticked)
{
    if (!ticked)
        return QStringLiteral("The box \"Excise Applicable\" is not ticked: Save writes nothing; it only puts the "
                              "window back into view mode.");

    const SaveRehearsal r = rehearseSave(db, groupName);
    const QString where =
        QStringLiteral("for the group \"%1\" in the database %2").arg(groupName, session().DatabaseName);
    QStringList lines;
    if (r.error.isEmpty()) {
        lines << QStringLiteral("What Save would write now %1. Worked out by running the Save and rolling it back: "
                                "nothing of that run stays.")
                     .arg(where)
              << QString() << r.summary;
    } else {
        lines << (r.errorPasses
                      ? QStringLiteral("Save would fail now %1. It would report this error and keep the window as it "
                                       "is, to try Save again, and nothing of it would stay (it runs in one "
                                       "transaction, rolled back on an error):")
                      : QStringLiteral("Save would fail now %1. It would report this error and end the program, and "
                                       "nothing of it would stay (it runs in one transaction, rolled back on an "
                                       "error):"))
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
