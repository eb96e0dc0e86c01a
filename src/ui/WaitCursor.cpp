#include "ui/WaitCursor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

WaitCursor::WaitCursor() : m_shown(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
{
    // Without windows (a program with no user interface: the tests' helper
    // processes) there is nothing to show.
    if (!m_shown)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The windows painted now, where a closed box uncovered them, and the
    // cursor handed to the platform; no input is taken meanwhile.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

WaitCursor::~WaitCursor()
{
    if (m_shown)
        QApplication::restoreOverrideCursor();
}
