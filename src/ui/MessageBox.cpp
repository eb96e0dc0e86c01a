#include "ui/MessageBox.h"

#include "ui/WaitCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

namespace {
bool g_testMode = false;
std::deque<MessageBox::Answer> g_answers;
std::vector<MessageBox::Shown> g_shown;
// The window that the last box gave the keyboard back to.
QPointer<QWidget> g_returnedTo;

QMessageBox::Icon toQtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Icon::Information:
        return QMessageBox::Information;
    case MessageBox::Icon::Question:
        return QMessageBox::Question;
    case MessageBox::Icon::Warning:
        return QMessageBox::Warning;
    case MessageBox::Icon::Critical:
        return QMessageBox::Critical;
    case MessageBox::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The next queued answer; none left: Ok for an OK box, and for a question
// the end of the process, naming it.
MessageBox::Answer nextTestAnswer(const QString& text, MessageBox::Buttons buttons)
{
    if (!g_answers.empty()) {
        const MessageBox::Answer a = g_answers.front();
        g_answers.pop_front();
        return a;
    }
    if (buttons == MessageBox::Buttons::Ok)
        return MessageBox::Answer::Ok;
    qFatal("MessageBox test mode: no answer queued for the question \"%s\"", qPrintable(text));
}

// The text in a read-only box that can be scrolled, selected and copied
// with the keyboard alone: the text takes the focus first (arrow keys and
// Page Up/Down scroll, Ctrl+A and Ctrl+C select and copy), Tab reaches the
// buttons, Escape or Enter closes the box.
void showDetailsBox(const QString& title, const QString& text, QWidget* parent)
{
    QDialog box(parent);
    box.setObjectName(QStringLiteral("detailsBox"));
    box.setWindowTitle(title);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    box.setSizeGripEnabled(true);

    auto* view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("detailsText"));
    view->setAccessibleName(title); // a screen reader names the text by what it lists
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setPlainText(text);

    auto* buttons = new QDialogButtonBox(&box);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy &all"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("cmdCopyAll"));
    QPushButton* close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setDefault(true);
    QObject::connect(copy, &QPushButton::clicked, &box, [text] { QGuiApplication::clipboard()->setText(text); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);

    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(view);
    layout->addWidget(buttons);

    // As large as the text needs, within 60 to 100 characters and 8 to 30
    // lines (longer lines wrap, more lines scroll).
    const QFontMetrics metrics(view->font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    const int columns = int(std::clamp<qsizetype>(longest + 4, 60, 100));
    const int rows = int(std::clamp<qsizetype>(lines.size() + 2, 8, 30));
    box.resize(metrics.horizontalAdvance(QLatin1Char('x')) * columns + 40, metrics.lineSpacing() * rows + 80);
    view->setFocus();
    box.exec();
}
} // namespace

namespace MessageBox {

Answer show(const QString& text, const QString& title, Buttons buttons, Icon icon, Answer defaultAnswer,
            const QString& detail, const Details& details)
{
    const bool offersDetails = bool(details);
    if (g_testMode) {
        for (;;) {
            g_shown.push_back(
                {text, title, buttons, icon, defaultAnswer, detail, offersDetails ? details.title : QString(),
                 QString(),
                 qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::overrideCursor()});
            const Answer a = nextTestAnswer(text, buttons);
            if (a == Answer::Details && offersDetails) {
                // Worked out as on screen: under the hourglass.
                const WaitCursor wait;
                g_shown.back().detailsShown = details.text();
                continue; // the details box closed: the same question again
            }
            if (a == Answer::Details && buttons == Buttons::Ok)
                return Answer::Ok;
            if (a == Answer::Details)
                qFatal("MessageBox test mode: Details queued for the question \"%s\", which offers none",
                       qPrintable(text));
            return a;
        }
    }

    // The box belongs to the active window. A box that follows another at
    // once may find none active yet (the platform has not handed the
    // keyboard back): it belongs to the window the last box gave it to.
    QPointer<QWidget> parent = QApplication::activeWindow();
    if (!parent)
        parent = g_returnedTo;
    // Once answered, the window below gets the keyboard back. A window
    // manager would give it; without one (a bare X server) nothing else does.
    const auto giveKeyboardBack = qScopeGuard([&parent] {
        if (parent && parent->isVisible())
            parent->activateWindow();
        g_returnedTo = parent;
    });
    for (;;) {
        QMessageBox box(toQtIcon(icon), title, text, QMessageBox::NoButton, parent);
        if (!detail.isEmpty())
            box.setInformativeText(detail);
        // Texts are shown as written: an engine's message can carry host data,
        // which must not be read as markup or as a link to follow.
        for (QLabel* label : box.findChildren<QLabel*>()) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
        box.setStandardButtons(buttons == Buttons::Ok ? QMessageBox::StandardButtons(QMessageBox::Ok)
                                                      : QMessageBox::Yes | QMessageBox::No);
        QPushButton* detailsButton = nullptr;
        if (offersDetails) {
            // Never the default, and not the answer to Escape (which stays
            // No, or OK): it only opens the details box.
            detailsButton = box.addButton(QStringLiteral("&Details…"), QMessageBox::ActionRole);
            detailsButton->setObjectName(QStringLiteral("cmdDetails"));
            detailsButton->setAutoDefault(false);
            box.setEscapeButton(buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::No);
        }
        if (buttons == Buttons::Ok)
            box.setDefaultButton(QMessageBox::Ok);
        else
            box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
        const int result = box.exec();
        if (detailsButton && box.clickedButton() == detailsButton) {
            QString detailsText;
            {
                // The hourglass while the details are worked out (a Save's
                // dry run runs here); restored however that ends.
                const WaitCursor wait;
                detailsText = details.text();
            }
            showDetailsBox(details.title, detailsText, parent);
            continue; // the same question again
        }
        if (result == QMessageBox::Yes)
            return Answer::Yes;
        if (result == QMessageBox::No)
            return Answer::No;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
}

void showDetails(const QString& title, const QString& text)
{
    if (g_testMode) {
        g_shown.push_back(
            {QString(), title, Buttons::Ok, Icon::None, Answer::Ok, QString(), title, text,
             qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::overrideCursor()});
        return;
    }
    QPointer<QWidget> parent = QApplication::activeWindow();
    if (!parent)
        parent = g_returnedTo;
    showDetailsBox(title, text, parent);
    if (parent && parent->isVisible())
        parent->activateWindow();
    g_returnedTo = parent;
}

void setTestMode(bool on)
{
    g_testMode = on;
    g_answers.clear();
    g_shown.clear();
}

void queueAnswer(Answer answer) { g_answers.push_back(answer); }
const std::vector<Shown>& shown() { return g_shown; }
void clearShown() { g_shown.clear(); }

} // namespace MessageBox
