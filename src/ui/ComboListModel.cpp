/*
 * Answers a view's requests by row number from a text list and an optional parallel number list,
 * shortening both together on removal.
 */
#include "ui/ComboListModel.h"

ComboListModel::ComboListModel(ComboItems items, QObject* parent)
    : QAbstractListModel(parent), m_items(std::move(items))
{}

int ComboListModel::rowCount(const QModelIndex& parent) const
{
    // Items have no children, so only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_items.texts.size());
}

QVariant ComboListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.texts.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return m_items.texts[index.row()];
    case Qt::UserRole:
        // The numbers may be absent, so they need their own bound check.
        if (index.row() < m_items.data.size())
            return m_items.data[index.row()];
        return {};
    default:
        return {};
    }
}

bool ComboListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_items.texts.size())
        return false;
    // The last row is inclusive: row 3, count 2 announces 3 to 4, before the texts change.
    beginRemoveRows(parent, row, row + count - 1);
    m_items.texts.remove(row, count);
    if (!m_items.data.isEmpty())
        m_items.data.remove(row, count);
    endRemoveRows();
    return true;
}
