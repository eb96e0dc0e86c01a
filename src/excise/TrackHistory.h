#pragma once
// What was applied to a group before, read from the track table: the
// details of the first Save confirmation. Only reads; nothing is written.
#include "core/Connection.h"

#include <QString>

// The track table's rows for the group that the name resolves to, found as
// Save finds it (LookupGroupID: the first row of that name), newest first:
// bill date, the server's time of day, branch, user (the login name where
// usermaster has it). Says so when the table has no row for the group, when
// the name resolves to no group (rows of GroupID 0 belong to no group, and
// do not say for which name they were written), and when the database has
// no track table. A read that fails is reported as this text's own failure.
QString applicationHistoryText(Connection& db, const QString& groupName);
