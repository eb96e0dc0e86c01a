#pragma once
// What was applied to a group before, read from the track table: the
// details of the first Save confirmation. One read; nothing is written.
#include "core/Connection.h"

#include <QString>

// The group's rows of the track table (date, time, branch, the user's login
// name where usermaster has it), newest first, or "Excise has not been
// applied to this group before.". One read of the track table after the
// test for it that Save makes; a database without the track table says so.
QString applicationHistoryText(Connection& db, const QString& groupName);
