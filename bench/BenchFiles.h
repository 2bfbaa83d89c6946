// Files the benchmarks lay out for a saver: settings files as the configuration program writes
// them (CRLF lines), and a workstation's group list.
#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace BenchFiles {

// Writes `text` with its "\n" as CRLF, making the folder when it is not there.
inline void WriteSettingsFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(QString(text).replace(u'\n', QStringLiteral("\r\n")).toUtf8());
}

// The workstation's Ledgrix.svl: a saver that lives alone with tags STOP and ALIVE, its log on or
// off, and the groups in their order.
inline QString WorkstationList(const QStringList& groups, const QString& duringSavingTag, bool log) {
    QString svl =
        QStringLiteral(
            "[SystemBasic]\ndbSLiveAlone=1\ndbSStopTag=STOP\ndbSAliveTag=ALIVE\ndbSDuringSavingTag=%1\n"
            "dbSUserMode=0\ndbSLogDisable=%2\ndbSLogFileName=\ndbSIsSvcDefaultPath=1\ndbSIsHideLedgrix=0\n"
            "[ModuleList]\n")
            .arg(duringSavingTag)
            .arg(log ? 0 : 1);
    for (int i = 0; i < groups.size(); ++i)
        svl += QStringLiteral("Module%1=%2,%2.svc\n").arg(i + 1).arg(groups[i]);
    return svl;
}

}  // namespace BenchFiles
