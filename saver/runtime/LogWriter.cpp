#include "saver/runtime/LogWriter.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "common/DateUtil.h"
#include "common/Failure.h"
#include "common/FileUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/Texts.h"
#include "saver/SaverState.h"
#include "saver/runtime/SaverWindow.h"

namespace {

int g_holds = 0;
// The last line with a level was a Warning or an Error line: the lines without a level after it
// (a failure's description) belong to it.
bool g_lastWarnedOrFailed = false;

const TextPair kLogOff{
    "Ledgrix: the log file is off for this workstation; Warning and Error lines go to standard error. "
    "To keep a log, check File > Basic settings... > \"Log all runtime actions\" in LedgrixConfig "
    "and save the project.",
    "Ledgrix: 此工作站未啟用記錄檔; Warning 與 Error 訊息寫到標準錯誤輸出。"
    "若要保留記錄檔, 請在 LedgrixConfig 的 檔案 > 基本設定 中勾選「記錄執行階段的所有動作」並儲存專案。"};

void StandardErrorLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Which lines of an entry are Warning or Error lines, or belong to one. A line's level is its
// second field ("<time> | <level> | <source> | <text>").
std::vector<bool> WarningsAndErrors(const QStringList& lines) {
    std::vector<bool> marked;
    marked.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines) {
        const qsizetype a = line.indexOf(u'|');
        const qsizetype b = a < 0 ? -1 : line.indexOf(u'|', a + 1);
        const QStringView level = b < 0 ? QStringView() : QStringView(line).mid(a + 1, b - a - 1).trimmed();
        if (level == u"Warning" || level == u"Error")
            g_lastWarnedOrFailed = true;
        else if (level == u"Message")
            g_lastWarnedOrFailed = false;
        marked.push_back(g_lastWarnedOrFailed);
    }
    return marked;
}

// Appends one entry to the log file. False when file logging is off or not ready, or the file
// did not take the entry; `told` then names a line the file keeps part of.
bool AppendToLogFile(const QString& text, QString& told) {
    SaverState& sv = Saver();
    if (!sv.IsLogFileReady || State().dbSLogDisable != 0) return false;
    // Only a regular file takes the line: a pipe put in its place would stop the saver, a device
    // would be written over.
    const QString path = LedgrixRuntimeUtil::LogFileName();
    if (!FileUtil::FileExists(path)) return false;
    std::optional<TextFileStream> stream;
    try {
        stream.emplace(path, TextFileStream::Mode::Append);
        sv.LogFileStreamSet = true;
        stream->Write(text + QStringLiteral("\r\n"));
        return true;
    } catch (const Failure& e) {
        // A line the file keeps part of is told; the file's next line starts on a line of its own.
        if (stream && stream->KeepsPartOfALine())
            told = DateUtil::Format(DateUtil::Now(), QStringLiteral("yyyy/MM/dd HH:mm:ss AMPM")) +
                   QStringLiteral(" | Error | Ledgrix.System | ") +
                   LedgrixRuntimeUtil::OneLogLine(e.description);
        return false;
    }
}

}  // namespace

namespace LedgrixRuntimeUtil {

HeldLogList::HeldLogList() {
    ++g_holds;
}

HeldLogList::~HeldLogList() {
    if (--g_holds == 0) ShowHeldLogLines();
}

void ShowHeldLogLines() {
    Window().ShowHeldLogLines();
}

QString LogFileName() {
    const ProgramState& st = State();
    if (!st.dbSLogFileName.isEmpty()) return st.dbSLogFileName;
    return FileUtil::GetParentFolderName(st.WorkstationFilePath) + u'\\' +
           FileUtil::GetBaseName(st.WorkstationFilePath) + QStringLiteral(".log");
}

namespace {

bool IsEscaped(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString OneLogLine(const QString& text) {
    QString out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!IsEscaped(c)) continue;
        out += QStringView(text).mid(from, i - from);
        from = i + 1;
        if (c == u'\r')
            out += QLatin1String("<CR>");
        else if (c == u'\n')
            out += QLatin1String("<LF>");
        else if (c == u'\t')
            out += QLatin1String("<TAB>");
        else
            out += QLatin1String("<U+") + QString::number(c, 16).toUpper().rightJustified(4, u'0') + u'>';
    }
    if (from == 0) return text;  // nothing to escape
    out += QStringView(text).mid(from);
    return out;
}

void WriteLog(const QString& text) {
    LedgrixRuntimeUtil::WriteLogLines(QStringList{text});
}

namespace {

// One log entry; `notice`: each of its lines goes to standard error where the file does not take
// it, else only its Warning and Error lines (and the lines that belong to them).
void WriteEntry(const QStringList& lines, bool notice) {
    QStringList shown;
    shown.reserve(lines.size());
    for (const QString& line : lines) shown << OneLogLine(line);
    const QString text = shown.join(QStringLiteral("\r\n"));
    Window().AddLogLine(text, g_holds > 0);

    // The file gets the whole line; a file that cannot be opened or written loses only this
    // line of the file, never the list line. Its Warning and Error lines then go to standard
    // error, as do those of a saver whose log file is off or not decided on yet (before the
    // workstation settings are read).
    const std::vector<bool> warned = WarningsAndErrors(shown);
    QString told;
    if (AppendToLogFile(text, told)) return;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (notice || warned[static_cast<size_t>(i)]) StandardErrorLine(shown[i]);
    if (told.isEmpty()) return;
    Window().AddLogLine(told, g_holds > 0);
    StandardErrorLine(told);
}

}  // namespace

void WriteLogLines(const QStringList& lines) {
    WriteEntry(lines, false);
}

void WriteLogNotice(const QString& text) {
    WriteEntry(QStringList{text}, true);
}

void TellLogFileOff() {
    StandardErrorLine(Tx(kLogOff));
}

void WriteStandardError(const QString& line) {
    if (!line.isEmpty()) StandardErrorLine(OneLogLine(line));
}

}  // namespace LedgrixRuntimeUtil

void InstallSaverLog() {
    ProgramHooks::SetLog([](const QStringList& lines) { LedgrixRuntimeUtil::WriteLogLines(lines); });
    ProgramHooks::SetNoticeLog([](const QStringList& lines) {
        for (const QString& line : lines) LedgrixRuntimeUtil::WriteLogNotice(line);
    });
}
