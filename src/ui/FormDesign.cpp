#include "ui/FormDesign.h"

#include "ui/ComboListModel.h"
#include "ui/UnhandledError.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcutEvent>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <numeric>
#include <vector>

namespace FormDesign {

int px(const QWidget* widget, int twips) { return qRound(twips * widget->logicalDpiX() / 1440.0); }

QRect twipsRect(const QWidget* widget, int left, int top, int width, int height)
{
    return QRect(px(widget, left), px(widget, top), px(widget, width), px(widget, height));
}

QFont verdana(double pointSize, bool bold)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void makeFixedFrame(QWidget* window, Qt::WindowType kind, const QString& caption, const QIcon& icon,
                    int clientWidthTwips, int clientHeightTwips, double fontPointSize)
{
    window->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->setWindowTitle(caption);
    window->setWindowIcon(icon);
    window->setFont(verdana(fontPointSize));
    window->setFixedSize(px(window, clientWidthTwips), px(window, clientHeightTwips));
}

int characterCode(const QKeyEvent* key)
{
    const bool control = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return control ? 10 : 13; // Ctrl+Enter types a line feed
    case Qt::Key_Backspace:
        return control ? 127 : 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return -1;
    default:
        break;
    }
    const QString text = key->text();
    return text.isEmpty() ? -1 : int(text.at(0).unicode());
}

bool runKeyHandler(const QKeyEvent* key, const std::function<void(int& KeyAscii)>& keyHandler)
{
    int code = characterCode(key);
    if (code < 0)
        return false;
    keyHandler(code);
    return code == 0;
}

bool pressOnEnter(QAbstractButton* button, const QKeyEvent* key, EnterModifiers modifiers)
{
    if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
        return false;
    if (modifiers == EnterModifiers::None && (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (!button->isEnabled())
        return false;
    button->click();
    return true;
}

void focusIfAble(QWidget* control)
{
    // Before the window is on screen a control that is not hidden counts as
    // visible; Qt gives it the focus when the window appears.
    if (control->isEnabled() && control->isVisibleTo(control->window()))
        control->setFocus(Qt::OtherFocusReason);
}

void centreOnScreen(QWidget* window)
{
    QScreen* s = window->screen();
    if (!s)
        return;
    // The whole window, frame included, goes to the centre. Where the
    // platform knows the frame once the native window exists (Windows does),
    // that is its true size; elsewhere the frame is known only once the
    // window manager has drawn it, and the client area stands for it.
    window->winId();
    const QSize frame = window->frameGeometry().size();
    window->move(s->geometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

namespace {

// The item of the list whose name is widest in the list's font. Measuring
// every name lays each out (a hundred thousand names take a second), so in
// a long list the names are first estimated from the widths of their
// characters alone, and only the widest of those estimates are measured.
QModelIndex widestItem(const QAbstractItemView* view)
{
    const QAbstractItemModel* model = view->model();
    const int rows = model ? model->rowCount(view->rootIndex()) : 0;
    if (rows == 0)
        return {};
    const QFontMetrics metrics(view->font());
    // FillCombo's list hands out its texts as they are, without a QVariant
    // for each.
    const auto* list = dynamic_cast<const ComboListModel*>(model);
    const auto text = [&](int r) {
        return list ? list->texts()[r] : model->index(r, 0, view->rootIndex()).data().toString();
    };
    constexpr int kMeasured = 64;
    std::vector<int> candidates(static_cast<size_t>(rows));
    std::iota(candidates.begin(), candidates.end(), 0);
    if (rows > kMeasured) {
        // Latin-1's advances up front; any other character's on first use.
        int latin1[256];
        for (int u = 0; u < 256; ++u)
            latin1[u] = metrics.horizontalAdvance(QChar(char16_t(u)));
        QHash<char16_t, int> others;
        const auto estimated = [&latin1, &others, &metrics](const QString& name) {
            qint64 w = 0;
            const char16_t* p = reinterpret_cast<const char16_t*>(name.constData());
            const char16_t* const end = p + name.size();
            // Four characters at a time while they are all Latin-1 (names
            // are, as a rule): a hundred thousand names take this loop.
            for (; end - p >= 4; p += 4) {
                const char16_t a = p[0], b = p[1], c = p[2], d = p[3];
                if ((a | b | c | d) >= 256)
                    break;
                w += latin1[a] + latin1[b] + latin1[c] + latin1[d];
            }
            for (; p != end; ++p) {
                const char16_t u = *p;
                if (u < 256) {
                    w += latin1[u];
                    continue;
                }
                auto known = others.constFind(u);
                if (known == others.cend())
                    known = others.insert(u, metrics.horizontalAdvance(QChar(u)));
                w += *known;
            }
            return w;
        };
        std::vector<qint64> estimate(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r)
            estimate[size_t(r)] = list ? estimated(list->texts()[r]) : estimated(text(r));
        std::partial_sort(candidates.begin(), candidates.begin() + kMeasured, candidates.end(),
                          [&](int a, int b) { return estimate[size_t(a)] > estimate[size_t(b)]; });
        candidates.resize(kMeasured);
    }
    int widest = candidates.front();
    int widestWidth = -1;
    for (const int r : candidates)
        if (const int w = metrics.horizontalAdvance(text(r)); w > widestWidth) {
            widest = r;
            widestWidth = w;
        }
    return model->index(widest, 0, view->rootIndex());
}

} // namespace

void showWholeNames(QComboBox* box)
{
    // Each item's tooltip is its name already (FillCombo's list gives it).
    box->setToolTip(box->currentText());
    QObject::connect(box, &QComboBox::currentTextChanged, box, &QWidget::setToolTip, Qt::UniqueConnection);
    // The widest name, the list's frame and, when the list scrolls, its bar.
    QAbstractItemView* view = box->view();
    const QModelIndex widest = widestItem(view);
    int width = (widest.isValid() ? view->sizeHintForIndex(widest).width() : 0) + 2 * view->frameWidth();
    if (box->count() > box->maxVisibleItems())
        width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setMinimumWidth(width);
}

FormEvents::FormEvents(EnterModifiers enterOnButtons) : m_enterOnButtons(enterOnButtons) {}

void FormEvents::onClick(QAbstractButton* button, std::function<void()> handler)
{
    button->installEventFilter(this);
    QObject::connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { runHandler(handler); });
}

void FormEvents::onKeyPress(QObject* control, std::function<void(int& KeyAscii)> handler)
{
    control->installEventFilter(this);
    m_keyHandlers.emplace(control, std::move(handler));
}

void FormEvents::onKeyFilter(QObject* control, std::function<bool(const QKeyEvent* key)> filter)
{
    control->installEventFilter(this);
    m_keyFilters.emplace(control, std::move(filter));
}

bool FormEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (pressOnAccessKey(qobject_cast<QAbstractButton*>(watched), event))
        return true;
    if (event->type() == QEvent::InputMethod)
        return filterCommit(watched, static_cast<QInputMethodEvent*>(event));
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);

    const auto handler = m_keyHandlers.constFind(watched);
    if (handler != m_keyHandlers.constEnd())
        return runKeyHandler(key, [&](int& code) { runHandler([&] { handler.value()(code); }); });
    const auto filter = m_keyFilters.constFind(watched);
    if (filter != m_keyFilters.constEnd()) {
        bool used = false;
        runHandler([&] { used = filter.value()(key); });
        return used;
    }
    return pressOnEnter(qobject_cast<QAbstractButton*>(watched), key, m_enterOnButtons);
}

bool FormEvents::filterCommit(QObject* watched, QInputMethodEvent* event)
{
    // Text that an input method commits (a character composed from a dead
    // key, an IME's word) is typed as surely as a key press: each character
    // reaches the control's key handler, and those it discards are taken out
    // of the commit.
    const auto handler = m_keyHandlers.constFind(watched);
    if (handler == m_keyHandlers.constEnd() || event->commitString().isEmpty())
        return false;
    QString kept;
    for (const QChar c : event->commitString()) {
        int code = c.unicode();
        runHandler([&] { handler.value()(code); });
        if (code != 0)
            kept += c;
    }
    if (kept == event->commitString())
        return false;
    if (kept.isEmpty() && event->preeditString().isEmpty() && event->replacementLength() == 0)
        return true;
    event->setCommitString(kept, event->replacementStart(), event->replacementLength());
    return false;
}

void runUnloadHandler(QCloseEvent* event, const std::function<void()>& handler)
{
    bool passes = false;
    runHandler([&] {
        handler();
        passes = true;
    });
    event->setAccepted(passes);
}

bool pressOnAccessKey(QAbstractButton* button, QEvent* event)
{
    if (!button || event->type() != QEvent::Shortcut || !button->isEnabled())
        return false;
    // An access key that several controls share only moves the focus.
    if (static_cast<QShortcutEvent*>(event)->isAmbiguous())
        return false;
    // A check box takes the focus as well, as on Windows; a command button
    // only clicks.
    if (button->isCheckable())
        button->setFocus(Qt::ShortcutFocusReason);
    button->click();
    return true;
}

} // namespace FormDesign
