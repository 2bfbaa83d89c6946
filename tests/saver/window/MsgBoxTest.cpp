/*
 * Tests the message box service in three modes: a real box built by MakeBox, a headless mode that
 * prints one stderr line per box and returns an answer, and Open, which reports its answer later
 * through a callback. The mode is picked by the LEDGRIX_MSGBOX environment variable, and
 * LEDGRIX_MSGBOX_ANSWERS can script the answers, one per box, in order. Each test sets these
 * variables before it makes the service and calls it, and unsets them afterwards so later tests do
 * not inherit them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <vector>

#include "common/Texts.h"
#include "platform/msgbox/OwnerWindow.h"
#include "platform/msgbox/QtMessageService.h"
#include "tests/support/Screens.h"
#include "tests/support/TestSupport.h"

namespace {

// For each of the two program languages, the laid-out box must be at least as wide as its title in
// the box's font, and the No button must carry that language's text. A screenshot is saved for
// each language.
TEST(QtMessageServiceTest, BoxIsAsWideAsItsTitleWithButtonsInTheProgramsLanguage) {
    const QString title = QStringLiteral("Ledgrix config- Settings of Data group [Cyclic1s]");
    for (int language : {0, 1}) {
        // This switches the toolkit's own button texts. The call after the loop switches back to
        // language 0 so later tests find the language 0 texts.
        UseToolkitTranslations(language);
        const auto box =
            QtMessageService::MakeBox(QStringLiteral("Saved."), MsgStyle::Question | MsgStyle::YesNo,
                                      language == 0 ? title : QStringLiteral("儲存專案"));
        // The box is laid out first so that width() reflects its content and title before the
        // comparison.
        box->adjustSize();
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->windowTitle()));
        EXPECT_EQ(box->button(QMessageBox::No)->text(), language == 0 ? "&No" : "否(&N)");
        SaveScreen(box.get(), QStringLiteral("MsgBox"), language);
    }
    UseToolkitTranslations(0);
}

TEST(QtMessageServiceTest, HeadlessBoxesAreOneStderrLineAnsweredOk) {
    // Each line break, whether CRLF or a lone LF, becomes the two characters backslash and n, so
    // the whole box stays on one line. Text, style number and title are joined with '|'.
    EXPECT_EQ(
        QtMessageService::StderrLine(QStringLiteral("first\r\nsecond\nthird"), 16, QStringLiteral("Title")),
        QStringLiteral("MSGBOX|16|Title|first\\nsecond\\nthird"));
    // A backslash already in the text is written as it stands; only line breaks are escaped.
    EXPECT_EQ(QtMessageService::StderrLine(QStringLiteral("..\\Project\\x"), 48, QStringLiteral("T")),
              QStringLiteral("MSGBOX|48|T|..\\Project\\x"));
    // The FixedPitch flag is left out of the printed style, so 64 | FixedPitch prints as 64.
    EXPECT_EQ(
        QtMessageService::StderrLine(QStringLiteral("usage"), 64 | MsgStyle::FixedPitch, QStringLiteral("T")),
        QStringLiteral("MSGBOX|64|T|usage"));

    // Everything the service writes to stderr from here on is collected for the check below.
    CapturedStderr captured;
    qputenv("LEDGRIX_MSGBOX", "stderr");
    QtMessageService service;
    const int answer = service.Show(QStringLiteral("Will you close the program?\r\n中文"),
                                    MsgStyle::Critical | MsgStyle::OkCancel, QStringLiteral("連線"));
    qunsetenv("LEDGRIX_MSGBOX");

    // With no script, a headless OkCancel box is answered Ok.
    EXPECT_EQ(answer, MsgAnswer::Ok);
    // The combined style prints as 17, the CRLF and non-ASCII text stay in one escaped line, and a
    // single newline ends the line.
    EXPECT_EQ(captured.Text(), QStringLiteral("MSGBOX|17|連線|Will you close the program?\\n中文\n"));
}

TEST(QtMessageServiceTest, HeadlessBoxesTakeTheScriptedAnswersInOrderThenTheirDefault) {
    qputenv("LEDGRIX_MSGBOX", "stderr");
    // Answers are matched in any letter case ("CANCEL"). The fourth entry names no answer, so box
    // d falls back to its default.
    qputenv("LEDGRIX_MSGBOX_ANSWERS", "no,CANCEL,yes,bogus");
    QtMessageService service;
    const int yesNo = MsgStyle::Question | MsgStyle::YesNo;
    EXPECT_EQ(service.Show(QStringLiteral("a"), yesNo, QString()), MsgAnswer::No);
    EXPECT_EQ(service.Show(QStringLiteral("b"), MsgStyle::OkCancel, QString()), MsgAnswer::Cancel);
    // The third scripted answer, "yes", is taken by an OkOnly box, and the box still answers Ok.
    EXPECT_EQ(service.Show(QStringLiteral("c"), MsgStyle::OkOnly, QString()), MsgAnswer::Ok);
    EXPECT_EQ(service.Show(QStringLiteral("d"), yesNo, QString()),
              MsgAnswer::Yes);  // not an answer: the default
    // The script is used up here, so the default button decides: DefaultButton2 on a YesNo box
    // gives No.
    EXPECT_EQ(service.Show(QStringLiteral("e"), yesNo | MsgStyle::DefaultButton2, QString()), MsgAnswer::No);
    EXPECT_EQ(service.Show(QStringLiteral("f"), MsgStyle::OkCancel, QString()), MsgAnswer::Ok);
    qunsetenv("LEDGRIX_MSGBOX_ANSWERS");
    qunsetenv("LEDGRIX_MSGBOX");
}

// An opened box holds up nothing: Open returns at once, no modal window stands, and the answer
// comes once the box is answered (as scripted here: Cancel by closing its window, OK by its
// button).
TEST(QtMessageServiceTest, OpenedBoxesHoldUpNothingAndAnswerLater) {
    // Window mode with two scripted answers: the first box is closed through its window (Cancel),
    // the second through its OK button.
    qputenv("LEDGRIX_MSGBOX", "window");
    qputenv("LEDGRIX_MSGBOX_ANSWERS", "cancel,ok");
    QtMessageService service;
    std::vector<int> answers;
    for (int k = 0; k < 2; ++k)
        service.Open(QStringLiteral("Will you close the program?"), MsgStyle::Critical | MsgStyle::OkCancel,
                     QStringLiteral("Connect"), [&answers](int a) { answers.push_back(a); });
    // Open has returned for both boxes, but neither callback has run yet.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QElapsedTimer t;
    t.start();
    // Events are pumped 50 ms at a time until both answers arrive, or 10 s pass, so a hung box
    // fails the check instead of hanging the test.
    while (answers.size() < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qunsetenv("LEDGRIX_MSGBOX_ANSWERS");
    qunsetenv("LEDGRIX_MSGBOX");
    EXPECT_EQ(answers, (std::vector<int>{MsgAnswer::Cancel, MsgAnswer::Ok}));
}

// A box opened beside the program (that the operator may have made the active window) owns no
// later box: answering it never takes another box away with it.
TEST(QtMessageServiceTest, AnOpenedBoxOwnsNoOtherBox) {
    // No environment variable is set, so real boxes are shown and the test clicks their buttons
    // itself.
    QtMessageService service;
    std::vector<int> answers;
    // This opens a box and returns the visible top-level widget carrying that title, or null if
    // none is found.
    const auto open = [&](const QString& title, int style) {
        service.Open(QStringLiteral("text"), style, title, [&answers](int a) { answers.push_back(a); });
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == title && w->isVisible()) return qobject_cast<QMessageBox*>(w);
        return static_cast<QMessageBox*>(nullptr);
    };
    QMessageBox* notice = open(QStringLiteral("Notice"), MsgStyle::Information);
    ASSERT_TRUE(notice);
    // The notice is made the active window, so a box that took the active window as its owner
    // would be owned by it.
    QApplication::setActiveWindow(notice);
    const QPointer<QMessageBox> question =
        open(QStringLiteral("Question"), MsgStyle::Critical | MsgStyle::OkCancel);
    ASSERT_TRUE(question);
    EXPECT_NE(OwnerOf(*question), notice);
    notice->button(QMessageBox::Ok)->click();
    // Deferred deletions are flushed now. If the question had been owned by the notice, it would
    // be deleted here and the QPointer would turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(question && question->isVisible());
    question->button(QMessageBox::Cancel)->click();
    // Answers arrive in the order the boxes were clicked, not the order they were opened.
    EXPECT_EQ(answers, (std::vector<int>{MsgAnswer::Ok, MsgAnswer::Cancel}));
}

TEST(QtMessageServiceTest, FixedPitchBoxesShowTheirTextAsWritten) {
    qputenv("LEDGRIX_MSGBOX", "window");
    QString shown;
    // Show blocks in its modal loop. This timer fires inside that loop after 50 ms and reads the
    // text of the active modal box.
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) shown = box->text();
    });
    QtMessageService service;
    EXPECT_EQ(service.Show(QStringLiteral("  /NT    no <window>\r\n  /ONCE  once"),
                           MsgStyle::Information | MsgStyle::FixedPitch, QStringLiteral("Help")),
              MsgAnswer::Ok);
    qunsetenv("LEDGRIX_MSGBOX");
    // In a fixed-pitch box the text is wrapped in <pre>, its angle brackets are escaped as
    // entities so they are shown, and CRLF becomes LF.
    EXPECT_EQ(shown, QStringLiteral("<pre>  /NT    no &lt;window&gt;\n  /ONCE  once</pre>"));
}

}  // namespace
