#pragma once
// The text of the second Save confirmation's details: what a Save would
// write now (a dry run, excise/SaveRehearsal.h), laid out for the person who
// decides: where and by whom, for which group, what changes table by table
// or why it would fail, and the statements.
#include "core/Connection.h"
#include "excise/SaveRehearsal.h"

#include <QString>

// A header (server, database, user, program version, time of the dry run),
// the group the name resolves to, then by outcome: the changes table by
// table; the error and its cause in words; the warning that the name is no
// group; or the dry run's own read that failed. Then the Save's statements
// in order.
QString saveDetailsText(const SaveRehearsal& r);

// The same, after a Save found that the database had changed since the
// details were shown (and wrote nothing): said first, then the new details.
QString changedDetailsText(const SaveRehearsal& now);

// The details as the second question shows them: with the box ticked, the
// dry run of a Save for `groupName` on `db`; unticked, that Save writes
// nothing.
QString saveDetailsText(Connection& db, const QString& groupName, bool ticked);

// The text shown when the box "Excise Applicable" is not ticked.
QString untickedDetailsText();
