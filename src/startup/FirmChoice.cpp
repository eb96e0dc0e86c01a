#include "startup/FirmChoice.h"

namespace {
const QString kFirmQuery = QStringLiteral("Select Name, FirmId From FirmMaster Where Enabled = 1");
const QString kDatabaseQuery = QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = ");
} // namespace

ComboItems enabledFirms() { return comboItems(currentConnection(), kFirmQuery, 0, true, 1, false); }

void chooseFirm(qint32 firmId)
{
    // The FirmId is the program's own integer, written in decimal.
    session().DatabaseName = GetFieldValue(kDatabaseQuery + QString::number(firmId)).toText();
}
