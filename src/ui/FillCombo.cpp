#include "ui/FillCombo.h"

#include "ui/ComboListModel.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>

namespace {

// The hourglass for the time a list is filled; restored however the fill
// ends. (Not ui/WaitCursor: nothing is repainted and no event handled here,
// so the firm dialog's load and the selection handler run as before.)
class Hourglass {
public:
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace

bool FillCombo(QComboBox* box, const std::function<ComboItems()>& read)
{
    // The hourglass from before the query is sent (most of the wait) until
    // item 0's handler has run.
    const Hourglass hourglass;
    ComboItems items = read();
    const bool loaded = items.loaded;
    {
        // The box's own selection signals while it is filled are not the
        // program's selection: they stay blocked until item 0 is chosen below.
        const QSignalBlocker blocker(box);
        box->clear();
        // The new list in one step; the box deletes the list it held.
        box->setModel(new ComboListModel(std::move(items), box));
        box->setCurrentIndex(-1);
    }

    if (box->count() > 0) {
        if (box->isEditable())
            box->setEditText(box->itemText(0));
        box->setCurrentIndex(0); // runs the selection handler for item 0
    }
    return loaded;
}
