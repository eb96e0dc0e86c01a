#include "excise/TableChanges.h"

#include "excise/ValueText.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// Two values are the same when they read the same (valueText). Most cells
// are numbers, texts and NULL: those are compared and hashed as they stand,
// without making their text; anything else goes by its text. The hash of a
// value is a function of its text alone (a whole number's digits hash as
// the number, a quoted text as the text between the quotes), so that values
// that read the same hash the same, however they are held.

enum class Form : quint64 { Null = 1, Number = 2, Text = 3, Other = 4 };

quint64 mixed(Form form, quint64 value)
{
    quint64 h = (value ^ (quint64(form) * 0x9e3779b97f4a7c15ULL)) * 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// The hash of a value's text, from the text itself.
quint64 textHash(const QString& text)
{
    if (text == QLatin1String("NULL"))
        return mixed(Form::Null, 0);
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        return mixed(Form::Text,
                     qHash(text.mid(1, text.size() - 2).replace(QLatin1String("''"), QLatin1String("'")), 0));
    bool whole = false;
    const qint64 n = text.toLongLong(&whole);
    if (whole && QString::number(n) == text)
        return mixed(Form::Number, quint64(n));
    return mixed(Form::Other, qHash(text, 0));
}

quint64 cellHash(const QVariant& v)
{
    qint64 n = 0;
    if (v.isNull())
        return mixed(Form::Null, 0);
    if (isWhole(v, &n))
        return mixed(Form::Number, quint64(n));
    if (v.metaType().id() == QMetaType::QString)
        return mixed(Form::Text, qHash(*static_cast<const QString*>(v.constData()), 0));
    return textHash(valueText(v));
}

bool sameCell(const QVariant& a, const QVariant& b)
{
    // Texts and whole numbers, nearly every cell, are compared as they
    // stand; a NULL holds the empty text or 0 (a value made without one),
    // so only equal empty texts and equal zeros are asked whether they are
    // NULL. This runs for every cell of a long table.
    const int aType = a.metaType().id(), bType = b.metaType().id();
    if (aType == QMetaType::QString && bType == QMetaType::QString) {
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        if (x != y)
            return false;
        return !x.isEmpty() || a.isNull() == b.isNull();
    }
    qint64 x = 0, y = 0;
    if (isWhole(a, aType, &x) && isWhole(b, bType, &y)) {
        if (x != y)
            return false;
        return x != 0 || a.isNull() == b.isNull();
    }
    const bool aNull = a.isNull(), bNull = b.isNull();
    if (aNull || bNull)
        return aNull == bNull; // no value but NULL reads "NULL"
    return valueText(a) == valueText(b);
}

using Row = QVector<QVariant>;

quint64 rowHash(const Row& row, const QVector<int>& columns)
{
    quint64 h = 0;
    for (const int c : columns)
        h = (h ^ cellHash(row[c])) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
    return h;
}

bool sameCells(const Row& a, const Row& b, const QVector<int>& columns)
{
    for (const int c : columns)
        if (!sameCell(a[c], b[c]))
            return false;
    return true;
}

QVector<int> allColumns(const TableSnapshot& s)
{
    QVector<int> out(s.columns.size());
    for (int c = 0; c < out.size(); ++c)
        out[c] = c;
    return out;
}

// The columns of `s` of those names, in that order, leaving out names it
// does not have.
QVector<int> columnsNamed(const TableSnapshot& s, const QStringList& names)
{
    QVector<int> out;
    for (const QString& name : names)
        if (const int c = s.column(name); c >= 0)
            out << c;
    return out;
}

// Rows grouped by the hash of some of their cells, each group in the order
// of the table; rows of one group that differ in those cells (a collision)
// are told apart by sameCells.
class RowIndex {
public:
    void insert(quint64 hash, int row) { m_rows[hash].push_back(row); }
    const std::vector<int>* find(quint64 hash) const
    {
        const auto it = m_rows.find(hash);
        return it == m_rows.end() ? nullptr : &it->second;
    }
    void reserve(qsizetype n) { m_rows.reserve(size_t(n)); }

private:
    std::unordered_map<quint64, std::vector<int>> m_rows;
};

// How the rows of a table before and after a Save pair up: the rows changed
// in place (before, after), in the order of the rows before, and the rows
// added, in the order of the rows after.
struct Pairing {
    QVector<QPair<int, int>> changed;
    QVector<int> added;
    // For each row of `changed`, where known, the first column in which it
    // differs (the columns before it are the same): the change's text is
    // looked for from there. Empty when not known.
    QVector<int> firstDifference;
};

QString rowCount(int n, const char* what)
{
    return n == 1 ? QStringLiteral("1 row %1").arg(QLatin1String(what))
                  : QStringLiteral("%1 rows %2").arg(n).arg(QLatin1String(what));
}

// Whether a value reads as a number (QVariant::toDouble succeeds). A text
// that cannot start a number (a name, nearly always) is told at its first
// character, without the general conversion, which costs a great deal on a
// long table's labels.
bool readsAsNumber(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QString) {
        const QString& text = *static_cast<const QString*>(v.constData());
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i == text.size())
            return false; // empty or blank: no number
        const char16_t first = text[i].unicode();
        const bool mayStartNumber = first >= 0x80 || (first >= u'0' && first <= u'9') || first == u'+' || first == u'-'
                                    || first == u'.' || first == u'i' || first == u'I' || first == u'n'
                                    || first == u'N';
        if (!mayStartNumber)
            return false;
    }
    bool number = false;
    v.toDouble(&number);
    return number;
}

// The names of a row (WatchedTable::label), worked out for the rows that are
// listed only. A number says nothing alone (is 1 a serial number, an
// identifier?), so each number of a label is shown with its column's name:
// "SrNo 1 Gold Sale", not "1 Gold Sale".
class RowLabel {
public:
    RowLabel(const TableSnapshot& s, const QStringList& label) : m_s(s), m_columns(columnsNamed(s, label)) {}

    QString operator()(int r) const
    {
        const QVector<QVariant>& row = m_s.rows[r];
        QString out;
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            const int c = m_columns[i];
            if (i > 0)
                out += QLatin1Char(' ');
            if (readsAsNumber(row[c]))
                out.append(m_s.columns[c]).append(QLatin1Char(' '));
            out += valueText(row[c], false);
        }
        return out;
    }

private:
    const TableSnapshot& m_s;
    QVector<int> m_columns;
};

QString namedValues(const TableSnapshot& s, const Row& row, const QVector<int>& columns)
{
    QStringList parts;
    for (const int c : columns)
        parts << s.columns[c] + QLatin1Char(' ') + valueText(row[c]);
    return parts.join(QStringLiteral(", "));
}

// "Column old → new" for each column that differs, from the column `from`
// on (those before it are the same).
QString changeText(const TableSnapshot& s, const Row& before, const Row& after, int from = 0)
{
    QString out;
    out.reserve(96);
    for (int c = from; c < s.columns.size(); ++c)
        if (!sameCell(before[c], after[c])) {
            if (!out.isEmpty())
                out += QStringLiteral(", ");
            out.append(s.columns[c])
                .append(QLatin1Char(' '))
                .append(valueText(before[c]))
                .append(QStringLiteral(" → "))
                .append(valueText(after[c]));
        }
    return out;
}

// The distinct changes of the rows changed in place, numbered in the order
// they first appear, each with its text. A row changed as one of the last
// few before it (in the same columns, from the same values to the same
// values: a long table's rows are changed alike as a rule, a few kinds of
// row in turn) takes that change's number without its text being made and
// looked up again.
class ChangeTexts {
public:
    explicit ChangeTexts(const TableSnapshot& s) : m_s(s) {}

    // The number of the change from `before` to `after`, whose columns
    // before `from` are the same.
    int operator()(const Row& before, const Row& after, int from)
    {
        m_differing.clear();
        for (int c = from; c < m_s.columns.size(); ++c)
            if (!sameCell(before[c], after[c]))
                m_differing.push_back(c);
        for (const Recent& r : m_recent)
            if (r.columns == m_differing && sameValues(*r.before, before) && sameValues(*r.after, after))
                return r.change;
        const QString text = changeText(m_s, before, after, from);
        int change = 0;
        if (const auto known = m_numbers.constFind(text); known != m_numbers.cend()) {
            change = *known;
        } else {
            change = int(m_texts.size());
            m_numbers.insert(text, change);
            m_texts << text;
        }
        Recent r{&before, &after, m_differing, change};
        if (m_recent.size() < kRecent)
            m_recent.push_back(std::move(r));
        else
            m_recent[m_nextOut++ % kRecent] = std::move(r);
        return change;
    }

    // The texts of the changes, by their numbers.
    const QStringList& texts() const { return m_texts; }

private:
    static constexpr size_t kRecent = 8;
    struct Recent {
        const Row* before;
        const Row* after;
        std::vector<int> columns; // those that differ
        int change;
    };
    // Whether two rows hold the same values in the columns that differ.
    bool sameValues(const Row& a, const Row& b) const
    {
        for (const int c : m_differing)
            if (!sameCell(a[c], b[c]))
                return false;
        return true;
    }

    const TableSnapshot& m_s;
    std::vector<int> m_differing;
    std::vector<Recent> m_recent;
    size_t m_nextOut = 0;
    QHash<QString, int> m_numbers;
    QStringList m_texts;
};

int differingColumns(const Row& a, const Row& b)
{
    int n = 0;
    for (int c = 0; c < a.size(); ++c)
        n += sameCell(a[c], b[c]) ? 0 : 1;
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

// Rows of one identity (or one key) in the order of the table, taken from
// the front.
struct RowQueue {
    QVector<int> rows;
    int next = 0;
};

} // namespace

int TableSnapshot::column(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

// The rows changed in place and the rows added, in any table.
Pairing pairedByCells(const WatchedTable& table, const TableSnapshot& before, const TableSnapshot& after)
{
    // Rows found unchanged on both sides drop out, each matched once: an
    // after row takes the earliest before row of the same cells not yet
    // taken, so rows keep their order.
    const QVector<int> every = allColumns(before);
    RowIndex beforeRows;
    beforeRows.reserve(before.rows.size());
    for (int i = 0; i < before.rows.size(); ++i)
        beforeRows.insert(rowHash(before.rows[i], every), i);
    QVector<int> newRows;
    QVector<bool> beforeMatched(before.rows.size(), false);
    for (int i = 0; i < after.rows.size(); ++i) {
        int match = -1;
        if (const std::vector<int>* same = beforeRows.find(rowHash(after.rows[i], every)))
            for (const int b : *same)
                if (!beforeMatched[b] && sameCells(before.rows[b], after.rows[i], every)) {
                    match = b;
                    break;
                }
        if (match < 0)
            newRows << i;
        else
            beforeMatched[match] = true;
    }

    // A row that is gone and a new one with the same key are one row changed
    // in place; among several, the one that differs in the fewest columns
    // (the first of them in the table's order).
    const QVector<int> key = columnsNamed(before, table.key);
    RowIndex newByKey;
    newByKey.reserve(newRows.size());
    for (const int a : newRows)
        newByKey.insert(rowHash(after.rows[a], key), a);
    Pairing out;
    QVector<bool> taken(after.rows.size(), false);
    for (int b = 0; b < before.rows.size(); ++b) {
        if (beforeMatched[b])
            continue;
        const std::vector<int>* candidates = newByKey.find(rowHash(before.rows[b], key));
        if (!candidates)
            continue;
        int best = -1;
        int bestDifference = 0;
        for (const int a : *candidates) {
            if (taken[a] || !sameCells(before.rows[b], after.rows[a], key))
                continue;
            const int difference = differingColumns(before.rows[b], after.rows[a]);
            if (best < 0 || difference < bestDifference) {
                best = a;
                bestDifference = difference;
            }
        }
        if (best >= 0) {
            taken[best] = true;
            out.changed << qMakePair(b, best);
        }
    }
    for (const int a : newRows)
        if (!taken[a])
            out.added << a;
    return out;
}

// The rows changed in place and the rows added, when every row's key is
// whole numbers, rising without a repeat on both sides (each host table's
// primary key, read in its order): rows pair by a walk along both, as
// pairedByCells would pair them, with nothing to hash. Nothing when the
// keys are not so.
std::optional<Pairing> pairedByWholeKeys(const WatchedTable& table, const TableSnapshot& before,
                                         const TableSnapshot& after)
{
    const QVector<int> key = columnsNamed(before, table.key);
    if (key.isEmpty() || key.size() != table.key.size())
        return std::nullopt;
    const auto keysOf = [&](const TableSnapshot& s, std::vector<qint64>& out) {
        out.reserve(size_t(s.rows.size()) * size_t(key.size()));
        for (const Row& row : s.rows)
            for (const int c : key) {
                qint64 n = 0;
                if (!isWhole(row[c], &n))
                    return false;
                out.push_back(n);
            }
        return true;
    };
    std::vector<qint64> b, a;
    if (!keysOf(before, b) || !keysOf(after, a))
        return std::nullopt;
    const size_t width = size_t(key.size());
    const auto compare = [&](const std::vector<qint64>& x, size_t i, const std::vector<qint64>& y, size_t j) {
        for (size_t k = 0; k < width; ++k)
            if (x[i * width + k] != y[j * width + k])
                return x[i * width + k] < y[j * width + k] ? -1 : 1;
        return 0;
    };
    for (const std::vector<qint64>* keys : {&b, &a})
        for (size_t i = 1; i < keys->size() / width; ++i)
            if (compare(*keys, i - 1, *keys, i) >= 0)
                return std::nullopt;

    const QVector<int> every = allColumns(before);
    Pairing out;
    size_t i = 0, j = 0;
    const size_t beforeRows = size_t(before.rows.size()), afterRows = size_t(after.rows.size());
    while (i < beforeRows || j < afterRows) {
        const int order = i == beforeRows ? 1 : j == afterRows ? -1 : compare(b, i, a, j);
        if (order < 0) {
            ++i; // gone: a Save removes none, and none is listed
        } else if (order > 0) {
            out.added << int(j++);
        } else {
            const Row& was = before.rows[int(i)];
            const Row& now = after.rows[int(j)];
            for (const int c : every)
                if (!sameCell(was[c], now[c])) {
                    out.changed << qMakePair(int(i), int(j));
                    out.firstDifference << c;
                    break;
                }
            ++i;
            ++j;
        }
    }
    return out;
}

} // namespace

QStringList tableChanges(const WatchedTable& table, const TableSnapshot& before, const TableSnapshot& after)
{
    std::optional<Pairing> pairing = pairedByWholeKeys(table, before, after);
    if (!pairing)
        pairing = pairedByCells(table, before, after);
    const QVector<QPair<int, int>>& changed = pairing->changed;
    const QVector<int>& added = pairing->added;

    if (added.isEmpty() && changed.isEmpty())
        return {table.name + QStringLiteral(": no change")};

    QStringList counts;
    if (!added.isEmpty())
        counts << rowCount(added.size(), "added") + addedRange(after, table, added);
    if (!changed.isEmpty())
        counts << rowCount(changed.size(), "changed");
    QStringList lines{table.name + QStringLiteral(": ") + counts.join(QStringLiteral(", "))};

    const QString indent = QStringLiteral("    ");
    const RowLabel label(after, table.label);
    const QVector<int> addedShows = columnsNamed(after, table.addedShows);
    for (const int a : added) {
        const QString name = label(a);
        const QString shows = namedValues(after, after.rows[a], addedShows);
        lines << indent + (name.isEmpty() ? shows : shows.isEmpty() ? name : name + QStringLiteral(": ") + shows);
    }
    // Changes alike are one line, in the order of the rows they were made to.
    ChangeTexts changes(after);
    std::vector<QStringList> rowsOfChange;
    for (qsizetype i = 0; i < changed.size(); ++i) {
        const auto& [b, a] = changed[i];
        const int change = changes(before.rows[b], after.rows[a],
                                   i < pairing->firstDifference.size() ? pairing->firstDifference[i] : 0);
        if (size_t(change) >= rowsOfChange.size())
            rowsOfChange.resize(size_t(change) + 1);
        rowsOfChange[size_t(change)] << label(a);
    }
    for (qsizetype n = 0; n < changes.texts().size(); ++n) {
        const QString& change = changes.texts()[n];
        const QStringList& all = rowsOfChange[size_t(n)];
        QStringList labels = all;
        labels.removeAll(QString());
        if (labels.isEmpty())
            lines << indent + change
                         + (all.size() > 1 ? QStringLiteral(" (%1)").arg(rowCount(all.size(), "changed")) : QString());
        else
            lines << indent + change + QStringLiteral(": ") + labels.join(QStringLiteral(", "));
    }
    return lines;
}
