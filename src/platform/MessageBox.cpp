#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
bool g_testMode = false;
std::deque<MessageBox::Answer> g_answers;
std::vector<MessageBox::Shown> g_shown;

QMessageBox::Icon toQtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Icon::Information: return QMessageBox::Information;
    case MessageBox::Icon::Question: return QMessageBox::Question;
    case MessageBox::Icon::Warning: return QMessageBox::Warning;
    case MessageBox::Icon::Critical: return QMessageBox::Critical;
    case MessageBox::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

namespace MessageBox {

Answer show(const QString& text, const QString& title, Buttons buttons, Icon icon,
            Answer defaultAnswer, const QString& detail)
{
    if (g_testMode) {
        g_shown.push_back({text, title, buttons, icon, defaultAnswer, detail});
        if (!g_answers.empty()) {
            Answer a = g_answers.front();
            g_answers.pop_front();
            return a;
        }
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }

    QMessageBox box(toQtIcon(icon), title, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    if (buttons == Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    }
    const int result = box.exec();
    if (result == QMessageBox::Yes)
        return Answer::Yes;
    if (result == QMessageBox::No)
        return Answer::No;
    return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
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
