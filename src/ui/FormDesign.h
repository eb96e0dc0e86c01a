#pragma once
// The Windows user-interface conventions that the program's windows keep on
// every platform: layout in twips, Verdana fonts, the fixed window frame,
// the character codes that key handlers receive, the focus rule, and Enter
// on a focused command button.
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QAbstractButton;
class QCloseEvent;
class QComboBox;
class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QWidget;

namespace FormDesign {

// Twips (1440 per inch, 15 per pixel at 96 dpi) to pixels at the widget's
// logical resolution.
int px(const QWidget* widget, int twips);
QRect twipsRect(const QWidget* widget, int left, int top, int width, int height);

// Verdana at the given size; where it is not installed the font system
// picks its substitute.
QFont verdana(double pointSize, bool bold = false);

// A fixed-size frame: title, system menu and close box, no minimise,
// maximise or help button. `kind` is Qt::Dialog or Qt::Window; the client
// area is given in twips and takes Verdana at `fontPointSize`.
void makeFixedFrame(QWidget* window, Qt::WindowType kind, const QString& caption, const QIcon& icon,
                    int clientWidthTwips, int clientHeightTwips, double fontPointSize);

// The character code a key handler receives for a key press: 13 for Enter,
// 8 for Backspace, 27 for Escape, otherwise the typed character; -1 for a
// key that types nothing (arrows, Tab, Delete, function keys), which keeps
// its ordinary effect and reaches no key handler.
int characterCode(const QKeyEvent* key);

// Gives a key press to a key handler as its character code. Returns true
// when the handler discarded the key by setting the code to 0; a key that
// types nothing reaches no handler and is not discarded.
bool runKeyHandler(const QKeyEvent* key, const std::function<void(int& KeyAscii)>& keyHandler);

// Which modifier keys may be held while Enter presses a focused button.
enum class EnterModifiers {
    None, // Enter or keypad Enter alone
    Any,  // also with Shift, Ctrl or Alt held
};

// Enter on a focused command button presses it, as on Windows: clicks an
// enabled `button` (null for a control that is not a button) and returns
// true when `key` is such an Enter.
bool pressOnEnter(QAbstractButton* button, const QKeyEvent* key, EnterModifiers modifiers = EnterModifiers::None);

// The access key of an enabled command button presses it at once, as on
// Windows (Qt would click it only after a short animation, and keys typed
// meanwhile would go to the old focus); a check box's also gives it the
// focus. Returns true when it pressed it.
bool pressOnAccessKey(QAbstractButton* button, QEvent* event);

// Focus moves go to a control only when it is enabled and visible;
// otherwise the focus stays where it is.
void focusIfAble(QWidget* control);

// Centres the window on its screen.
void centreOnScreen(QWidget* window);

// A list whose names may be longer than its box is wide: the open list is as
// wide as its longest name (within the screen), and the box's tooltip is the
// whole name it shows. Called after FillCombo has filled the list, whose
// items carry their names as their tooltips.
void showWholeNames(QComboBox* box);

// The events of a window's controls, routed the way every window of the
// program routes them. It is the event filter of each control it is given:
//  - the access key of an enabled command button presses it at once
//    (pressOnAccessKey);
//  - a key press on a control with a key handler reaches the handler as its
//    character code, and the handler may discard it (runKeyHandler); so
//    does each character that an input method commits into the control;
//  - a key press on a control with a key filter of its own goes to that;
//  - Enter on a focused command button presses it (pressOnEnter).
// Every handler, a click's included, runs through runHandler, so an error
// in it is reported and no exception passes through Qt's own frames.
//
// A window holds it as a member: it then stops filtering before the
// window's controls go.
class FormEvents : public QObject {
public:
    explicit FormEvents(EnterModifiers enterOnButtons = EnterModifiers::None);

    // A command button and the handler of its click.
    void onClick(QAbstractButton* button, std::function<void()> handler);
    // The key handler of a control.
    void onKeyPress(QObject* control, std::function<void(int& KeyAscii)> handler);
    // A key filter of a control's own, run as a handler; it returns true
    // when it used the key up.
    void onKeyFilter(QObject* control, std::function<bool(const QKeyEvent* key)> filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An input method's commit into a control with a key handler: true when
    // the handler discarded all of it.
    bool filterCommit(QObject* watched, QInputMethodEvent* event);

    EnterModifiers m_enterOnButtons;
    QHash<const QObject*, std::function<void(int&)>> m_keyHandlers;
    QHash<const QObject*, std::function<bool(const QKeyEvent*)>> m_keyFilters;
};

// Runs a window's unload handler for a close: the close goes on when the
// handler returns; an end of the program inside it (or an error, which is
// reported) refuses it.
void runUnloadHandler(QCloseEvent* event, const std::function<void()>& handler);

} // namespace FormDesign
