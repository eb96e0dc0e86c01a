#include "excise/ExciseWindowData.h"

namespace {
const QString kVersionQuery = QStringLiteral("Select ExeVersion From Options");
const QString kGroupQuery = QStringLiteral("Select Name from Groupmaster where Enabled=1 and parentGroupID=1");
constexpr double kMinimumExeVersion = 1534;
} // namespace

bool hostVersionAccepted() { return GetFieldValue(kVersionQuery).toDouble() >= kMinimumExeVersion; }

ComboItems primaryGroups() { return comboItems(currentConnection(), kGroupQuery, 0, false, 0, false); }
