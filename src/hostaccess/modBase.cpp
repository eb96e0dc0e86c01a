#include "hostaccess/modBase.h"

#include "core/ProgramError.h"

namespace {

const QString kServerTimeQuery = QStringLiteral(
    "Select CAST(CAST(DATEPART(hh, GETDATE()) AS nvarchar) + ':' + CAST(DATEPART(mi, GETDATE()) AS nvarchar) "
    "+ ':' + CAST(DATEPART(ss, GETDATE()) AS nvarchar) AS DATETIME) Time");

QVariant& column(const QStringList& columns, QVector<QVariant>& row, int col)
{
    if (col < 0 || col >= columns.size())
        throw ProgramError::itemNotFound();
    return row[col];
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
    // Each row is converted as it is read and not kept, so that a long list
    // is not held twice over; nothing is returned before the last row.
    ComboItems items;
    const Connection::CellTaker addText = [&items](QString* text, QVariant* value) {
        items.texts << (text ? std::move(*text) : FieldValue::fromDatabase(*value).toText()); // a text is its own text
    };
    if (!useItemData) {
        // The texts alone: each read straight into the list.
        db.forEachInColumn(query, displayColumn, addText);
    } else {
        db.forEachRow(query, [&](const QStringList& columns, QVector<QVariant>& row) {
            // The item data first: its column may be the one displayed, whose
            // text is then taken out of the row.
            items.data << FieldValue::fromDatabase(column(columns, row, itemDataColumn)).toInt32();
            Connection::takeCell(column(columns, row, displayColumn), addText);
        });
    }
    if (!items.texts.isEmpty()) {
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
