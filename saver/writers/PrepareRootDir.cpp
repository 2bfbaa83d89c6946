// Dispersed database files: the folder and file of a record come from two tags.
#include <QVariant>

#include "common/DBConnect.h"
#include "common/FileUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "common/Texts.h"
#include "saver/writers/KeptRecords.h"
#include "saver/writers/WriterUtil.h"
#include "saver/writers/Writers.h"

namespace {

const TextPair kOpenError{"Open database error!", "開啟資料庫失敗!"};
const TextPair kOpenErrorString{"Open database connectionstring: ", "資料庫連結字串:"};
const TextPair kOpenErrorCaption{"Open database error", "開啟資料庫失敗"};
const TextPair kTemplateItself{"The dispersed file would be the template database itself: ",
                               "分散檔案將會是範本資料庫本身: "};

// The connection string of the dispersed file P: the generic pieces with the Jet password, the
// data source (or, with an Excel driver, DBQ) naming P.
QString BuildConnectionString(const xSvcSettings& s, const QString& P) {
    return BuildDBConnectionString(P, s.dbProvider, s.dbDriver, P, s.dbInitialCatalog, s.dbUserID,
                                   s.dbPassword, s.dbPersistSecurityInfo, false, s.dbExtendedProperties);
}

// How the opening of a dispersed file ended: `failure` says why it did not open (empty when it
// did); `raised` tells a failure before or during the open, after which the preparation stops.
struct Opening {
    QString failure;
    bool raised = false;
};

// Opens `conn` on the dispersed file P in folder D: the folder made, the file made from the
// template when missing (`showPath`: the main window shows it), the lock properties set. The
// designed lines and boxes of a failure (the lines left out while the group's failures are counted).
ado::Task<Opening> OpenDispersedFileOn(int16_t g, xSvcSettings& s, const xRuntimeInfo& r, const QString& D,
                                       const QString& P, std::shared_ptr<ado::Connection> conn,
                                       bool showPath) {
    Opening opening;
    // The configured database file is the template of every dispersed file, and never one of them.
    if (FileUtil::IsSameFile(P, s.dbFullPath)) opening.failure = Tx(kTemplateItself) + P;

    if (!FileUtil::FolderExists(D)) FileUtil::MakeFullDir(D);
    // The template is copied through the database engine, which may hold it open for another
    // group meanwhile.
    if (opening.failure.isEmpty() && !FileUtil::FileExists(P)) {
        opening.failure = ado::CopyDatabaseFile(s.dbFullPath, P);
        if (opening.failure.isEmpty()) {
            if (showPath) WriterUtil::ShowTargetPath(P);
            WriteLog(WriterUtil::NowText() + QStringLiteral(" | Message | Ledgrix.") + r.ModuleName +
                     QStringLiteral(" | ") + QStringLiteral("DBFullPath") + QStringLiteral(" = ") + P);
        }
    }

    const QString connectionString = BuildConnectionString(s, P);
    // The boxes show the string with its password masked.
    const QString shown = ado::MaskPasswords(connectionString);
    if (State().DebugLevel > 0)
        MsgBox(QStringLiteral("準備開啟資料庫:\r\n資料庫連結字串:") + shown, MsgStyle::Information,
               QStringLiteral("準備開啟資料庫"));

    opening.raised = !opening.failure.isEmpty();
    try {
        if (!opening.raised) co_await conn->OpenAsync(connectionString);
    } catch (const ado::Error& e) {
        opening.raised = true;
        opening.failure = e.Description;
    }
    if (opening.raised) {
        if (!KeptRecords::FailureToldBefore(g, KeptRecords::Kind::Database))
            WriteLogLines({WriterUtil::NowText() + QStringLiteral(" | Message | Ledgrix.") + r.ModuleName +
                               QStringLiteral(" | Prepare RootDir Fail!  "),
                           QStringLiteral("Error Description: ") + opening.failure});
        if (State().DebugLevel > 0) {
            MsgBox(QStringLiteral("開啟資料庫失敗!\r\n資料庫連結字串:") + shown +
                       QStringLiteral("\r\n錯誤訊息:") + opening.failure,
                   MsgStyle::Critical, QStringLiteral("開啟資料庫失敗"));
            sysExit(-1);
        }
        co_return opening;
    }

    auto& props = conn->GetProperties();
    for (const char* name : {"Jet OLEDB:Lock Retry", "Jet OLEDB:Lock Delay"}) {
        if (SettingUtil::IsInCollection(QString::fromLatin1(name), props, true))
            props.Find(QString::fromLatin1(name))->Value = QVariant::fromValue<qint16>(100);
    }

    if (conn->State() != ado::adStateOpen) {
        const int li = State().LanguageIndex;
        if (li == 0 || li == 1) {
            State().ErrorText =
                Tx(kOpenError) + QStringLiteral("\r\n") + Tx(kOpenErrorString) + conn->ConnectionString();
            State().ErrorCaption = Tx(kOpenErrorCaption);
        }
        opening.failure = Tx(kOpenError) + u' ' + Tx(kOpenErrorString) + conn->ConnectionString();
        const QString line = WriterUtil::NowText() + QStringLiteral(" | Message | Ledgrix.") + r.ModuleName +
                             QStringLiteral(" | Prepare RootDir Fail!  ") + State().ErrorText;
        // The message's own line break stands in the log; the connection string stays on its line.
        const qsizetype lineBreak = line.indexOf(QStringLiteral("\r\n"));
        if (lineBreak < 0)
            WriteLog(line);
        else
            WriteLogLines({line.left(lineBreak), line.mid(lineBreak + 2)});
        if (State().DebugLevel > 0) {
            MsgBox(line, MsgStyle::Critical, State().ErrorCaption);
            sysExit(-1);
        }
    }
    co_return opening;
}

}  // namespace

WriterUtil::DispersedPath DispersedFileOfRecord(xSvcSettings& s, const xRuntimeInfo& r) {
    const QString templateName = FileUtil::GetFileName(s.dbFullPath);
    WriterUtil::DispersedPath path =
        WriterUtil::ResolveDispersedPath(s.dbSDirTag, s.dbSFileNameTag, s.dbSDataBaseRootDir, s.dbFullPath,
                                         templateName, r.ModuleName, QStringLiteral("dbSDB"));
    // A path that names the template (any spelling, a link) is refused like a bad name; the file
    // the group holds open passed this look when it was opened.
    if (!(WriterUtil::IsOpen(r.conn) && r.LastdbSFullPath == path.full) &&
        FileUtil::IsSameFile(path.full, s.dbFullPath)) {
        WriteLog(WriterUtil::BadFullPathLine(r.ModuleName, QStringLiteral("dbSDB"), path.full));
        path.full = s.dbSDataBaseRootDir + templateName;
    }
    return path;
}

ado::Task<void> PrepareRootDir(int16_t groupIndex) {
    GroupWork work = co_await GroupWork::Take(groupIndex);
    co_await PrepareRootDir(work);
}

ado::Task<void> PrepareRootDir(GroupWork& work, QString* cause, const WriterUtil::DispersedPath* file) {
    xSvcSettings& s = work.S();
    xRuntimeInfo& r = work.R();
    if (cause) cause->clear();

    const WriterUtil::DispersedPath path = file ? *file : DispersedFileOfRecord(s, r);
    const QString& P = path.full;

    // The open connection goes on while the target file is the same (an Excel one only with
    // keep-alive).
    if (WriterUtil::IsOpen(r.conn) && r.LastdbSFullPath == P &&
        (!WriterUtil::IsExcelTarget(s) || s.dbSKeepConnectionAliveAfterSaveDataForExcel == 1))
        co_return;

    if (!s.dbDriver.toUpper().contains(QLatin1String("EXCEL"))) s.dbDataSource = P;
    r.rs.reset();
    r.conn = std::make_shared<ado::Connection>();
    const std::shared_ptr<ado::Connection> conn = r.conn;
    const Opening opening = co_await OpenDispersedFileOn(work.Index(), s, r, path.folder, P, conn, true);
    if (cause) *cause = opening.failure;
    if (opening.raised) co_return;

    if (r.LastdbSFullPath.toUpper() != P.toUpper() && s.dbSCount2Zero) r.NumRecordsSaved = 0;
    r.LastdbSFilePath = path.folder;
    r.LastdbSFileName = path.file;
    r.LastdbSFullPath = P;
}

ado::Task<QString> OpenDispersedFile(GroupWork& work, const WriterUtil::DispersedPath& file,
                                     std::shared_ptr<ado::Connection> conn) {
    const Opening opening =
        co_await OpenDispersedFileOn(work.Index(), work.S(), work.R(), file.folder, file.full, conn, false);
    co_return opening.failure;
}
