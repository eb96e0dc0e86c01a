#pragma once
// Thin wrapper around modal message boxes. The program's logic never calls
// QMessageBox directly, so a test can answer the boxes in advance and read
// back exactly what was shown.
#include <QString>
#include <deque>
#include <vector>

namespace MessageBox {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Information, Question, Warning, Critical };
enum class Answer { Ok, Yes, No };

struct Shown {
    QString text;
    QString title;
    Buttons buttons;
    Icon icon;
    Answer defaultAnswer;
    QString detail;
};

// Shows a modal box and returns the button the user pressed. `detail`, when
// not empty, is shown below the main text (never a secret).
Answer show(const QString& text, const QString& title, Buttons buttons, Icon icon,
            Answer defaultAnswer = Answer::Ok, const QString& detail = QString());

// Test seam. In test mode no box appears: each call is recorded and answered
// with the next queued answer (Ok for an OK box, No for a Yes/No box when the
// queue is empty).
void setTestMode(bool on);
void queueAnswer(Answer answer);
const std::vector<Shown>& shown();
void clearShown();

} // namespace MessageBox
