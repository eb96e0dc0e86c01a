#pragma once
// What a Save changed in one table, worked out from the table's rows
// before and after it: the summary that the details of the second
// confirmation show (SaveRehearsal reads the tables; this compares them).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// A table's columns and rows as read at one moment.
struct TableSnapshot {
    QStringList columns;
    QVector<QVector<QVariant>> rows;

    // The column of that name, letter case aside; -1 when there is none.
    int column(const QString& name) const;
};

// A table that Save writes, and how its rows are told apart and named.
struct WatchedTable {
    QString name;
    // Columns that pair a row before the run with the same row after it (a
    // row changed in place); rows are also listed in their order.
    QStringList key;
    // Columns that name a row, their values joined by a blank; a number is
    // shown with its column's name.
    QStringList label;
    // Columns listed for an added row, with their names.
    QStringList addedShows;
};

// The lines of one table: "<table>: no change", or a head line with the
// counts of rows added and changed, then one line per added row and one
// per distinct change, with the rows it was made to. A Save adds rows and
// changes them, and removes none: a row of `before` that no row of `after`
// pairs with is not listed.
QStringList tableChanges(const WatchedTable& table, const TableSnapshot& before, const TableSnapshot& after);
