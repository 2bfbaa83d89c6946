/*
 * Sends the configuration core's window calls to whichever ConfigWindows the program installed,
 * and falls back to a static instance that shows nothing and cancels every picker and dialog. The
 * recording fake logs each call into `calls` as one string. It answers the pickers and the file
 * dialog from its own queues, oldest first.
 */
#include "config/core/ConfigWindows.h"

namespace {

// Shows nothing; every picker and dialog is cancelled.
class NoWindows : public ConfigWindows {
  public:
    std::optional<QString> PickProject() override { return std::nullopt; }
    std::optional<QString> PickWorkstation(const QString&) override { return std::nullopt; }
    void ShowMain() override {}
    void RefreshTree() override {}
    void SetStatusPanel(const QString&, const QString&) override {}
    std::optional<QString> OpenFile(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
};

// It has static storage, so Windows() can hand out a reference to it at any time, even before
// anything is installed or after null is set.
NoWindows g_noWindows;
ConfigWindows* g_windows = nullptr;

// Takes the front answer out of the queue. An empty queue gives nothing, which the callers return
// as a cancel. A queued nullopt also cancels, so a test can script a cancel between two real
// answers.
std::optional<QString> Next(std::deque<std::optional<QString>>& queue) {
    std::optional<QString> answer;
    if (!queue.empty()) {
        answer.swap(queue.front());
        queue.pop_front();
    }
    return answer;
}

}  // namespace

void SetConfigWindows(ConfigWindows* windows) {
    g_windows = windows;
}

ConfigWindows& Windows() {
    return g_windows ? *g_windows : g_noWindows;
}

std::optional<QString> RecordingConfigWindows::PickProject() {
    calls << QStringLiteral("PickProject");
    return Next(projects);
}

std::optional<QString> RecordingConfigWindows::PickWorkstation(const QString& project) {
    calls << QStringLiteral("PickWorkstation:") + project;
    return Next(workstations);
}

void RecordingConfigWindows::ShowMain() {
    calls << QStringLiteral("ShowMain");
}

void RecordingConfigWindows::RefreshTree() {
    calls << QStringLiteral("RefreshTree");
}

void RecordingConfigWindows::SetStatusPanel(const QString& key, const QString& text) {
    calls << QStringLiteral("Status:") + key + u'=' + text;
}

std::optional<QString> RecordingConfigWindows::OpenFile(const QString& initialFolder,
                                                        const QString& description, const QString& pattern,
                                                        bool newName) {
    calls << QStringLiteral("OpenFile:") + initialFolder + u'|' + description + u'|' + pattern +
                 (newName ? QStringLiteral("|new") : QString());
    return Next(files);
}
