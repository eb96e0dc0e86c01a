#include "hostaccess/modBase.h"

#include "core/ProgramError.h"

namespace {

const QString kServerTimeQuery = QStringLiteral(
    "Select CAST(CAST(DATEPART(hh, GETDATE()) AS nvarchar) + ':' + CAST(DATEPART(mi, GETDATE()) AS nvarchar) "
    "+ ':' + CAST(DATEPART(ss, GETDATE()) AS nvarchar) AS DATETIME) Time");

const QVariant& column(const ResultSet& rs, int row, int col)
{
    if (col < 0 || col >= rs.columns.size())
        throw ProgramError::itemNotFound();
    return rs.rows[row][col];
}

} // namespace

FieldValue GetFieldValue(Connection& db, const QString& query, const QVariantList& params)
{
    const ResultSet rs = db.query(query, params);
    if (rs.isEmpty() || rs.columns.isEmpty())
        return FieldValue::integer(0);
    const FieldValue v = FieldValue::fromDatabase(rs.rows.first().first());
    return v.isNull() ? FieldValue::integer(0) : v;
}

FieldValue GetFieldValue(const QString& query, const QVariantList& params)
{
    return GetFieldValue(currentConnection(), query, params);
}

void executeStatement(Connection& db, const QString& statement) { db.execute(statement); }

FieldValue serverTimeValue(Connection& db)
{
    const ResultSet rs = db.query(kServerTimeQuery);
    if (rs.isEmpty())
        return FieldValue::text(QString());
    return FieldValue::fromDatabase(rs.rows.first().first());
}

QString GetServerTime() { return serverTimeValue(currentConnection()).toText(); }

ComboItems comboItems(Connection& db, const QString& query, qint16 displayColumn, bool useItemData,
                      qint32 itemDataColumn, bool addNaWhenEmpty)
{
    // A static snapshot: every row is read before any is converted.
    const ResultSet rs = db.query(query);
    ComboItems items;
    if (rs.rowCount() != 0) {
        for (int r = 0; r < rs.rowCount(); ++r) {
            items.texts << FieldValue::fromDatabase(column(rs, r, displayColumn)).toText();
            if (useItemData)
                items.data << FieldValue::fromDatabase(column(rs, r, itemDataColumn)).toInt32();
        }
        items.loaded = true;
    } else if (addNaWhenEmpty) {
        items.texts << QStringLiteral("NA");
        if (useItemData)
            items.data << 0;
    }
    return items;
}

QString programVersion()
{
    return QString::number(EXCISE_VERSION_MAJOR) + QStringLiteral(".") + QString::number(EXCISE_VERSION_MINOR)
           + QStringLiteral(".") + QString::number(EXCISE_VERSION_REVISION);
}

QString loginCaption()
{
    const SessionState& s = session();
    return s.ServerName + QStringLiteral("-") + s.DatabaseName + QStringLiteral(" : Version ") + programVersion();
}
