#include "core/Connection.h"

#include "core/ProgramError.h"

int ResultSet::columnIndex(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void Connection::forEachRow(const QString& sql, const RowTaker& take)
{
    ResultSet rs = query(sql);
    for (QVector<QVariant>& row : rs.rows)
        take(rs.columns, row);
}

void Connection::forEachInColumn(const QString& sql, int column, const CellTaker& take)
{
    forEachRow(sql, [&](const QStringList& columns, QVector<QVariant>& row) {
        if (column < 0 || column >= columns.size())
            throw ProgramError::itemNotFound();
        takeCell(row[column], take);
    });
}

void Connection::takeCell(QVariant& value, const CellTaker& take)
{
    if (value.metaType().id() == QMetaType::QString && !value.isNull())
        take(static_cast<QString*>(value.data()), nullptr);
    else
        take(nullptr, &value);
}
