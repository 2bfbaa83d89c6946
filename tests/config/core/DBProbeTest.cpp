// Probing live databases: SQLite files for the Access and Excel types, the test MariaDB server.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/DBConnect.h"
#include "config/core/DBProbe.h"
#include "platform/ado/Ado.h"
#include "tests/config/core/ConfigFixture.h"
#include "tests/support/SilentServer.h"

using namespace DBProbeUtil;

namespace {

QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// Collects the first count names but reads them from index 1 up to count, so slot 0 is never read
// and the vector must hold at least count+1 entries. For example, a count of 2 yields names[1] and
// names[2].
QStringList Listed(const std::vector<QString>& names, int count) {
    QStringList l;
    for (int i = 1; i <= count; ++i) l << names[static_cast<size_t>(i)];
    return l;
}

}  // namespace

class DBProbeTest : public ConfigFixture {
  protected:
    // Every test starts from the same database file. It holds a table with an autoincrement key
    // and one row, a view on that table, and a table whose name ends in "$". This lets listings be
    // checked against a view, a sheet-style name and the engine's own tables.
    void SetUp() override {
        ConfigFixture::SetUp();
        file = Path(QStringLiteral("Project/P/dat/a.mdb"));
        SqliteRows(file,
                   {QStringLiteral("CREATE TABLE Log1 (Id INTEGER PRIMARY KEY AUTOINCREMENT, Time DATETIME, "
                                   "Flow DOUBLE)"),
                    QStringLiteral("INSERT INTO Log1 (Flow) VALUES (1)"),
                    QStringLiteral("CREATE VIEW V1 AS SELECT * FROM Log1"),
                    QStringLiteral("CREATE TABLE [Sheet1$] (A TEXT)")});
    }
    // A save group of the file with these field names.
    SaveGroupRecord& Group(const QStringList& fields) {
        // Each call rewrites save group 1 in full, so a test calls Group({}) again to start clean
        // before changing a single setting. The table name is given in lower case, although the
        // table was created as Log1.
        SaveGroupRecord& g = State().Group(1);
        g.S().dbDBTypeName = QStringLiteral("access");
        g.S().dbProvider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
        g.S().dbFullPath = file;
        g.S().dbTableName = QStringLiteral("log1");
        g.FieldCount = 0;
        // FieldCount is reset to zero and pre-incremented, so the fields are numbered 1 to n in
        // list order. An empty list leaves the group with no fields.
        for (const QString& f : fields) g.F(++g.FieldCount).FieldName = f;
        return g;
    }
    // Path of the database file made in SetUp; Group points every save group at it.
    QString file;
};

// The same file is opened through two connection strings, one plain and one with the spreadsheet
// property, so the listing can be compared by database type on identical contents.
TEST_F(DBProbeTest, FileDatabasesListTheirTablesOrSheetsButNeverTheEnginesOwn) {
    ado::Connection access, excel;
    access.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
    excel.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file +
               QStringLiteral(";Extended Properties=Excel 8.0"));
    ConfigState& cf = Config();
    // The autoincrement key makes the engine add its own bookkeeping table, and V1 is a view.
    // Neither may appear, so ACCESS lists exactly Log1 then Sheet1$, and EXCEL lists the same two
    // names the other way round.
    ASSERT_TRUE(ListDBTables(access, QStringLiteral("ACCESS"), cf.TableNameCount, cf.TableNames));
    EXPECT_EQ(Listed(cf.TableNames, cf.TableNameCount),
              (QStringList{QStringLiteral("Log1"), QStringLiteral("Sheet1$")}));
    ASSERT_TRUE(ListDBTables(excel, QStringLiteral("EXCEL"), cf.TableNameCount, cf.TableNames));
    EXPECT_EQ(Listed(cf.TableNames, cf.TableNameCount),
              (QStringList{QStringLiteral("Sheet1$"), QStringLiteral("Log1")}));
    // A type with no table listing still returns true, with a count of zero.
    ASSERT_TRUE(ListDBTables(access, QStringLiteral("CSV"), cf.TableNameCount, cf.TableNames));
    EXPECT_EQ(cf.TableNameCount, 0);
    // With 1-based slots, a vector of size 2 has room for one name, so the count stops at 1 even
    // though two tables qualify.
    std::vector<QString> one(2);  // a full table stops the listing
    int32_t count = 0;
    ASSERT_TRUE(ListDBTables(access, QStringLiteral("ACCESS"), count, one));
    EXPECT_EQ(count, 1);

    // Log1 has the three columns Id, Time and Flow in that order. Index 2 is therefore Time, and 7
    // is the type code the probe reports for its DATETIME column.
    ASSERT_TRUE(ListTableFields(access, QStringLiteral("Log1"), QStringLiteral("ACCESS"), cf.TableFieldCount,
                                cf.TableFields));
    ASSERT_EQ(cf.TableFieldCount, 3);
    EXPECT_EQ(cf.TableFields[2].Name, QStringLiteral("Time"));
    EXPECT_EQ(cf.TableFields[2].FieldType, 7);
    // An unknown table, a type with no field listing, and an empty table name all return false.
    EXPECT_FALSE(ListTableFields(access, QStringLiteral("Nope"), QStringLiteral("ACCESS"), cf.TableFieldCount,
                                 cf.TableFields));
    EXPECT_FALSE(ListTableFields(access, QStringLiteral("Log1"), QStringLiteral("CSV"), cf.TableFieldCount,
                                 cf.TableFields));
    EXPECT_FALSE(
        ListTableFields(access, QString(), QStringLiteral("ACCESS"), cf.TableFieldCount, cf.TableFields));
    // None of the failed listings above shows a box; they only return false.
    EXPECT_TRUE(boxes.boxes.empty());

    // Columns are asked for without a row; names are bracketed where the type quotes them.
    EXPECT_EQ(FieldListQuery(QStringLiteral("SQLSERVER"), QStringLiteral("My Log")),
              QStringLiteral("SELECT * FROM [My Log] WHERE 1=0"));
    // MySQL names are passed through bare, while CSV gets an empty query, which stands for no
    // query at all.
    EXPECT_EQ(FieldListQuery(QStringLiteral("MYSQL"), QStringLiteral("log")),
              QStringLiteral("SELECT * FROM log WHERE 1=0"));
    EXPECT_EQ(FieldListQuery(QStringLiteral("CSV"), QStringLiteral("log")), QString());
    // A "]" is doubled inside brackets; MySQL and Oracle take plain (owner-qualified) names only.
    EXPECT_EQ(FieldListQuery(QStringLiteral("ACCESS"), QStringLiteral("a];DROP TABLE b;--")),
              QStringLiteral("SELECT * FROM [a]];DROP TABLE b;--] WHERE 1=0"));
    // An owner prefix and a "$" are both accepted for Oracle, so PLANT.LOG_1$ passes through as
    // written.
    EXPECT_EQ(FieldListQuery(QStringLiteral("ORACLE"), QStringLiteral("PLANT.LOG_1$")),
              QStringLiteral("SELECT * FROM PLANT.LOG_1$ WHERE 1=0"));
    // For MySQL, each of these is refused with an empty query: a statement separator, a space,
    // backticks, an empty part between dots, and a bracket.
    for (const char* name : {"log;DROP TABLE b", "log b", "`log`", "a..b", "log]"})
        EXPECT_EQ(FieldListQuery(QStringLiteral("MYSQL"), QString::fromLatin1(name)), QString()) << name;
}

namespace {

// Notes, with each box, whether the database file is still held open.
class HoldingBoxes : public RecordingMessageService {
  public:
    // Keeps the database file's path so that the descriptors open on it can be counted whenever a
    // box is shown.
    explicit HoldingBoxes(QString file) : file_(std::move(file)) {}
    // Records how many descriptors are open on the file at the moment of the box, then hands the
    // box on to be recorded as usual.
    int Show(const QString& text, int style, const QString& title) override {
        held << DescriptorsOn(file_);
        return RecordingMessageService::Show(text, style, title);
    }
    QList<int> held;

  private:
    QString file_;
};

}  // namespace

TEST_F(DBProbeTest, ConnectionTestChecksTableAndFieldsInAnyLetterCase) {
    // Installed as the message service for the first two probes only, so that held gets exactly
    // one entry per box; after that, the fixture's recorder is put back.
    HoldingBoxes held(file);
    ProgramHooks::SetMessageService(&held);
    // "time" and "FLOW" match the columns Time and Flow, so field names are compared without
    // regard to letter case. The second argument asks for a box on success as well.
    EXPECT_TRUE(TestDBConnection(Group({QStringLiteral("time"), QStringLiteral("FLOW")}), true));
    EXPECT_EQ(held.boxes.back().text, QStringLiteral("Database connected successfully!"));
    EXPECT_EQ(held.boxes.back().style, MsgStyle::Information);
    // Flow is found but Level is not, so the box names the field that is absent.
    EXPECT_FALSE(TestDBConnection(Group({QStringLiteral("Flow"), QStringLiteral("Level")}), true));
    EXPECT_EQ(held.boxes.back().text,
              QStringLiteral("Fail to connect Database!\r\nThe data field [Level] cannot be found!\r\n"
                             "Please make sure the data fields is correct!"));
    // The file is let go before the box shows.
    EXPECT_EQ(held.held, (QList<int>{0, 0}));
    ProgramHooks::SetMessageService(&boxes);

    // Group({}) resets group 1 with no fields and the base file, then points it at the view. A
    // view does not count as a table.
    Group({}).S().dbTableName = QStringLiteral("V1");  // a view is no table
    EXPECT_FALSE(TestDBConnection(State().Group(1), true));
    EXPECT_EQ(boxes.boxes.back().text,
              QStringLiteral("Fail to connect Database!\r\nThe table [V1] cannot be found!\r\n"
                             "Please make sure the database is correct!"));
    // The file is missing. With false as the second argument the failure adds no box; with true,
    // the box shows the engine's own error text after the fixed lines.
    Group({}).S().dbFullPath = Path(QStringLiteral("missing.mdb"));
    const size_t shown = boxes.boxes.size();
    EXPECT_FALSE(TestDBConnection(State().Group(1), false));
    EXPECT_EQ(boxes.boxes.size(), shown);
    EXPECT_FALSE(TestDBConnection(State().Group(1), true));
    EXPECT_EQ(boxes.boxes.back().title, QStringLiteral("Error-Connect Database"));
    EXPECT_EQ(boxes.boxes.back().text,
              "Fail to connect Database!\r\nPlease make sure the database is correct!\r\n"
              "Could not find file '" +
                  Path(QStringLiteral("missing.mdb")) + "'.");

    // Column names are compared as the engine stores them, double quotes included.
    SqliteRows(file, {QStringLiteral("CREATE TABLE Q (\"\"\"r\"\"\" TEXT, s TEXT)")});
    // The column is stored with its double quotes, so the field name "\"r\"" matches it, while a
    // plain r does not.
    Group({QStringLiteral("\"r\""), QStringLiteral("s")}).S().dbTableName = QStringLiteral("Q");
    EXPECT_TRUE(TestDBConnection(State().Group(1), true));
    EXPECT_EQ(boxes.boxes.back().text, QStringLiteral("Database connected successfully!"));
    Group({QStringLiteral("r")}).S().dbTableName = QStringLiteral("Q");
    EXPECT_FALSE(TestDBConnection(State().Group(1), true));
}

TEST_F(DBProbeTest, AServerThatNeverAnswersIsAFailedConnectionWithinTheConnectionTimeout) {
    // A server that accepts the connection but never answers, so the only way out is the
    // connection timeout.
    SilentServer server;
    ASSERT_TRUE(server.IsListening());
    // The group is turned into a MySQL group pointing at the silent server; the file path is
    // cleared so that only the server address is used.
    xSvcSettings& s = Group({QStringLiteral("Flow")}).S();
    s.dbDBTypeName = QStringLiteral("MYSQL");
    s.dbProvider = QStringLiteral("MSDASQL.1");
    s.dbDriver = QStringLiteral("{MySQL ODBC 3.51 Driver}");
    s.dbDataSource = server.Address();
    s.dbFullPath.clear();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(TestDBConnection(State().Group(1), true));
    // By the timeout, bounded with room for a loaded machine.
    EXPECT_GE(t.elapsed(), 14000);
    EXPECT_LT(t.elapsed(), 30000);
    EXPECT_TRUE(boxes.boxes.back().text.startsWith(QStringLiteral(
        "Fail to connect Database!\r\nPlease make sure the database is correct!\r\nTimeout expired")))
        << boxes.boxes.back().text.toStdString();
}

TEST_F(DBProbeTest, MariaDbListsItsTablesAndFields) {
    // With no host set, the test is skipped on a developer machine. Under CI it fails instead, so
    // a missing server is never mistaken for a pass.
    if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) {
        if (!Env("CI").isEmpty())
            FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
        GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
    }
    // The table name carries the process id, so runs sharing one server do not clash on the same
    // table.
    const QString table = QStringLiteral("probe_%1").arg(QCoreApplication::applicationPid());
    SaveGroupRecord& g = Group({QStringLiteral("stamp"), QStringLiteral("VALUE1")});
    xSvcSettings& s = g.S();
    s.dbDBTypeName = QStringLiteral("MYSQL");
    s.dbProvider = QStringLiteral("MSDASQL.1");
    s.dbDriver = QStringLiteral("{MySQL ODBC 3.51 Driver}");
    // The data source is written as host:port, built from two variables.
    s.dbDataSource = Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
    s.dbInitialCatalog = Env("LEDGRIX_TEST_MYSQL_DATABASE");
    s.dbUserID = Env("LEDGRIX_TEST_MYSQL_USER");
    s.dbPassword = Env("LEDGRIX_TEST_MYSQL_PASSWORD");
    s.dbFullPath.clear();
    s.dbTableName = table;
    ado::Connection conn;
    // This separate connection only creates and drops the table. TestDBConnection later opens its
    // own connection from the group's settings.
    ASSERT_TRUE(OpenDBConnectionByType(QStringLiteral("MYSQL"), QString(), s.dbDataSource, QString(),
                                       s.dbInitialCatalog, s.dbUserID, s.dbPassword, conn));
    conn.Execute(QStringLiteral("CREATE TABLE %1 (Stamp DATETIME, Value1 DOUBLE)").arg(table));

    ConfigState& cf = Config();
    ASSERT_TRUE(ListDBTables(conn, QStringLiteral("MYSQL"), cf.TableNameCount, cf.TableNames));
    EXPECT_TRUE(Listed(cf.TableNames, cf.TableNameCount).contains(table));
    ASSERT_TRUE(ListTableFields(conn, table, QStringLiteral("MYSQL"), cf.TableFieldCount, cf.TableFields));
    // The table has two columns. They are listed in the case they were created in, yet the group's
    // "stamp" and "VALUE1" still pass the connection test.
    EXPECT_EQ(cf.TableFieldCount, 2);
    EXPECT_EQ(cf.TableFields[1].Name, QStringLiteral("Stamp"));
    EXPECT_TRUE(TestDBConnection(g, true));
    EXPECT_EQ(boxes.boxes.back().text, QStringLiteral("Database connected successfully!"));
    conn.Execute(QStringLiteral("DROP TABLE ") + table);
}
