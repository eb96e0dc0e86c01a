#pragma once
// What the firm selection dialog reads: the enabled firms of FirmMaster and
// the database of the firm chosen.
#include <QtGlobal>

class QComboBox;

// Fills `box` with the names of the enabled firms, each with its FirmId
// attached, in the order of the rows, and makes the first one current,
// which runs the box's selection handler for it (FillCombo).
void fillEnabledFirms(QComboBox* box);

// Makes the database of the firm with this FirmId the session's database
// (session().DatabaseName): one lookup, no connection. A firm whose row has
// gone or whose DatabaseName is NULL gives an empty name, which the
// connection refuses.
void chooseFirm(qint32 firmId);
