#pragma once
// The module modBase: the small set of helpers through which the rest of
// the program talks to the host database, all over the one shared
// connection of the session. Its start-up procedure Main sits above the
// windows, in app/Main.h.
#include "platform/AnsiCodePage.h"
#include "startup/FieldValue.h"
#include "startup/SessionState.h"

#include <QString>
#include <QVariantList>

class QComboBox;

// Makes a fresh connection with the credential component's server name and
// password and puts it in place of the previous one. On any failure it shows
// "Server Connection Request Failed!!!" and ends the program. The session's
// copy of the password is overwritten once the connection is open.
void OpenConnection();

// First column of the first row of `query`; the integer 0 for no row or NULL.
FieldValue GetFieldValue(const QString& query, const QVariantList& params = {});

// Fills `box` from `query` and makes item 0 current, which runs the box's
// selection handler (connected to currentIndexChanged) exactly once. Returns
// true when the query's rows were loaded.
bool FillCombo(QComboBox* box, const QString& query, qint16 displayColumn, bool useItemData,
               qint32 itemDataColumn, bool addNaWhenEmpty);

// The server's time of day as a date-time on 1 January 1900 (the empty
// text when the query gives no row).
FieldValue serverTimeValue();
// The same, converted to text.
QString GetServerTime();

// Runs a statement that returns no rows on the shared connection.
void executeStatement(const QString& statement);

// The caption of the login dialog: server, database and program version.
QString loginCaption();

// The host's stored password text unscrambled (and, since the mapping is its
// own inverse, a clear text scrambled), in the codes of the system's ANSI
// code page (AnsiCodePage::system() unless one is given). The constant is
// the setting login/password_key unless one is given.
QString DecodePassword(const QString& stored);
QString DecodePassword(const QString& stored, int key);
QString DecodePassword(const QString& stored, int key, const AnsiCodePage& codePage);
