#include "frmSelectFirm.h"

frmSelectFirm::frmSelectFirm(QWidget* parent) : QDialog(parent) {}

void frmSelectFirm::ShowModal() {}
