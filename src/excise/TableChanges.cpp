#include "excise/TableChanges.h"

#include "excise/ValueText.h"

#include <QHash>
#include <QMultiHash>
#include <QPair>

#include <algorithm>

namespace {

QString rowCount(int n, const char* what)
{
    return n == 1 ? QStringLiteral("1 row %1").arg(QLatin1String(what))
                  : QStringLiteral("%1 rows %2").arg(n).arg(QLatin1String(what));
}

QString rowIdentity(const QVector<QVariant>& row)
{
    QStringList cells;
    for (const QVariant& v : row)
        cells << valueText(v);
    return cells.join(QChar(0x1f));
}

// A number says nothing alone (is 1 a serial number, an identifier?), so
// each number of a label is shown with its column's name: "SrNo 1 Gold
// Sale", not "1 Gold Sale".
QString rowLabel(const TableSnapshot& s, const QVector<QVariant>& row, const QStringList& label)
{
    QStringList parts;
    for (const QString& name : label)
        if (const int c = s.column(name); c >= 0) {
            bool number = false;
            row[c].toDouble(&number);
            parts << (number ? s.columns[c] + QLatin1Char(' ') : QString()) + valueText(row[c], false);
        }
    return parts.join(QLatin1Char(' '));
}

QString namedValues(const TableSnapshot& s, const QVector<QVariant>& row, const QStringList& columns)
{
    QStringList parts;
    for (const QString& name : columns)
        if (const int c = s.column(name); c >= 0)
            parts << s.columns[c] + QLatin1Char(' ') + valueText(row[c]);
    return parts.join(QStringLiteral(", "));
}

// "Column old → new" for each column that differs.
QString changeText(const TableSnapshot& s, const QVector<QVariant>& before, const QVector<QVariant>& after)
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
QString addedRange(const TableSnapshot& s, const WatchedTable& table, const QVector<int>& added)
{
    if (table.key.size() != 1 || added.isEmpty())
        return QString();
    const int c = s.column(table.key.first());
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

} // namespace

int TableSnapshot::column(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList tableChanges(const WatchedTable& table, const TableSnapshot& before, const TableSnapshot& after)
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
        if (const int c = before.column(k); c >= 0)
            key << c;
    QVector<QPair<int, int>> changed;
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
        if (best >= 0) {
            taken[best] = true;
            changed << qMakePair(b, best);
        }
    }
    QVector<int> added;
    for (const int a : newRows)
        if (!taken[a])
            added << a;

    if (added.isEmpty() && changed.isEmpty())
        return {table.name + QStringLiteral(": no change")};

    QStringList counts;
    if (!added.isEmpty())
        counts << rowCount(added.size(), "added") + addedRange(after, table, added);
    if (!changed.isEmpty())
        counts << rowCount(changed.size(), "changed");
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
    return lines;
}
