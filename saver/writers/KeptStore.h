// The store of kept records: records that their targets did not take, kept on the recording
// machine's disk until they are written. One SQLite file of the saver's own per workstation, on a
// connection of its own (never one of the targets'), held exclusively while it is open: one saver
// writes it, and its log's index lives in the process (no shared-memory file is mapped, so no
// file the store's disk refuses can stop the process). Commits are not synced on their own: a
// commit survives a kill; a durable commit or a checkpoint (which folds the log back into the
// file) syncs it, and every one before it, against a power cut.
#pragma once
#include <QString>

class QSqlQuery;
#include <cstdint>
#include <optional>
#include <vector>

class KeptStore {
  public:
    // What a record was kept for: a group's database table, or its CSV file (the file of a CSV
    // group, or the copy of a database group).
    enum class Kind { Database, CSV };

    struct Row {
        int64_t id = 0;  // the order of keeping
        QString group;
        Kind kind = Kind::Database;
        QString target;  // the table or file the record is for, as the group names it
        QString file;    // a group whose files are named by tags: the file of this record
        QString layout;  // the fields and write mode it was made with (a digest)
        int16_t writeMode = 0;
        int64_t moment = 0;         // the record's time, milliseconds since 1601-01-01 of the local clock
        bool milliseconds = false;  // a fast group's slot, shown with its milliseconds
        bool doubt = false;         // it may have reached its target: looked up before it is written
        QString record;             // the value list of its insert, or its CSV line
        QString setList;            // the SET list of its update (write mode 2)
        // Write mode 0: its record-time column and that column's value, to look it up by (empty
        // when it cannot be); write mode 2: the column its update finds the latest row by.
        QString keyName, keyValue;
        int64_t made = 0;  // the order the records were made in, also within one moment
    };

    // What the store holds for one group and kind, for one target and layout, kept by the store
    // file at `owner`.
    struct Held {
        QString owner;
        QString group;
        Kind kind = Kind::Database;
        QString target, layout;
        int64_t records = 0, doubts = 0;
        int64_t first = 0, last = 0;  // moments
        bool milliseconds = false;
    };

    // Records removed to keep the store within its bounds, per owner, group, kind, target and layout.
    struct Removed {
        QString owner;
        QString group;
        Kind kind = Kind::Database;
        QString target, layout;
        int64_t records = 0;
        int64_t first = 0, last = 0;
        bool milliseconds = false;
    };

    KeptStore() = default;
    ~KeptStore();
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    // Opens the file (a Linux path), made with its table when missing. False with LastError();
    // InUse() tells a file another program holds (another saver of the workstation).
    // The records it keeps from then on are its own, known by that path (`Owner`): a record kept
    // by a store at another path (the file was copied or moved) is neither written nor replaced
    // until it is taken over (`TakeOver`). Records of a store of an earlier version are its own.
    bool Open(const QString& path);
    QString Owner() const { return owner_; }
    // Folds the log back into the file (synced), then closes it.
    void Close();
    bool IsOpen() const { return open_; }
    bool InUse() const { return inUse_; }
    QString LastError() const { return error_; }
    QString Path() const { return path_; }

    // Adds a record, or keeps the one of `row.id` (added in doubt while it waited) as `row.doubt`
    // says, added anew when it is gone. With `only` (write modes 1 and 2) it takes the place of the
    // group's others of that kind, target, layout and file (`replaced` gets their ids), in the same
    // commit; while a newer one of them stands, it gives way instead (and the one of `row.id` goes):
    // its id is then 0. Its id, or none on failure.
    std::optional<int64_t> Add(const Row& row, bool only = false, std::vector<int64_t>* replaced = nullptr);
    // Rows added in one commit of their own later (Commit), in the order staged.
    void Stage(const Row& row);
    bool HasStaged() const { return !staged_.empty(); }
    // Commits the staged rows (synced with `durable`); on failure they are handed back in
    // `failed`, oldest first.
    bool Commit(bool durable, std::vector<Row>* failed);
    // A write that tells whether the store takes changes now.
    bool Probe();
    // Folds the log back into the file, synced; the log is emptied.
    bool Checkpoint();
    // Bytes in the log not folded back yet.
    int64_t LogBytes() const;
    // The file or its log is no longer the one opened at the path (deleted or replaced).
    bool LeftPath() const;
    // Puts what the store holds back at its path (a copy of the file opened, or its log folded
    // into it) and opens it there again. False with LastError().
    bool PutBack();
    // A store whose disk no longer takes changes (tests).
    void RefuseWrites(bool refuse);
    // The oldest records of a group and kind for one target and layout (and, when given, file),
    // oldest first.
    std::vector<Row> Oldest(const QString& group, Kind kind, const QString& target, const QString& layout,
                            int limit, const QString* file = nullptr);
    // Marks records; `durable`: synced before it returns.
    bool SetDoubt(const std::vector<int64_t>& ids, bool doubt, bool durable = false);
    // Removes records; without `durable` the commit is not synced on its own (the next durable
    // one syncs it; a kill never loses it, a power cut may).
    bool Remove(const std::vector<int64_t>& ids, bool durable = false);
    // What the store holds, per owner, group, kind, target and layout.
    std::vector<Held> Holdings();
    // The greatest order of making kept.
    int64_t LastMade();
    // Takes over the records kept by the store at `owner` as this store's own, in doubt (they may
    // have been written from there): targets and files under the folder `from` are named under `to`.
    bool TakeOver(const QString& owner, const QString& from, const QString& to);
    // Gives this store's records of a group, kind, target and layout to the group `to`.
    bool Rename(const Held& held, const QString& to);
    // Bytes the records take in the file.
    int64_t UsedBytes();
    // Removes the records older than `oldestMoment`, then the oldest records until the store takes
    // at most `maxBytes`.
    std::vector<Removed> Trim(int64_t maxBytes, int64_t oldestMoment);

    static QString KindText(Kind kind);

  private:
    bool Exec(const QString& sql);
    bool Fail(const QString& what);
    bool RemoveOldest(int64_t count, std::vector<Removed>& removed);
    static void PrepareInsert(QSqlQuery& q);
    bool Insert(QSqlQuery& q, const Row& row) const;
    void CloseConnection(bool fold);

    struct Identity {
        uint64_t device = 0, inode = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> IdentityOf(const QString& path);

    QString name_, path_;
    QString owner_;
    bool open_ = false;
    bool inUse_ = false;
    QString error_;
    std::vector<Row> staged_;
    std::optional<Identity> file_, log_;  // as opened
};
