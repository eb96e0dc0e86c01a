#include "frmExciseApplicable.h"

frmExciseApplicable::frmExciseApplicable(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Excise Applicable"));
}

void frmExciseApplicable::ShowModeless() { show(); }
