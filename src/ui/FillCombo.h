#pragma once
// modBase's FillCombo: a combo box filled with what comboItems (in
// hostaccess/modBase.h) has read.
#include "hostaccess/modBase.h"

class QComboBox;

// Puts `items` into `box` in place of what it held and makes item 0
// current, which runs the box's selection handler (connected to
// currentIndexChanged) exactly once; an empty list leaves no item current.
// Returns items.loaded: whether the query's rows were loaded.
bool FillCombo(QComboBox* box, const ComboItems& items);
