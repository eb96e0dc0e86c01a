#include "mainwindow/AccessKeyControls.h"

#include "ui/FormDesign.h"

#include <QPainter>
#include <QShortcutEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

QString marked(const QString& caption, qsizetype key)
{
    QString text = caption;
    text.insert(key, QLatin1Char('&'));
    return text;
}

} // namespace

AccessKeyLabel::AccessKeyLabel(const QString& caption, qsizetype key, QWidget* parent)
    : QLabel(caption, parent), m_marked(marked(caption, key))
{
    m_shortcut = grabShortcut(QKeySequence::mnemonic(m_marked));
}

bool AccessKeyLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->shortcutId() == m_shortcut) {
        if (buddy())
            FormDesign::focusIfAble(buddy());
        return true;
    }
    return QLabel::event(event);
}

void AccessKeyLabel::paintEvent(QPaintEvent*)
{
    // As QLabel draws a plain caption, with the access key's letter marked.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    int flags = int(alignment()) | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
        flags |= Qt::TextHideMnemonic;
    style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), m_marked, foregroundRole());
}

AccessKeyCheckBox::AccessKeyCheckBox(const QString& caption, qsizetype key, QWidget* parent)
    : QCheckBox(caption, parent), m_marked(marked(caption, key))
{
    setShortcut(QKeySequence::mnemonic(m_marked));
}

void AccessKeyCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = m_marked;
    painter.drawControl(QStyle::CE_CheckBox, option);
}
