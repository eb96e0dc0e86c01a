#pragma once
// What only the two start-up dialogs (frmSelectFirm and frmLogin) share on
// top of FormDesign: their class skeleton, the smiling-face window icon,
// their fixed dialog frame, command buttons that are never a default
// button, and the separator line.
#include "ui/FormDesign.h"

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QCloseEvent;
class QPaintEvent;
class QPushButton;

namespace DialogDesign {

// A start-up dialog: shown modally and centred, Escape bound to nothing,
// every close passed through the dialog's unload handler, and the events of
// its controls routed by `events`.
class ModalDialog : public QDialog {
    Q_OBJECT
public:
    explicit ModalDialog(QWidget* parent = nullptr);

public slots:
    // Escape is not bound: the dialog never rejects itself.
    void reject() override;

protected:
    // Shows the dialog modally, centred on its screen, and returns when it
    // has closed. An end of the program requested inside it is rethrown as
    // ProgramEnded, so that nothing after the dialog runs.
    void execModal();

    // The dialog's unload handler for a close. `closedByUser`: the close
    // was asked for through the window itself (close box, Alt+F4, system
    // menu), not made by the program. The close goes on when it returns.
    virtual void unload(bool closedByUser) = 0;

    FormDesign::FormEvents events;

private:
    void closeEvent(QCloseEvent* event) final;
};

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
