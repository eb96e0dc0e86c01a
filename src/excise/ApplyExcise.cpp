// Placeholder until the enabling procedure lands.
#include "ApplyExcise.h"

#include "modBase.h"

void ApplyExcise(ExciseForm& form) { form.cmdCancel_Click(); }

qint64 LookupGroupID(const QString& name)
{
    const FieldValue v = GetFieldValue(QStringLiteral("Select GroupID From Groupmaster Where Name = ?"), {name});
    return qint64(v.toDouble());
}
