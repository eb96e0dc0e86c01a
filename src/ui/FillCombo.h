#pragma once
// modBase's FillCombo: a combo box filled with what comboItems (in
// hostaccess/modBase.h) reads.
#include "hostaccess/modBase.h"

#include <functional>

class QComboBox;

// Shows the hourglass, runs `read` (the query, through comboItems), then
// puts its items into `box` in place of what it held, all in one step (a
// ComboListModel), and makes item 0 current, which runs the box's selection
// handler (connected to currentIndexChanged) exactly once; an empty list
// leaves no item current. Returns items.loaded: whether the query's rows
// were loaded. An error of `read` reaches the caller, the box untouched.
bool FillCombo(QComboBox* box, const std::function<ComboItems()>& read);
