/*
 * Builds ADO connection strings for file databases, SQL Server and MySQL, and opens a caller's
 * connection with them. Each opener first checks the file path with CheckFile, then hands the
 * built string to OpenWith, which closes an open connection, opens it, and sets Jet lock retry and
 * delay where the provider has those properties. OpenDBConnectionByType looks up a type's
 * provider, driver and flags among the program-state templates and routes to one of the three
 * openers. Failures are reported through the optional why text and, depending on the interactive
 * and debug settings of the shared program state, by message boxes and a call to sysExit.
 */
#include "common/DBConnect.h"

#include "common/FileUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/Texts.h"

namespace {

// Line break used to join the lines of the message-box texts.
const QString CRLF = QStringLiteral("\r\n");

// Each pair holds an English and a Chinese text, given to Tx; the English tail of kNotOpenTail is
// empty.
const TextPair kMissingFileText = {"Fail to open Database!\r\nThe database file path [",
                                   "開啟資料庫失敗!\r\n資料庫檔案路徑 ["};
const TextPair kMissingFileTail = {"] does not exist.", "] 不存在, 本程式無法執行!"};
const TextPair kOpenErrorCaption = {"Open database error", "開啟資料庫錯誤"};
const TextPair kNotOpenText = {"Open database error!\r\nOpen database connection string:",
                               "開啟資料庫錯誤!\r\n資料庫連結字串:"};
const TextPair kNotOpenTail = {"", "\r\n本程式無法執行!"};

// Case-insensitive, so a driver name such as "Microsoft Excel Driver (*.xls)" counts as Excel.
bool IsExcelDriver(const QString& driver) {
    return driver.toUpper().contains(QLatin1String("EXCEL"));
}

// Step 1 of every opener: a named file must exist.
bool CheckFile(const QString& fullPath, QString* why) {
    // An empty path passes, so server databases that have no file skip this check.
    if (fullPath.isEmpty() || FileUtil::FileExists(fullPath)) return true;
    if (why) *why = QStringLiteral("Could not find file '%1'.").arg(fullPath);
    ProgramState& st = State();
    // A message is shown only when not interactive or when debugging; in interactive use without
    // debugging, the failure is reported only through why.
    if (st.IsInteractive == 0 || st.DebugLevel > 0) {
        // For other language indexes the error text and caption already in the program state are
        // shown unchanged.
        if (st.LanguageIndex == 0 || st.LanguageIndex == 1) {
            st.ErrorText = Tx(kMissingFileText) + fullPath + Tx(kMissingFileTail);
            st.ErrorCaption = Tx(kOpenErrorCaption);
        }
        MsgBox(st.ErrorText, MsgStyle::Critical, st.ErrorCaption);
        // Only non-interactive runs call sysExit after the message.
        if (st.IsInteractive == 0) sysExit(-1);
    }
    return false;
}

// Steps 4 to 8 of every opener.
bool OpenWith(ado::Connection& conn, const QString& connectionString, QString* why) {
    ProgramState& st = State();
    // The masked string is used only in the debug messages; the real string is what Open receives.
    const QString shown = ado::MaskPasswords(connectionString);
    if (st.DebugLevel > 0)
        MsgBox(QStringLiteral("準備開啟資料庫:") + CRLF + QStringLiteral("資料庫連結字串:") + shown,
               MsgStyle::Information, QStringLiteral("準備開啟資料庫"));
    // An already open connection is closed so Open is always called on a closed connection.
    if (conn.State() == ado::adStateOpen) conn.Close();
    try {
        // User and password arguments are empty, so credentials come from the connection string
        // alone.
        conn.Open(connectionString, QString(), QString(), -1);
    } catch (const ado::Error& e) {
        if (why) *why = e.Description;
        if (st.DebugLevel > 0)
            MsgBox(QStringLiteral("開啟資料庫失敗!") + CRLF + QStringLiteral("資料庫連結字串:") + shown +
                       CRLF + QStringLiteral("錯誤代碼:") + QString::number(e.Number) + CRLF +
                       QStringLiteral("錯誤說明:") + e.Description + CRLF + QStringLiteral("本程式無法執行!"),
                   MsgStyle::Critical, QStringLiteral("開啟資料庫失敗"));
        // The driver's error description was already stored in why, so the caller sees it even
        // without debugging.
        return false;
    }
    // Both Jet lock properties are set to 100 only when the provider exposes them; other providers
    // have no such properties and are left alone.
    for (const char* name : {"Jet OLEDB:Lock Retry", "Jet OLEDB:Lock Delay"})
        if (ado::Property* p = conn.GetProperties().Find(QString::fromLatin1(name)))
            p->Value = QVariant::fromValue<short>(100);
    // Open can return without throwing yet leave the connection not open; that case is handled
    // below.
    if (conn.State() == ado::adStateOpen) return true;
    // In interactive use this case returns false without a message and leaves why untouched.
    if (st.IsInteractive == 0) {
        if (st.LanguageIndex == 0 || st.LanguageIndex == 1)
            st.ErrorText = Tx(kNotOpenText) + conn.ConnectionString() + Tx(kNotOpenTail);
        st.ErrorCaption = QStringLiteral("Open database error");
        MsgBox(st.ErrorText, MsgStyle::Critical, st.ErrorCaption);
        sysExit(-1);
    }
    return false;
}

// Every value of a connection string is quoted when the reader would misread it, so no value
// can end its piece early or add a piece of its own. A driver or extended properties already
// written as one quoted value stay as written.
QString V(const QString& value) {
    return ado::QuoteConnectionValue(value);
}
// Used for Driver and Extended Properties values.
QString Q(const QString& value) {
    return ado::QuoteConnectionValue(value, true);
}

// Shared by the SQL Server and MySQL builders, which differ only in the catalog and server keys.
// The server value comes last with no trailing ";"; for MySQL with server db1 and catalog sales
// (plain values) the string ends "DATABASE=sales;SERVER=db1".
QString SqlServerFamily(const QString& fullPath, const QString& provider, const QString& driver,
                        const QString& dataSource, const QString& catalogKey, const QString& initialCatalog,
                        const QString& serverKey, const QString& userID, const QString& password,
                        const QString& persistSecurityInfo) {
    QString s;
    s += QStringLiteral("Provider=") + V(provider) + u';';
    s += QStringLiteral("Password=") + V(password) + u';';
    s += QStringLiteral("Persist Security Info=") + V(persistSecurityInfo) + u';';
    s += QStringLiteral("User ID=") + V(userID) + u';';
    if (!driver.isEmpty()) s += QStringLiteral("Driver=") + Q(driver) + u';';
    // For an Excel driver the file path goes in DBQ, followed by ReadOnly=0.
    if (IsExcelDriver(driver)) s += QStringLiteral("DBQ=") + V(fullPath) + QStringLiteral(";ReadOnly=0; ");
    if (!initialCatalog.isEmpty()) s += catalogKey + V(initialCatalog) + u';';
    s += serverKey + V(dataSource);
    return s;
}

}  // namespace

QString BuildDBConnectionString(const QString& fullPath, const QString& provider, const QString& driver,
                                const QString& dataSource, const QString& initialCatalog,
                                const QString& userID, const QString& password,
                                const QString& persistSecurityInfo, bool noOLEDB,
                                const QString& extendedProperties) {
    const bool excel = IsExcelDriver(driver);
    // A non-Excel file database with no data source uses its file path instead, so an Access file
    // C:\a.mdb becomes "Data Source=C:\a.mdb;".
    const QString source = dataSource.isEmpty() && !excel ? fullPath : dataSource;
    QString s;
    s += QStringLiteral("Provider=") + V(provider) + u';';
    s += QStringLiteral("Persist Security Info=") + V(persistSecurityInfo) + u';';
    s += QStringLiteral("User ID=") + V(userID) + u';';
    if (!driver.isEmpty()) s += QStringLiteral("Driver=") + Q(driver) + u';';
    if (excel) s += QStringLiteral("DBQ=") + V(fullPath) + QStringLiteral(";ReadOnly=0; ");
    if (!initialCatalog.isEmpty()) s += QStringLiteral("Initial Catalog=") + V(initialCatalog) + u';';
    // Excel reads its file from DBQ, so Data Source is written empty.
    if (excel)
        s += QStringLiteral("Data Source=;");
    else
        s += QStringLiteral("Data Source=") + V(source) + u';';
    // Without OLE DB the password uses the plain Password key; with it, the Jet database password
    // key, whose value goes through DoubleQuoteConnectionValue instead of V.
    if (noOLEDB)
        s += QStringLiteral("Password=") + V(password) + u';';
    else
        s +=
            QStringLiteral("Jet OLEDB:Database Password=") + ado::DoubleQuoteConnectionValue(password) + u';';
    if (!extendedProperties.isEmpty())
        s += QStringLiteral("Extended Properties=") + Q(extendedProperties) + u';';
    return s;
}

QString BuildSQLServerConnectionString(const QString& fullPath, const QString& provider,
                                       const QString& driver, const QString& dataSource,
                                       const QString& initialCatalog, const QString& userID,
                                       const QString& password, const QString& persistSecurityInfo) {
    return SqlServerFamily(fullPath, provider, driver, dataSource, QStringLiteral("Initial Catalog="),
                           initialCatalog, QStringLiteral("Data Source="), userID, password,
                           persistSecurityInfo);
}

QString BuildMySQLConnectionString(const QString& fullPath, const QString& provider, const QString& driver,
                                   const QString& dataSource, const QString& initialCatalog,
                                   const QString& userID, const QString& password,
                                   const QString& persistSecurityInfo) {
    return SqlServerFamily(fullPath, provider, driver, dataSource, QStringLiteral("DATABASE="),
                           initialCatalog, QStringLiteral("SERVER="), userID, password, persistSecurityInfo);
}

bool OpenDBConnection(ado::Connection& conn, const QString& fullPath, const QString& provider,
                      const QString& driver, const QString& dataSource, const QString& initialCatalog,
                      const QString& userID, const QString& password, const QString& persistSecurityInfo,
                      bool noOLEDB, const QString& extendedProperties, QString* why) {
    if (!CheckFile(fullPath, why)) return false;
    return OpenWith(conn,
                    BuildDBConnectionString(fullPath, provider, driver, dataSource, initialCatalog, userID,
                                            password, persistSecurityInfo, noOLEDB, extendedProperties),
                    why);
}

// The unnamed bool is accepted to match the other openers' parameters but not used; the SQL Server
// string has no noOLEDB form.
bool OpenSQLServerConnection(ado::Connection& conn, const QString& fullPath, const QString& provider,
                             const QString& driver, const QString& dataSource, const QString& initialCatalog,
                             const QString& userID, const QString& password,
                             const QString& persistSecurityInfo, bool, QString* why) {
    if (!CheckFile(fullPath, why)) return false;
    return OpenWith(conn,
                    BuildSQLServerConnectionString(fullPath, provider, driver, dataSource, initialCatalog,
                                                   userID, password, persistSecurityInfo),
                    why);
}

bool OpenMySQLConnection(ado::Connection& conn, const QString& fullPath, const QString& provider,
                         const QString& driver, const QString& dataSource, const QString& initialCatalog,
                         const QString& userID, const QString& password, const QString& persistSecurityInfo,
                         bool, QString* why) {
    if (!CheckFile(fullPath, why)) return false;
    return OpenWith(conn,
                    BuildMySQLConnectionString(fullPath, provider, driver, dataSource, initialCatalog, userID,
                                               password, persistSecurityInfo),
                    why);
}

bool OpenDBConnectionByType(const QString& typeName, const QString& fullPath, const QString& serverName,
                            const QString& oracleDataSource, const QString& databaseName,
                            const QString& userID, const QString& password, ado::Connection& conn,
                            QString* why) {
    QString dataSource, catalog;
    // Only SQL Server and MySQL use the server name and database name; Oracle uses its own data
    // source and no catalog, and any other type gets neither, so BuildDBConnectionString falls
    // back to the file path.
    if (typeName == QLatin1String("SQLSERVER") || typeName == QLatin1String("MYSQL")) {
        dataSource = serverName;
        catalog = databaseName;
    } else if (typeName == QLatin1String("ORACLE")) {
        dataSource = oracleDataSource;
    }
    ProgramState& st = State();
    const xDBSettings* found = nullptr;
    // Templates are numbered from 1 and the search stops at both the state's count and
    // kMaxDBTypes.
    for (int i = 1; i <= st.DBTypeCount && i <= kMaxDBTypes; ++i) {
        const xDBSettings& t = st.Template(i);
        // Only the template name is upper-cased, so typeName must be given in upper case; "mysql"
        // matches no template and the call returns false.
        if (t.DBTypeName.toUpper() == typeName) {
            found = &t;
            break;
        }
    }
    if (!found) return false;
    // The found template is copied before the openers run.
    const xDBSettings t = *found;
    if (typeName == QLatin1String("SQLSERVER"))
        return OpenSQLServerConnection(conn, fullPath, t.dbProvider, t.dbDriver, dataSource, catalog, userID,
                                       password, t.dbPersistSecurityInfo, t.dbNoOLEBDB, why);
    if (typeName == QLatin1String("MYSQL"))
        return OpenMySQLConnection(conn, fullPath, t.dbProvider, t.dbDriver, dataSource, catalog, userID,
                                   password, t.dbPersistSecurityInfo, t.dbNoOLEBDB, why);
    // Every type other than SQL Server and MySQL, Oracle included, opens through the file-database
    // builder, the only one that takes extended properties.
    return OpenDBConnection(conn, fullPath, t.dbProvider, t.dbDriver, dataSource, catalog, userID, password,
                            t.dbPersistSecurityInfo, t.dbNoOLEBDB, t.dbExtendedProperties, why);
}
