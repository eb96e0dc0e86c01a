#pragma once
// What a user does to a window through the window system rather than
// through its controls.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QtTest/qtestspontaneevent.h>
#include <QWidget>
#include <QWindow>

// What the window system sends when the user clicks the close box, picks
// Close from the system menu or presses Alt+F4: a spontaneous close event
// to the window's native window.
inline void closeThroughWindowFrame(QWidget* window)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}
