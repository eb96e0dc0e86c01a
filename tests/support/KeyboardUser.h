#pragma once
// A user at the keyboard for the program's real message boxes and details
// boxes (no test mode): a QTest helper shared by the tests that drive them.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

// Acts on modal boxes as they come up, one step per box: each step waits
// until a new box of its kind is the active modal widget (a box closed and
// reopened is a new one), then acts on it, as a user at the keyboard does.
// A box that comes up after the last step, or that stays up 10 s without
// its step being taken, is counted and closed, so that a wrong turn ends
// the test instead of hanging it.
class KeyboardUser : public QObject {
public:
    struct Step {
        const char* kind; // "question" or "details"
        std::function<void(QWidget*)> act;
    };

    explicit KeyboardUser(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &KeyboardUser::poll);
        m_timer.start(10);
        m_waiting.start();
    }
    bool done() const { return m_next == m_steps.size(); }
    int unexpected() const { return m_unexpected; }

private:
    void poll()
    {
        // A box takes keys (its access keys above all) once it is the active
        // window, which may come a little after it is shown.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && m_waiting.hasExpired(10000)) {
            ++m_unexpected;
            m_waiting.restart();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        if (!modal || modal == m_last || !modal->isActiveWindow())
            return;
        m_waiting.restart();
        if (done()) {
            m_last = modal;
            ++m_unexpected;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        const bool question = qobject_cast<QMessageBox*>(modal) != nullptr;
        const bool details = modal->objectName() == QLatin1String("detailsBox");
        const Step& step = m_steps[m_next];
        if ((qstrcmp(step.kind, "question") == 0 && !question) || (qstrcmp(step.kind, "details") == 0 && !details))
            return;
        m_last = modal;
        ++m_next;
        step.act(modal);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_unexpected = 0;
    QPointer<QWidget> m_last;
    QTimer m_timer;
    QElapsedTimer m_waiting; // since the last box was acted on
};
