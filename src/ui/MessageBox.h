#pragma once
// Thin wrapper around modal message boxes. The program's logic never calls
// QMessageBox directly, so a test can answer the boxes in advance and read
// back exactly what was shown.
#include <deque>
#include <functional>
#include <QString>
#include <vector>

// windows.h defines MessageBox as a macro (MessageBoxW): in a file that
// includes it first, every MessageBox:: below would silently be another
// name, which the other files never define. This program never calls the
// Windows function by that name. A windows.h included after this header
// brings the macro back, and the file then fails to compile.
#ifdef MessageBox
#undef MessageBox
#endif

namespace MessageBox {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Information, Question, Warning, Critical };
// Details is the third button of a question that offers details; it never
// ends the question (show() asks again after the details box is closed).
enum class Answer { Ok, Yes, No, Details };

// What a box can show on request: a "Details…" button beside Yes and No
// (or beside OK) that opens a read-only box of text, worked out only when
// the user presses it. Closing that box (Escape, or Close) shows the same
// box again. Empty (no text function): the box has no Details button.
struct Details {
    QString title; // the title of the details box
    std::function<QString()> text;
    explicit operator bool() const { return bool(text); }
};

struct Shown {
    QString text;
    QString title;
    Buttons buttons;
    Icon icon;
    Answer defaultAnswer;
    QString detail;
    // The question offered details: the title of its details box.
    QString detailsTitle = QString();
    // Answered Details: what the details box showed.
    QString detailsShown = QString();
    // Whether the hourglass was up as the box was shown (it never should
    // be: a box is an answer to wait for, not the database).
    bool waitCursor = false;
};

// Shows a modal box and returns the button the user pressed (never
// Details). `detail`, when not empty, is shown below the main text (never a
// secret). `details` adds the "Details…" button, to a Yes/No box or an OK
// box alike.
Answer show(const QString& text, const QString& title, Buttons buttons, Icon icon, Answer defaultAnswer = Answer::Ok,
            const QString& detail = QString(), const Details& details = {});

// Shows a details box on its own (as a question's Details button opens
// it), for text the user is to read before a question is asked again.
void showDetails(const QString& title, const QString& text);

// Test seam. In test mode no box appears: each showing is recorded and
// answered with the next queued answer; an OK box with none queued is
// answered Ok. A queued Details on a box that offers details records the
// text the details box would show on that showing, then the question is
// shown (and recorded) again. A question (Yes/No) with no answer queued, or
// with Details queued where it offers none, is a test that does not know
// what it asks: the process ends at once with a fatal message naming the
// question. A details box shown on its own is recorded with an empty text,
// its title as title and detailsTitle, and its text as detailsShown.
void setTestMode(bool on);
void queueAnswer(Answer answer);
const std::vector<Shown>& shown();
void clearShown();

} // namespace MessageBox
