#pragma once
// The module modBase: the small set of helpers through which the rest of
// the program talks to the host database, each over the connection it is
// given or over the one shared connection of the session. Its start-up
// procedure Main sits above the windows, in app/Main.h; its two functions
// that need a window stand in the window layer, each beside its window-free
// part: FillCombo (ui/FillCombo.h) fills a combo box with what comboItems
// below reads, OpenConnection (ui/OpenConnection.h) reports what
// connectSession (startup/SessionConnection.h) could not do.
#include "core/Connection.h"
#include "hostaccess/FieldValue.h"
#include "hostaccess/SessionState.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// First column of the first row of `query`; the integer 0 for no row or NULL.
FieldValue GetFieldValue(Connection& db, const QString& query, const QVariantList& params = {});
// The same on the session's shared connection.
FieldValue GetFieldValue(const QString& query, const QVariantList& params = {});

// Runs a statement that returns no rows.
void executeStatement(Connection& db, const QString& statement);

// The server's time of day as a date-time on 1 January 1900 (the empty
// text when the query gives no row).
FieldValue serverTimeValue(Connection& db);
// The same on the session's shared connection, converted to text.
QString GetServerTime();

// What FillCombo puts into a combo box, read by comboItems.
struct ComboItems {
    // The text of each item, in the order of the rows.
    QStringList texts;
    // The item data beside each text, when the box takes item data (empty
    // otherwise).
    QList<qint32> data;
    // Whether the query's rows were loaded: false when it gave none (the
    // list is then empty, or "NA" alone).
    bool loaded = false;
};

// Reads `query` to its end (Connection::forEachInColumn, or forEachRow with
// item data), each row's column `displayColumn` as text and,
// with `useItemData`, its column `itemDataColumn` as a 32-bit integer. A
// query without rows gives "NA" (item data 0) when `addNaWhenEmpty`, no
// item otherwise. A column that is not there, or a value that does not
// convert, is an error (ProgramError) before anything is returned.
ComboItems comboItems(Connection& db, const QString& query, qint16 displayColumn, bool useItemData,
                      qint32 itemDataColumn, bool addNaWhenEmpty);

// The program's version as it is shown: major, minor and revision ("1.0.1").
QString programVersion();

// The caption of the login dialog: server, database and program version.
QString loginCaption();
