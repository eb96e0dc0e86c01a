#pragma once
// What the firm selection dialog reads: the enabled firms of FirmMaster and
// the database of the firm chosen.
#include "hostaccess/modBase.h"

#include <QtGlobal>

// The names of the enabled firms, each with its FirmId as item data, in
// the order of the rows, read over the session's connection (for FillCombo).
ComboItems enabledFirms();

// Makes the database of the firm with this FirmId the session's database
// (session().DatabaseName): one lookup, no connection. A firm whose row has
// gone or whose DatabaseName is NULL gives an empty name, which the
// connection refuses.
void chooseFirm(qint32 firmId);
