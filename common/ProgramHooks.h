// What the shared code needs of the program that runs it: the orderly exit, the log writer,
// the processing of pending window messages and the message boxes. Each program installs its
// own; tests install recording fakes.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/msgbox/MessageService.h"

// Thrown by the test exit hook in place of ending the process.
struct ProgramExit : std::runtime_error {
    int code;
    explicit ProgramExit(int c) : std::runtime_error("program exit"), code(c) {}
};

// Records every box; answers from a queue, else the box's default button. With `holdOpened`, a
// box opened without waiting stays unanswered until the test answers it (`unanswered`, in order).
class RecordingMessageService : public MessageService {
  public:
    struct Box {
        QString text;
        int style;
        QString title;
    };
    std::vector<Box> boxes;
    std::vector<int> answers;
    bool holdOpened = false;
    std::vector<std::function<void(int)>> unanswered;
    int Show(const QString& text, int style, const QString& title) override;
    void Open(const QString& text, int style, const QString& title,
              std::function<void(int)> answered) override;
};

namespace ProgramHooks {

using ExitFn = std::function<void(int)>;  // must not return
// One log entry: its lines, each written on a line of its own.
using LogFn = std::function<void(const QStringList&)>;
using EventsFn = std::function<void()>;

void SetExit(ExitFn fn);
// The immediate end without the orderly exit (tests: throws ProgramExit like the exit hook).
void SetEndProcess(ExitFn fn);
void SetLog(LogFn fn);
// The writer of notices (WriteLogNotice); without one, they go to the log writer.
void SetNoticeLog(LogFn fn);
void SetProcessEvents(EventsFn fn);
void SetMessageService(MessageService* service);  // not owned; installed as the program's service
// The installed service, else one that records the boxes and gives their default answers.
MessageService* Messages();

// For tests: exit throws ProgramExit, logs collect into `log` (an entry's lines joined by CR LF),
// events do nothing, boxes are recorded by `boxes`.
void InstallTestHooks(QStringList* log, RecordingMessageService* boxes);

// The last box shown since the last log line, once: the box that a program ends on right after
// it. Empty when a log line came after the box.
struct ShownBox {
    QString text;
    int style = 0;
    QString title;
};
std::optional<ShownBox> TakeBoxSinceLastLogLine();

}  // namespace ProgramHooks

// The running program's orderly exit. Never returns.
[[noreturn]] void sysExit(int code);
// Ends the process at once, without the orderly exit. Never returns.
[[noreturn]] void EndProcessNow(int code);
// The running program's log writer: one whole log line. Whatever the text holds stays on that
// one line.
void WriteLog(const QString& line);
// One log entry of designed lines (a failure and its description, a line and an empty line):
// each text on a line of its own, and whatever a text holds stays on its line.
void WriteLogLines(const QStringList& lines);
// A log line that a plant engineer must see though it warns of nothing (records kept and written
// later): where the log file does not take it, it reaches standard error as Warning and Error
// lines do.
void WriteLogNotice(const QString& line);
// Processes pending window messages.
void DoEvents();
// One message box through the message service, waiting for its answer.
int MsgBox(const QString& text, int style = MsgStyle::OkOnly, const QString& title = QString());
// A box that only informs: shown, and the program goes on at once, beside it.
void MsgNotice(const QString& text, int style, const QString& title);
// A box that asks without holding anything up: the program goes on, and `answered` runs with the
// answer once it is given (at once where no window waits on it). The box counts as the last box
// shown when its answer comes, so that an end it decides on names it.
void MsgAsk(const QString& text, int style, const QString& title, std::function<void(int)> answered);
