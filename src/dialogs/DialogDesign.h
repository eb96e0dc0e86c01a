#pragma once
// What only the two start-up dialogs (frmSelectFirm and frmLogin) share on
// top of FormDesign: the smiling-face window icon, their fixed dialog frame,
// command buttons that are never a default button, and the separator line.
#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPaintEvent;
class QPushButton;

namespace DialogDesign {

// The yellow smiling face, 16 x 16 and 32 x 32.
QIcon windowIcon();

// FormDesign's fixed frame as a dialog with the smiling face, and without
// a size grip.
void makeFixedDialog(QDialog* dialog, const QString& caption, int clientWidthTwips, int clientHeightTwips,
                     double fontPointSize);

// A command button that is never the dialog's default button, so Enter is
// not bound to it by the dialog.
QPushButton* commandButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);

// A separator line from one point to another, in pixels of the parent's
// client area, drawn in the window-text colour.
class LineControl : public QWidget {
public:
    LineControl(QWidget* parent, const char* name, QPoint from, QPoint to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_from;
    QPoint m_to;
};

} // namespace DialogDesign
