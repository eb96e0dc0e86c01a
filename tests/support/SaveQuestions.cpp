#include "support/SaveQuestions.h"

#include "support/TestData.h"

namespace SaveQuestions {

const QStringList& texts()
{
    static const QStringList questions = TestData::lines(QStringLiteral("save_questions.txt"));
    return questions;
}

void answerEach(MessageBox::Answer answer)
{
    for (qsizetype i = 0; i < texts().size(); ++i)
        MessageBox::queueAnswer(answer);
}

} // namespace SaveQuestions
