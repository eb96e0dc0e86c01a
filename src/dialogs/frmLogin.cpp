#include "frmLogin.h"

frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {}

void frmLogin::ShowModal() {}
