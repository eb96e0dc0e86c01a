#pragma once
// The questions Save asks before it writes, as the tests expect them
// (tests/data/save_questions.txt, which the end-to-end scripts read too),
// and the one way tests answer them all.
#include "ui/MessageBox.h"

#include <QStringList>

namespace SaveQuestions {

// The questions, in the order Save asks them.
const QStringList& texts();

// Queues `answer` for each of them (MessageBox's test mode). A question
// left without an answer ends the test program at once, naming it.
void answerEach(MessageBox::Answer answer);

} // namespace SaveQuestions
