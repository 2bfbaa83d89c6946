/*
 * Keeps the program's replaceable hooks in file-level globals and routes the shared exit, log,
 * event and message-box calls through them, with fallbacks when a hook is unset. Each log write
 * clears the remembered box and each box shown or answered sets it, so TakeBoxSinceLastLogLine
 * reports a box only when no log line followed it. The recording service answers boxes from a
 * queue for tests.
 */
#include "common/ProgramHooks.h"

#include <cstdlib>
#include <utility>

namespace {
ProgramHooks::ExitFn g_exit;
ProgramHooks::ExitFn g_endProcess;
ProgramHooks::LogFn g_log;
ProgramHooks::LogFn g_notice;
ProgramHooks::EventsFn g_events;
// Used by Messages when no service is installed.
RecordingMessageService g_fallbackMessages;
std::optional<ProgramHooks::ShownBox> g_boxSinceLog;
}  // namespace

int RecordingMessageService::Show(const QString& text, int style, const QString& title) {
    boxes.push_back({text, style, title});
    // Answers are taken front first; with the queue empty, each box gets DefaultAnswer for its
    // style.
    if (answers.empty()) return DefaultAnswer(style);
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
}

void RecordingMessageService::Open(const QString& text, int style, const QString& title,
                                   std::function<void(int)> answered) {
    // Without holdOpened the box goes to the base class's Open.
    if (!holdOpened) return MessageService::Open(text, style, title, std::move(answered));
    boxes.push_back({text, style, title});
    unanswered.push_back(std::move(answered));
}

namespace ProgramHooks {

void SetExit(ExitFn fn) {
    g_exit = std::move(fn);
}
void SetEndProcess(ExitFn fn) {
    g_endProcess = std::move(fn);
}
void SetLog(LogFn fn) {
    g_log = std::move(fn);
}
void SetNoticeLog(LogFn fn) {
    g_notice = std::move(fn);
}
void SetProcessEvents(EventsFn fn) {
    g_events = std::move(fn);
}
void SetMessageService(MessageService* service) {
    InstallMessageService(service);
}
MessageService* Messages() {
    MessageService* installed = InstalledMessageService();
    return installed ? installed : &g_fallbackMessages;
}

std::optional<ShownBox> TakeBoxSinceLastLogLine() {
    std::optional<ShownBox> box;
    // Swapping leaves the stored box empty, so a second call gives nothing.
    box.swap(g_boxSinceLog);
    return box;
}

void InstallTestHooks(QStringList* log, RecordingMessageService* boxes) {
    SetExit([](int code) { throw ProgramExit(code); });
    SetEndProcess([](int code) { throw ProgramExit(code); });
    SetLog([log](const QStringList& lines) {
        // A null log pointer discards the entries.
        if (log) log->append(lines.join(QStringLiteral("\r\n")));
    });
    // With no notice writer, WriteLogNotice sends notices through WriteLog into the same log.
    SetNoticeLog(nullptr);
    SetProcessEvents([] {});
    SetMessageService(boxes);
    g_boxSinceLog.reset();
}

}  // namespace ProgramHooks

void sysExit(int code) {
    if (g_exit) g_exit(code);
    // Reached when no hook is set or it returns; any nonzero code exits with 1.
    std::exit(code == 0 ? 0 : 1);
}

void EndProcessNow(int code) {
    if (g_endProcess) g_endProcess(code);
    std::exit(code == 0 ? 0 : 1);
}

void WriteLog(const QString& line) {
    WriteLogLines(QStringList{line});
}

void WriteLogLines(const QStringList& lines) {
    // Cleared before writing, so a box followed by any log line is no longer reported.
    g_boxSinceLog.reset();
    if (g_log) g_log(lines);
}

void WriteLogNotice(const QString& line) {
    if (!g_notice) return WriteLog(line);
    g_boxSinceLog.reset();
    g_notice(QStringList{line});
}

void DoEvents() {
    if (g_events) g_events();
}

int MsgBox(const QString& text, int style, const QString& title) {
    const int answer = ProgramHooks::Messages()->Show(text, style, title);
    // Recorded after Show returns, so the box counts once it is answered.
    g_boxSinceLog = ProgramHooks::ShownBox{text, style, title};
    return answer;
}

void MsgNotice(const QString& text, int style, const QString& title) {
    ProgramHooks::Messages()->Open(text, style, title, nullptr);
    g_boxSinceLog = ProgramHooks::ShownBox{text, style, title};
}

void MsgAsk(const QString& text, int style, const QString& title, std::function<void(int)> answered) {
    ProgramHooks::Messages()->Open(
        text, style, title,
        [box = ProgramHooks::ShownBox{text, style, title}, answered = std::move(answered)](int a) {
            // Set only when the answer comes, so a log line written while the box waits does not
            // hide it.
            g_boxSinceLog = box;
            if (answered) answered(a);
        });
}
