#include "dialogs/DialogDesign.h"

#include "core/ProgramEnd.h"
#include "ui/FormDesign.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>

// Resources of a static library are only linked in when something refers
// to them; Q_INIT_RESOURCE must be called outside any namespace.
static void initDialogResources() { Q_INIT_RESOURCE(dialogs); }

namespace DialogDesign {

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {}

void ModalDialog::reject() {}

void ModalDialog::execModal()
{
    FormDesign::centreOnScreen(this);
    exec();
    ProgramEnd::throwIfRequested();
}

void ModalDialog::closeEvent(QCloseEvent* event)
{
    // The window system's close (close box, Alt+F4, system menu) arrives as
    // a spontaneous event; the program's own close() does not.
    const bool closedByUser = event->spontaneous();
    FormDesign::runUnloadHandler(event, [&] { unload(closedByUser); });
}

QIcon windowIcon()
{
    initDialogResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/dialogs/icons/smiley16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/dialogs/icons/smiley32.png"), QSize(32, 32));
    return icon;
}

void makeFixedDialog(QDialog* dialog, const QString& caption, int clientWidthTwips, int clientHeightTwips,
                     double fontPointSize)
{
    FormDesign::makeFixedFrame(dialog, Qt::Dialog, caption, windowIcon(), clientWidthTwips, clientHeightTwips,
                               fontPointSize);
    dialog->setSizeGripEnabled(false);
}

QPushButton* commandButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(geometry);
    return button;
}

LineControl::LineControl(QWidget* parent, const char* name, QPoint from, QPoint to)
    : QWidget(parent), m_from(from), m_to(to)
{
    setObjectName(QString::fromLatin1(name));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(QRect(QPoint(qMin(from.x(), to.x()), qMin(from.y(), to.y())),
                      QPoint(qMax(from.x(), to.x()), qMax(from.y(), to.y()))));
}

void LineControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
    painter.drawLine(m_from - pos(), m_to - pos());
}

} // namespace DialogDesign
