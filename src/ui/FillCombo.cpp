#include "ui/FillCombo.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>

namespace {

// The hourglass for the time a list is filled; restored however the fill ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

bool FillCombo(QComboBox* box, const ComboItems& items)
{
    WaitCursor hourglass;
    {
        // The box's own selection signals while it is filled are not the
        // program's selection: they stay blocked until item 0 is chosen below.
        const QSignalBlocker blocker(box);
        box->clear();
        for (int i = 0; i < items.texts.size(); ++i) {
            box->addItem(items.texts[i]);
            if (!items.data.isEmpty())
                box->setItemData(i, items.data[i]);
        }
        box->setCurrentIndex(-1);
    }

    if (box->count() > 0) {
        if (box->isEditable())
            box->setEditText(box->itemText(0));
        box->setCurrentIndex(0); // runs the selection handler for item 0
    }
    return items.loaded;
}
