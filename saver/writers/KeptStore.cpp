/*
 * Keeps records in a SQLite file through Qt SQL, one named connection per opening, and reads them
 * back to be written later. Open takes the file's lock for this process, turns on WAL with no
 * automatic checkpoint, creates or upgrades the Kept table, rebuilds its indexes and view, and
 * gives rows with no owner to this path. Rows come in one at a time through Add, or are staged in
 * memory and committed in one batch. They are read back oldest first, marked in doubt, removed,
 * renamed or taken over from another owner, and Trim keeps the store within an age and a size.
 * Each failure leaves its text in error_ through Fail.
 */
#include "saver/writers/KeptStore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <utility>

#include "common/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Its rows in the order they are written back; the view shows each group's backlog with its
// times as the local clock read them, per target and file.
const char* const kTable =
    "CREATE TABLE IF NOT EXISTS Kept (Id INTEGER PRIMARY KEY, GroupName TEXT NOT NULL, Kind TEXT NOT NULL, "
    "Target TEXT NOT NULL, Layout TEXT NOT NULL, WriteMode INTEGER NOT NULL, Moment INTEGER NOT NULL, "
    "Milliseconds INTEGER NOT NULL, Doubt INTEGER NOT NULL, Record TEXT NOT NULL, SetList TEXT NOT NULL, "
    "KeyName TEXT NOT NULL, KeyValue TEXT NOT NULL, File TEXT NOT NULL DEFAULT '', "
    "Made INTEGER NOT NULL DEFAULT 0, Owner TEXT NOT NULL DEFAULT '')";
// Columns that a store of an earlier version lacks: added at the opening.
const char* const kLaterColumns[][2] = {{"File", "TEXT NOT NULL DEFAULT ''"},
                                        {"Made", "INTEGER NOT NULL DEFAULT 0"},
                                        {"Owner", "TEXT NOT NULL DEFAULT ''"}};
// Run in order after kTable; the view turns each Moment, in milliseconds, into date text by
// dividing by 1000 and applying a fixed offset before 'unixepoch'.
const char* const kSchema[] = {
    "CREATE INDEX IF NOT EXISTS KeptOrder ON Kept (GroupName, Kind, Moment, Id)",
    "CREATE INDEX IF NOT EXISTS KeptAge ON Kept (Moment, Id)",
    // Made anew at each opening: a store of an earlier version has its view without the file and
    // the owner.
    "DROP VIEW IF EXISTS Backlog",
    "CREATE VIEW Backlog AS SELECT GroupName, Kind, count(*) AS Records, "
    "strftime('%Y-%m-%d %H:%M:%f', min(Moment) / 1000.0 - 11644473600, 'unixepoch') AS FirstRecord, "
    "strftime('%Y-%m-%d %H:%M:%f', max(Moment) / 1000.0 - 11644473600, 'unixepoch') AS LastRecord, "
    "Target, File, Owner FROM Kept GROUP BY GroupName, Kind, Target, File, Owner"};

// The order here is the order Oldest reads the values by index, 0 for Id through 14 for Made;
// Owner is left out because Oldest filters on it.
const char* const kColumns =
    "Id, GroupName, Kind, Target, Layout, WriteMode, Moment, Milliseconds, Doubt, Record, SetList, KeyName, "
    "KeyValue, File, Made";
// This store's records of one group, kind, target, layout and file.
const char* const kSameFile =
    "GroupName = ? AND Kind = ? AND Target = ? AND Layout = ? AND File = ? AND Owner = ?";

// Any text other than "CSV", including an unknown one, reads as Database.
KeptStore::Kind KindOf(const QString& text) {
    return text == QLatin1String("CSV") ? KeptStore::Kind::CSV : KeptStore::Kind::Database;
}

// Joins the ids in [from, to) with commas: for ids {4, 7, 9}, from 0 and to 3, it gives "4,7,9";
// from equal to to gives an empty text.
QString IdList(const std::vector<int64_t>& ids, size_t from, size_t to) {
    QString list;
    for (size_t i = from; i < to; ++i) {
        if (i > from) list += u',';
        list += QString::number(ids[i]);
    }
    return list;
}

}  // namespace

QString KeptStore::KindText(Kind kind) {
    return kind == Kind::CSV ? QStringLiteral("CSV") : QStringLiteral("Database");
}

// Close commits any staged rows durably and checkpoints the log before the connection goes.
KeptStore::~KeptStore() {
    Close();
}

// Keeps the message and returns false, so a step can be written as `call() || Fail(...)` and the
// first error stays readable.
bool KeptStore::Fail(const QString& what) {
    error_ = what;
    return false;
}

// Runs on this store's own connection; passing false to database() keeps Qt from opening it again.
bool KeptStore::Exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (q.exec(sql)) return true;
    return Fail(q.lastError().text());
}

// Device and inode pair, so a file that is moved or replaced under the same path no longer
// compares equal; nullopt when stat fails, as when nothing is at the path.
std::optional<KeptStore::Identity> KeptStore::IdentityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Always drops any earlier connection first; a failed opening leaves the store closed with error_
// set.
bool KeptStore::Open(const QString& path) {
    Close();
    inUse_ = false;
    path_ = path;
    // Every opening in the process gets a connection name of its own, and the counter is atomic,
    // so two stores never share one.
    static std::atomic<int> serial{0};
    name_ = QStringLiteral("ledgrix-kept-%1").arg(++serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        // Another connection's lock is waited for up to 250 ms before a statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
        if (!db.open()) {
            error_ = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            name_.clear();
            return false;
        }
    }
    // The chain below stops at its first failure. The empty exclusive transaction takes the lock
    // at once, so a second saver fails here with a "locked" error and not at its first write. With
    // automatic checkpoints off, the log grows until Checkpoint or a folding close copies it into
    // the file.
    open_ = true;
    // Held by this saver alone from its first write to its closing, the log's index in the
    // process's memory: a second saver finds it locked, and no file is mapped.
    bool ok = Exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) &&
              Exec(QStringLiteral("PRAGMA journal_mode=WAL")) && Exec(QStringLiteral("BEGIN EXCLUSIVE")) &&
              Exec(QStringLiteral("COMMIT")) && Exec(QStringLiteral("PRAGMA synchronous=NORMAL")) &&
              Exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) && Exec(QString::fromLatin1(kTable));
    // inUse_ is set only when the first error mentions "locked", that is another connection holds
    // the file; any other failure leaves it false.
    if (!ok) inUse_ = error_.contains(QLatin1String("locked"));
    // A store of an earlier version gets the later columns; its records are its own.
    if (ok) {
        // Column 1 of table_info is the column name; each later column that is missing is added
        // with its default, so older rows read '' or 0 there.
        QSqlQuery q(QSqlDatabase::database(name_, false));
        QStringList has;
        if (q.exec(QStringLiteral("PRAGMA table_info(Kept)")))
            while (q.next()) has << q.value(1).toString();
        q.finish();
        for (const auto& [column, type] : kLaterColumns)
            if (ok && !has.contains(QLatin1String(column)))
                ok = Exec(QStringLiteral("ALTER TABLE Kept ADD COLUMN %1 %2")
                              .arg(QLatin1String(column), QLatin1String(type)));
    }
    // The && skips the rest after a failure, so error_ keeps the first error.
    for (const char* statement : kSchema) ok = ok && Exec(QString::fromLatin1(statement));
    // The opening path is the owner: Add, Oldest and Rename work only on rows with this owner, so
    // rows of another path in the same file stay untouched until TakeOver.
    owner_ = path;
    if (ok) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        q.prepare(QStringLiteral("UPDATE Kept SET Owner = ? WHERE Owner = ''"));
        q.addBindValue(owner_);
        ok = q.exec() || Fail(q.lastError().text());
    }
    // Closes without committing staged rows or checkpointing, and returns with the first error.
    if (!ok) {
        const QString why = error_;
        CloseConnection(false);
        error_ = why;
        return false;
    }
    // Taken after the opening, for LeftPath and PutBack to compare; log_ is nullopt if no log file
    // exists at this moment.
    file_ = IdentityOf(path);
    log_ = IdentityOf(path + QStringLiteral("-wal"));
    return true;
}

void KeptStore::Close() {
    CloseConnection(true);
}

// With fold, staged rows are committed before the checkpoint, so they reach the main file too;
// without it they are dropped.
void KeptStore::CloseConnection(bool fold) {
    if (name_.isEmpty()) return;
    if (fold && open_) {
        Commit(true, nullptr);
        Checkpoint();
    }
    staged_.clear();
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
    open_ = false;
    file_.reset();
    log_.reset();
}

// Fifteen placeholders, in the order Insert binds them.
void KeptStore::PrepareInsert(QSqlQuery& q) {
    q.prepare(
        QStringLiteral("INSERT INTO Kept (GroupName, Kind, Target, Layout, WriteMode, Moment, "
                       "Milliseconds, Doubt, Record, SetList, KeyName, KeyValue, File, Made, Owner) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
}

// The query must come from PrepareInsert. Values are bound by position, booleans go in as 0 or 1,
// and the owner is always this store's owner_, whatever the row came with.
bool KeptStore::Insert(QSqlQuery& q, const Row& row) const {
    // A text that is not there is an empty text, never NULL.
    const auto text = [](const QString& t) { return QVariant(t.isNull() ? QStringLiteral("") : t); };
    int i = 0;
    for (const QVariant& v :
         {text(row.group), QVariant(KindText(row.kind)), text(row.target), text(row.layout),
          QVariant(int(row.writeMode)), QVariant(qint64(row.moment)), QVariant(int(row.milliseconds)),
          QVariant(int(row.doubt)), text(row.record), text(row.setList), text(row.keyName),
          text(row.keyValue), text(row.file), QVariant(qint64(row.made)), QVariant(owner_)})
        q.bindValue(i++, v);
    return q.exec();
}

// Held only in memory until Commit; a close without folding drops them.
void KeptStore::Stage(const Row& row) {
    staged_.push_back(row);
}

// Staged rows are taken out first, so they never stay staged after a failure: all of them go in
// one transaction, one failing row rolls back the rest, and the whole batch is handed back through
// `failed`. With durable, synchronous is FULL for this commit only. An empty stage returns true
// without touching the database, even when closed.
bool KeptStore::Commit(bool durable, std::vector<Row>* failed) {
    if (staged_.empty()) return true;
    std::vector<Row> rows = std::move(staged_);
    staged_.clear();
    // On a closed store the batch fails with its own message and its rows still go to `failed`.
    bool ok = open_ || Fail(QStringLiteral("the store is closed"));
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (ok && durable) Exec(QStringLiteral("PRAGMA synchronous=FULL"));
    ok = ok && (db.transaction() || Fail(db.lastError().text()));
    if (ok) {
        QSqlQuery q(db);
        PrepareInsert(q);
        for (const Row& row : rows)
            if (!(ok = Insert(q, row))) {
                Fail(q.lastError().text());
                break;
            }
        q.finish();
        if (ok && !db.commit()) ok = Fail(db.lastError().text());
        if (!ok) db.rollback();
    }
    // NORMAL is restored after a failure too, as long as the connection is open.
    if (open_ && durable) Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (!ok && failed) *failed = std::move(rows);
    return ok;
}

// Checks that the store takes writes now by writing a counter in the header, modulo 1000 (999
// becomes 0), in a transaction of its own; false when closed or when the write or commit fails.
bool KeptStore::Probe() {
    if (!open_) return false;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.transaction()) return Fail(db.lastError().text());
    QSqlQuery q(db);
    int version = 0;
    if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) version = q.value(0).toInt();
    q.finish();
    bool ok = Exec(QStringLiteral("PRAGMA user_version = %1").arg((version + 1) % 1000));
    if (ok && !db.commit()) ok = Fail(db.lastError().text());
    if (!ok) db.rollback();
    return ok;
}

// TRUNCATE copies the log into the file and empties it; the first result column is nonzero when a
// reader held it up, which counts as a failure.
bool KeptStore::Checkpoint() {
    if (!open_) return false;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !q.next())
        return Fail(q.lastError().text());
    return q.value(0).toInt() == 0 || Fail(QStringLiteral("the checkpoint was held up"));
}

// The log's size on disk, which grows until a checkpoint; 0 when closed or when there is no log
// file.
int64_t KeptStore::LogBytes() const {
    struct stat st {};
    if (!open_ || ::stat(QFile::encodeName(path_ + QStringLiteral("-wal")).constData(), &st) != 0) return 0;
    return st.st_size;
}

// True when what is now at the path, for the file or its log, is not what was there at the opening
// (moved, deleted or replaced).
bool KeptStore::LeftPath() const {
    return open_ && (IdentityOf(path_) != file_ || IdentityOf(path_ + QStringLiteral("-wal")) != log_);
}

// When the file itself moved, a full copy through the open connection, which includes what its log
// holds, is written at the path and synced. That connection is then closed without folding, so
// nothing goes into the moved file. When only the log changed, the close folds staged rows and the
// log into the file. Either way the store reopens at the path and takes its identities anew.
bool KeptStore::PutBack() {
    if (!open_) return false;
    const QString path = path_;
    if (IdentityOf(path) != file_) {
        // The file opened is no longer at its path: a copy of everything it holds goes there.
        if (IdentityOf(path)) return Fail(QStringLiteral("another file is at its path"));
        QString quoted = path;
        // The path goes into the statement as a literal, so each single quote is doubled.
        quoted.replace(u'\'', QStringLiteral("''"));
        if (!Exec(QStringLiteral("VACUUM INTO '%1'").arg(quoted))) return false;
        // A failed open or sync returns before the close, so the old connection stays in use.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!synced) return Fail(QStringLiteral("its copy cannot be synced"));
        CloseConnection(false);
    } else {
        // Only its log went: closing folds it back into the file.
        CloseConnection(true);
    }
    return Open(path);
}

// query_only makes the connection reject changes while refusing; a failure is only recorded in
// error_.
void KeptStore::RefuseWrites(bool refuse) {
    Exec(QStringLiteral("PRAGMA query_only = %1").arg(refuse ? 1 : 0));
}

// Works in one transaction. With `only`, it looks at the other rows of the same group, kind,
// target, layout, file and owner. If any of them has a later Moment, the row gives way: nothing is
// inserted, its own row (row.id) is deleted and 0 comes back. Otherwise those rows are deleted,
// their ids go to `replaced`, and the row is kept. Example: kept moments 100 and 200 with a new
// 150 gives way, while a new 300 replaces both. A row with an id only has its Doubt updated;
// nullopt means nothing changed.
std::optional<int64_t> KeptStore::Add(const Row& row, bool only, std::vector<int64_t>* replaced) {
    if (!open_) return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.transaction()) {
        Fail(db.lastError().text());
        return std::nullopt;
    }
    // A text that is not there is an empty text, never NULL.
    const auto text = [](const QString& t) { return QVariant(t.isNull() ? QStringLiteral("") : t); };
    QSqlQuery q(db);
    // Binds in kSameFile's order, then the id that the trailing `Id <> ?` leaves out.
    const auto sameFile = [&](const QString& sql) {
        q.prepare(sql);
        for (const QVariant& v :
             {text(row.group), QVariant(KindText(row.kind)), text(row.target), text(row.layout),
              text(row.file), QVariant(owner_), QVariant(qint64(row.id))})
            q.addBindValue(v);
    };
    bool ok = true;
    bool givesWay = false;
    if (only) {
        sameFile(QStringLiteral("SELECT Id, Moment FROM Kept WHERE ") + QLatin1String(kSameFile) +
                 QStringLiteral(" AND Id <> ?"));
        std::vector<int64_t> others;
        ok = q.exec();
        while (ok && q.next()) {
            others.push_back(q.value(0).toLongLong());
            givesWay = givesWay || q.value(1).toLongLong() > row.moment;
        }
        q.finish();
        if (ok && !givesWay && !others.empty()) {
            sameFile(QStringLiteral("DELETE FROM Kept WHERE ") + QLatin1String(kSameFile) +
                     QStringLiteral(" AND Id <> ?"));
            ok = q.exec();
            if (ok && replaced) *replaced = others;
        }
    }
    int64_t id = row.id;
    if (ok && id != 0) {
        q.prepare(givesWay
                      ? QStringLiteral("DELETE FROM Kept WHERE Id = ?")
                      : QStringLiteral("UPDATE Kept SET Doubt = %1 WHERE Id = ?").arg(row.doubt ? 1 : 0));
        q.addBindValue(qint64(id));
        ok = q.exec();
        // The row's id is no longer in the table, so it is inserted anew below.
        if (ok && q.numRowsAffected() < 1) id = 0;
    }
    if (ok && givesWay) {
        id = 0;
    } else if (ok && id == 0) {
        PrepareInsert(q);
        ok = Insert(q, row);
        if (ok) id = q.lastInsertId().toLongLong();
    }
    if (!ok) Fail(q.lastError().text());
    if (ok && !db.commit()) ok = Fail(db.lastError().text());
    // After a rollback nothing was deleted, so `replaced` is emptied too.
    if (!ok) {
        db.rollback();
        if (replaced) replaced->clear();
        return std::nullopt;
    }
    return id;
}

// Up to `limit` rows of this owner, oldest Moment first, with Made and then Id deciding ties. With
// `file`, only that file's rows, a null file matching ''. An empty result can also mean a failure,
// which only error_ tells.
std::vector<KeptStore::Row> KeptStore::Oldest(const QString& group, Kind kind, const QString& target,
                                              const QString& layout, int limit, const QString* file) {
    std::vector<Row> rows;
    if (!open_) return rows;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + QLatin1String(kColumns) +
              QStringLiteral(" FROM Kept WHERE GroupName = ? AND Kind = ? AND Target = ? AND Layout = ? "
                             "AND Owner = ? ") +
              (file ? QStringLiteral("AND File = ? ") : QString()) +
              QStringLiteral("ORDER BY Moment, Made, Id LIMIT ?"));
    q.addBindValue(group);
    q.addBindValue(KindText(kind));
    q.addBindValue(target);
    q.addBindValue(layout);
    q.addBindValue(owner_);
    if (file) q.addBindValue(file->isNull() ? QStringLiteral("") : *file);
    q.addBindValue(limit);
    if (!q.exec()) {
        Fail(q.lastError().text());
        return rows;
    }
    while (q.next()) {
        Row r;
        r.id = q.value(0).toLongLong();
        r.group = q.value(1).toString();
        r.kind = KindOf(q.value(2).toString());
        r.target = q.value(3).toString();
        r.layout = q.value(4).toString();
        r.writeMode = static_cast<int16_t>(q.value(5).toInt());
        r.moment = q.value(6).toLongLong();
        r.milliseconds = q.value(7).toInt() != 0;
        r.doubt = q.value(8).toInt() != 0;
        r.record = q.value(9).toString();
        r.setList = q.value(10).toString();
        r.keyName = q.value(11).toString();
        r.keyValue = q.value(12).toString();
        r.file = q.value(13).toString();
        r.made = q.value(14).toLongLong();
        rows.push_back(std::move(r));
    }
    return rows;
}

// Ids go 500 to a statement, all in one transaction: 1200 ids make updates of 500, 500 and 200. No
// ids returns true without a write; durable works as in Commit.
bool KeptStore::SetDoubt(const std::vector<int64_t>& ids, bool doubt, bool durable) {
    if (!open_) return false;
    if (ids.empty()) return true;
    if (durable) Exec(QStringLiteral("PRAGMA synchronous=FULL"));
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    bool ok = db.transaction() || Fail(db.lastError().text());
    for (size_t from = 0; ok && from < ids.size(); from += 500)
        ok = Exec(QStringLiteral("UPDATE Kept SET Doubt = %1 WHERE Id IN (%2)")
                      .arg(doubt ? 1 : 0)
                      .arg(IdList(ids, from, std::min(ids.size(), from + 500))));
    if (ok && !db.commit()) ok = Fail(db.lastError().text());
    if (!ok) db.rollback();
    if (durable) Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return ok;
}

// Same chunking, transaction and durability as SetDoubt.
bool KeptStore::Remove(const std::vector<int64_t>& ids, bool durable) {
    if (!open_) return false;
    if (ids.empty()) return true;
    if (durable) Exec(QStringLiteral("PRAGMA synchronous=FULL"));
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    bool ok = db.transaction() || Fail(db.lastError().text());
    for (size_t from = 0; ok && from < ids.size(); from += 500)
        ok = Exec(QStringLiteral("DELETE FROM Kept WHERE Id IN (%1)")
                      .arg(IdList(ids, from, std::min(ids.size(), from + 500))));
    if (ok && !db.commit()) ok = Fail(db.lastError().text());
    if (!ok) db.rollback();
    if (durable) Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return ok;
}

// Covers every owner in the file, not only this one: for each owner, group, kind, target and
// layout it gives the count, how many are in doubt, the first and last Moment and whether any has
// milliseconds.
std::vector<KeptStore::Held> KeptStore::Holdings() {
    std::vector<Held> held;
    if (!open_) return held;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Owner, GroupName, Kind, Target, Layout, count(*), sum(Doubt), "
                               "min(Moment), max(Moment), max(Milliseconds) FROM Kept GROUP BY Owner, "
                               "GroupName, Kind, Target, Layout"))) {
        Fail(q.lastError().text());
        return held;
    }
    while (q.next())
        held.push_back({q.value(0).toString(), q.value(1).toString(), KindOf(q.value(2).toString()),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong(),
                        q.value(6).toLongLong(), q.value(7).toLongLong(), q.value(8).toLongLong(),
                        q.value(9).toInt() != 0});
    return held;
}

// The largest Made across all owners; 0 when the store is empty (max is NULL), closed, or the
// query fails.
int64_t KeptStore::LastMade() {
    if (!open_) return 0;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    return q.exec(QStringLiteral("SELECT max(Made) FROM Kept")) && q.next() ? q.value(0).toLongLong() : 0;
}

// Every row of `owner` is given to this store's owner, marked in doubt, and has a target or file
// path under `from` rewritten to lie under `to`. A file is compared in its resolved form, and its
// stored text stays unchanged unless the move changes it. The places are read first, then all
// updated in one transaction.
bool KeptStore::TakeOver(const QString& owner, const QString& from, const QString& to) {
    if (!open_) return false;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A path under `from`, as a target names it (at its start, or a template's after "(").
    const auto moved = [&](const QString& text) {
        if (from.isEmpty() || to.isEmpty()) return text;
        QString t = text;
        const QString prefix = from + u'/';
        for (qsizetype at = 0; (at = t.indexOf(prefix, at, Qt::CaseInsensitive)) >= 0;) {
            if (at == 0 || t[at - 1] == u'(') {
                t.replace(at, from.size(), to);
                at += to.size();
            } else {
                at += prefix.size();
            }
        }
        return t;
    };
    q.prepare(QStringLiteral("SELECT DISTINCT Target, File FROM Kept WHERE Owner = ?"));
    q.addBindValue(owner);
    if (!q.exec()) return Fail(q.lastError().text());
    std::vector<std::pair<QString, QString>> places;
    while (q.next()) places.emplace_back(q.value(0).toString(), q.value(1).toString());
    q.finish();
    if (!db.transaction()) return Fail(db.lastError().text());
    bool ok = true;
    for (const auto& [target, file] : places) {
        q.prepare(
            QStringLiteral("UPDATE Kept SET Owner = ?, Doubt = 1, Target = ?, File = ? WHERE Owner = ? "
                           "AND Target = ? AND File = ?"));
        const QString resolved = file.isEmpty() ? file : FileUtil::ResolvePath(file);
        const QString movedFile = moved(resolved);
        for (const QVariant& v :
             {QVariant(owner_), QVariant(moved(target)), QVariant(movedFile == resolved ? file : movedFile),
              QVariant(owner), QVariant(target), QVariant(file)})
            q.addBindValue(v);
        ok = ok && (q.exec() || Fail(q.lastError().text()));
    }
    if (ok && !db.commit()) ok = Fail(db.lastError().text());
    if (!ok) db.rollback();
    return ok;
}

// Matches rows by this store's owner_, not by held.owner.
bool KeptStore::Rename(const Held& held, const QString& to) {
    if (!open_) return false;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.prepare(
        QStringLiteral("UPDATE Kept SET GroupName = ? WHERE Owner = ? AND GroupName = ? AND Kind = ? "
                       "AND Target = ? AND Layout = ?"));
    for (const QVariant& v : {QVariant(to), QVariant(owner_), QVariant(held.group),
                              QVariant(KindText(held.kind)), QVariant(held.target), QVariant(held.layout)})
        q.addBindValue(v);
    return q.exec() || Fail(q.lastError().text());
}

// Pages in use times the page size: 1000 pages, 100 of them free, at 4096 bytes give 3,686,400;
// freed pages stop counting even though the file does not shrink.
int64_t KeptStore::UsedBytes() {
    if (!open_) return 0;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    int64_t pages = 0, free = 0, size = 0;
    if (q.exec(QStringLiteral("PRAGMA page_count")) && q.next()) pages = q.value(0).toLongLong();
    if (q.exec(QStringLiteral("PRAGMA freelist_count")) && q.next()) free = q.value(0).toLongLong();
    if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next()) size = q.value(0).toLongLong();
    return (pages - free) * size;
}

// Takes the `count` oldest rows of any owner, at least one, by Moment and Id. They are summed up
// per owner, group, kind, target and layout before the delete, and the sums are merged into
// `removed`, adding counts and widening first and last.
bool KeptStore::RemoveOldest(int64_t count, std::vector<Removed>& removed) {
    const QString oldest =
        QStringLiteral("SELECT Id FROM Kept ORDER BY Moment, Id LIMIT %1").arg(std::max<int64_t>(count, 1));
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Owner, GroupName, Kind, Target, Layout, count(*), min(Moment), "
                               "max(Moment), max(Milliseconds) FROM Kept WHERE Id IN (") +
                oldest + QStringLiteral(") GROUP BY Owner, GroupName, Kind, Target, Layout")))
        return Fail(q.lastError().text());
    std::vector<Removed> now;
    while (q.next())
        now.push_back({q.value(0).toString(), q.value(1).toString(), KindOf(q.value(2).toString()),
                       q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong(),
                       q.value(6).toLongLong(), q.value(7).toLongLong(), q.value(8).toInt() != 0});
    q.finish();
    if (!Exec(QStringLiteral("DELETE FROM Kept WHERE Id IN (") + oldest + u')')) return false;
    for (const Removed& r : now) {
        auto it = std::find_if(removed.begin(), removed.end(), [&](const Removed& x) {
            return x.owner == r.owner && x.group == r.group && x.kind == r.kind && x.target == r.target &&
                   x.layout == r.layout;
        });
        if (it == removed.end()) {
            removed.push_back(r);
            continue;
        }
        it->records += r.records;
        it->first = std::min(it->first, r.first);
        it->last = std::max(it->last, r.last);
        it->milliseconds = it->milliseconds || r.milliseconds;
    }
    return true;
}

// Rows older than oldestMoment go first, and because they are the oldest by Moment, removing
// exactly their count removes exactly them. Then the rounds run until the used bytes fit, no rows
// are left, a removal fails, or 64 rounds pass. Example: 1,100,000,000 bytes used against
// 1,000,000,000 with 110,000 rows is 10,000 bytes a row, so the excess is 10,000 rows and 10,501
// are removed.
std::vector<KeptStore::Removed> KeptStore::Trim(int64_t maxBytes, int64_t oldestMoment) {
    std::vector<Removed> removed;
    if (!open_) return removed;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    int64_t expired = 0;
    if (q.exec(QStringLiteral("SELECT count(*) FROM Kept WHERE Moment < %1").arg(oldestMoment)) && q.next())
        expired = q.value(0).toLongLong();
    q.finish();
    if (expired > 0) RemoveOldest(expired, removed);
    // Each round removes what the bytes beyond the bound hold on average, and a little more.
    for (int round = 0; round < 64; ++round) {
        const int64_t used = UsedBytes();
        if (used <= maxBytes) break;
        int64_t rows = 0;
        if (q.exec(QStringLiteral("SELECT count(*) FROM Kept")) && q.next()) rows = q.value(0).toLongLong();
        q.finish();
        if (rows == 0) break;
        const double perRow = static_cast<double>(used) / static_cast<double>(rows);
        const auto excess = static_cast<int64_t>(static_cast<double>(used - maxBytes) / perRow);
        if (!RemoveOldest(excess + excess / 20 + 1, removed)) break;
    }
    return removed;
}
