// The real message boxes of a question with details, driven by the
// keyboard alone: Alt+D opens the details box (read-only, selectable and
// copyable, the text focused), Escape closes it and brings back the same
// question with Yes still the default; Escape on the question is No, never
// Details; the details are worked out only when asked for.
#include "support/KeyboardUser.h"
#include "support/SaveQuestions.h"
#include "ui/MessageBox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

using MessageBox::Answer;

QPushButton* button(QWidget* box, const char* name) { return box->findChild<QPushButton*>(QLatin1String(name)); }

} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

    int computed = 0;
    const QString detailsText = QStringLiteral("Options: 1 row changed\n    Exciseapplicable 0 → 1");

    Answer ask()
    {
        return MessageBox::show(SaveQuestions::texts()[1], QStringLiteral("Excise Applicable"),
                                MessageBox::Buttons::YesNo, MessageBox::Icon::Question, Answer::Yes, QString(),
                                {QStringLiteral("What Save will write - Excise Applicable"), [this] {
                                     ++computed;
                                     return detailsText;
                                 }});
    }

    // The question as it must look each time it is asked.
    static void checkQuestion(QWidget* w)
    {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->text(), SaveQuestions::texts()[1]);
        QCOMPARE(box->windowTitle(), QStringLiteral("Excise Applicable"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
        QPushButton* details = button(box, "cmdDetails");
        QVERIFY(details);
        QCOMPARE(details->text(), QStringLiteral("&Details…"));
        QVERIFY(!details->isDefault());
        QCOMPARE(box->buttons().size(), 3);
    }

private slots:
    void init()
    {
        MessageBox::setTestMode(false);
        computed = 0;
    }

    // Alt+D, look, select all and copy, Escape; the question again; Alt+N.
    void detailsByKeyboardThenNo()
    {
        QString seen;
        QString accessibleName;
        bool textFocused = false;
        bool selectable = false;
        KeyboardUser user({
            {"question",
             [](QWidget* box) {
                 checkQuestion(box);
                 QTest::keyClick(box, Qt::Key_D, Qt::AltModifier);
             }},
            {"details",
             [&](QWidget* box) {
                 auto* text = box->findChild<QPlainTextEdit*>(QStringLiteral("detailsText"));
                 seen = text->toPlainText();
                 accessibleName = QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name);
                 textFocused = box->focusWidget() == text;
                 selectable = text->isReadOnly() && text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard);
                 QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
                 QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
                 QTest::keyClick(text, Qt::Key_Escape);
             }},
            {"question",
             [](QWidget* box) {
                 checkQuestion(box);
                 QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
             }},
        });

        QCOMPARE(ask(), Answer::No);
        QVERIFY(user.done());
        QCOMPARE(user.unexpected(), 0);
        QCOMPARE(computed, 1);
        QCOMPARE(seen, detailsText);
        // A screen reader names the text by what it lists.
        QCOMPARE(accessibleName, QStringLiteral("What Save will write - Excise Applicable"));
        QVERIFY(textFocused);
        QVERIFY(selectable);
        QCOMPARE(QGuiApplication::clipboard()->text(), detailsText);
    }

    // After the details, Enter is still Yes (the default); the details
    // box's own keys: Alt+A copies everything, Alt+C closes it.
    void detailsThenEnterIsYes()
    {
        QGuiApplication::clipboard()->clear();
        KeyboardUser user({
            {"question", [](QWidget* box) { QTest::keyClick(box, Qt::Key_D, Qt::AltModifier); }},
            {"details",
             [](QWidget* box) {
                 QTest::keyClick(box->focusWidget(), Qt::Key_A, Qt::AltModifier);
                 QTest::keyClick(box->focusWidget(), Qt::Key_C, Qt::AltModifier);
             }},
            {"question", [](QWidget* box) { QTest::keyClick(box->focusWidget(), Qt::Key_Return); }},
        });

        QCOMPARE(ask(), Answer::Yes);
        QVERIFY(user.done());
        QCOMPARE(user.unexpected(), 0);
        QCOMPARE(computed, 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), detailsText);
    }

    // Escape on the question answers No; the details were never worked out.
    void escapeIsNo()
    {
        KeyboardUser user({{"question", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }}});
        QCOMPARE(ask(), Answer::No);
        QVERIFY(user.done());
        QCOMPARE(user.unexpected(), 0);
        QCOMPARE(computed, 0);
    }

    // A question without details keeps its two buttons.
    void noDetailsNoThirdButton()
    {
        int buttons = 0;
        KeyboardUser user({{"question", [&](QWidget* box) {
                                buttons = int(qobject_cast<QMessageBox*>(box)->buttons().size());
                                QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
                            }}});
        QCOMPARE(MessageBox::show(SaveQuestions::texts()[0], QStringLiteral("Excise Applicable"),
                                  MessageBox::Buttons::YesNo, MessageBox::Icon::Question, Answer::Yes),
                 Answer::Yes);
        QVERIFY(user.done());
        QCOMPARE(user.unexpected(), 0);
        QCOMPARE(buttons, 2);
    }

    // A message that carries markup or a link (an engine's text can hold
    // host data) is shown as the characters it is, with no link to follow.
    void markupShownAsWritten()
    {
        const QString text = QStringLiteral("<b>near</b> 'x'");
        const QString detail = QStringLiteral("<a href=\"http://127.0.0.1/\">settings</a>");
        QList<QLabel*> labels;
        QStringList shownTexts;
        KeyboardUser user({{"question", [&](QWidget* box) {
                                for (QLabel* label : box->findChildren<QLabel*>()) {
                                    if (label->text().isEmpty())
                                        continue; // the icon
                                    labels << label;
                                    shownTexts << label->text();
                                    QCOMPARE(label->textFormat(), Qt::PlainText);
                                    QVERIFY(!label->openExternalLinks());
                                }
                                QTest::keyClick(box, Qt::Key_Return);
                            }}});
        // An OK box: the user's step is matched as a question box.
        QCOMPARE(MessageBox::show(text, QStringLiteral("Excise Applicable"), MessageBox::Buttons::Ok,
                                  MessageBox::Icon::Critical, Answer::Ok, detail),
                 Answer::Ok);
        QVERIFY(user.done());
        QCOMPARE(user.unexpected(), 0);
        QCOMPARE(shownTexts, QStringList({text, detail}));
    }

    // The test seam: Details records what the box showed and asks again.
    void testModeAnswersDetails()
    {
        MessageBox::setTestMode(true);
        MessageBox::queueAnswer(Answer::Details);
        MessageBox::queueAnswer(Answer::Details);
        MessageBox::queueAnswer(Answer::Yes);
        QCOMPARE(ask(), Answer::Yes);
        QCOMPARE(computed, 2);
        const std::vector<MessageBox::Shown>& shown = MessageBox::shown();
        QCOMPARE(shown.size(), size_t(3));
        QCOMPARE(shown[0].detailsShown, detailsText);
        QCOMPARE(shown[1].detailsShown, detailsText);
        QCOMPARE(shown[2].detailsShown, QString());
        for (const MessageBox::Shown& s : shown)
            QCOMPARE(s.detailsTitle, QStringLiteral("What Save will write - Excise Applicable"));
        MessageBox::setTestMode(false);
    }
};

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
