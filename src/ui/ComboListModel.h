#pragma once
// The items of a list that FillCombo fills: the texts read, and the item
// data beside them when the box takes item data, handed to the combo box in
// one step. Each text is also its item's tooltip (the whole name, however
// narrow the box). Nothing is kept per item beyond the text and its number,
// so a list of a hundred thousand names costs little more than the names.
#include "hostaccess/modBase.h"

#include <QAbstractListModel>

class ComboListModel : public QAbstractListModel {
public:
    ComboListModel(ComboItems items, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    // The text for display, editing and the tooltip; the item data (when
    // there is any) for Qt::UserRole.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The box empties its list this way (QComboBox::clear).
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    // The texts, in the order of the rows.
    const QStringList& texts() const { return m_items.texts; }

private:
    ComboItems m_items;
};
