#include "core/Connection.h"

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
