#pragma once
// What the Excise Applicable window reads from the host database: the
// version gate of its load and the primary groups that New offers.
#include "hostaccess/modBase.h"

// Whether the host database is recent enough: Options.ExeVersion of 1534
// or more. No Options row, or a NULL, counts as 0.
bool hostVersionAccepted();

// The names of the enabled groups directly below the root group
// (parentGroupID 1), in the order of the rows (for FillCombo).
ComboItems primaryGroups();
