#pragma once
// A Save for a name that is no group: it is refused before its first
// statement, so that it writes nothing (no flags for group 0, no track row),
// and the user is told why, and what to do.
#include "core/Connection.h"

#include <QString>
#include <QStringList>

// `No primary group is named "<name>" in the database <database>, so Save
// has changed nothing. Choose a group from the list and Save again.`
QString noGroupMessage(const QString& groupName, const QString& database);

// The primary groups (the names the group list offers) whose names are
// `groupName` once their leading and trailing blanks are taken off, as Save
// takes them off the chosen name: such a group can never be found by the
// name the list shows. Compared as SQL Server compares names (letter case
// aside). Read only when a name matched no group.
QStringList groupsDifferingOnlyByBlanks(Connection& db, const QString& groupName);

// What to tell the user about those groups; empty for none.
QString blanksHint(const QString& groupName, const QStringList& groups);
