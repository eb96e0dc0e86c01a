#include "startup/FirmChoice.h"

namespace {
const QString kFirmQuery = QStringLiteral("Select Name, FirmId From FirmMaster Where Enabled = 1");
const QString kDatabaseQuery = QStringLiteral("Select DatabaseName From FirmMaster Where FirmID = ");
} // namespace

ComboItems enabledFirms() { return comboItems(currentConnection(), kFirmQuery, 0, true, 1, false); }

void chooseFirm(qint32 firmId)
{
    // The FirmId is the program's own integer, written in decimal. A NULL
    // (or a row that has gone) names no database: the name is left empty,
    // which the connection refuses, where GetFieldValue's 0 would have named
    // a database "0".
    const ResultSet rs = currentConnection().query(kDatabaseQuery + QString::number(firmId));
    const QVariant value = rs.isEmpty() || rs.columns.isEmpty() ? QVariant() : rs.rows.first().first();
    session().DatabaseName = value.isNull() ? QString() : FieldValue::fromDatabase(value).toText();
}
