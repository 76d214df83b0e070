// The SQLite snapshot: several queries of one connection read the database
// as it was when the snapshot was opened, whatever other connections commit
// meanwhile.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "TestSupport.h"
#include "ToolSupport.h"
#include "platform/SQLiteDataSet.h"
#include "platform/SQLiteSnapshot.h"

namespace {

using testsupport::ExecuteSQLite;

std::int64_t CountOf(platform::TDataSet& counted) {
    EXPECT_FALSE(counted.Eof());
    return counted.Fields(0).AsInteger();
}

// Another program's write, committed, with no wait for a lock: the SQLite
// result code.
int InsertElsewhere(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return -1;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

}  // namespace

TEST(SQLiteSnapshot, RowsCommittedByAnotherConnectionAfterItOpensAreNotSeen) {
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
    // WAL: readers and a writer at once, each reader at its own moment.
    ExecuteSQLite(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);");

    std::unique_ptr<platform::TSnapshot> snapshot = platform::OpenSQLiteSnapshot(db);
    // Committed after the snapshot opened and before its first query: the
    // moment is the opening's, not the first query's.
    ASSERT_EQ(InsertElsewhere(db, "INSERT INTO t VALUES (4)"), SQLITE_OK);
    {
        std::unique_ptr<platform::TDataSet> first = snapshot->Query("SELECT count(*) FROM t WHERE v > ?", {"0"});
        EXPECT_EQ(CountOf(*first), 3);
    }
    // Between the first query and the second.
    ASSERT_EQ(InsertElsewhere(db, "INSERT INTO t VALUES (5), (6)"), SQLITE_OK);
    {
        std::unique_ptr<platform::TDataSet> second = snapshot->Query("SELECT count(*), max(v) FROM t", {});
        EXPECT_EQ(CountOf(*second), 3);
        EXPECT_EQ(second->Fields(1).AsInteger(), 3);
    }
    // The rows are there for a query of its own: the snapshot is what hides them.
    platform::TSQLiteDataSet fresh(db, "SELECT count(*) FROM t");
    EXPECT_EQ(CountOf(fresh), 6);

    // Its end lets go of the moment: a new snapshot sees every row.
    snapshot.reset();
    snapshot = platform::OpenSQLiteSnapshot(db);
    std::unique_ptr<platform::TDataSet> later = snapshot->Query("SELECT count(*) FROM t", {});
    EXPECT_EQ(CountOf(*later), 6);
}

TEST(SQLiteSnapshot, InRollbackJournalModeAWriterWaitsForItsEnd) {
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
    ExecuteSQLite(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);");
    {
        std::unique_ptr<platform::TSnapshot> snapshot = platform::OpenSQLiteSnapshot(db);
        // The snapshot's read lock keeps a commit out (no busy timeout here).
        EXPECT_EQ(InsertElsewhere(db, "INSERT INTO t VALUES (2)"), SQLITE_BUSY);
        std::unique_ptr<platform::TDataSet> read = snapshot->Query("SELECT count(*) FROM t", {});
        EXPECT_EQ(CountOf(*read), 1);
    }
    EXPECT_EQ(InsertElsewhere(db, "INSERT INTO t VALUES (2)"), SQLITE_OK);
}

TEST(SQLiteSnapshot, OnlyReadsAndSaysWhyItCannotOpen) {
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
    const std::string notDb = dir.File("notes.txt");
    testsupport::WriteFileBytes(notDb, testsupport::Bytes(600, 'x'));
    ExecuteSQLite(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);");
    struct Case {
        std::string file, message;
    } cases[] = {
        {dir.File("missing.db"), "Cannot open database " + dir.File("missing.db") + ": unable to open database file"},
        {notDb, "Cannot open database " + notDb + ": file is not a database"},
        {"", "Cannot open database : no file name given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            platform::OpenSQLiteSnapshot(c.file);
            ADD_FAILURE() << "opened";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_FALSE(testsupport::PathExists(dir.File("missing.db")));
    std::unique_ptr<platform::TSnapshot> snapshot = platform::OpenSQLiteSnapshot(db);
    try {
        snapshot->Query("INSERT INTO t VALUES (2)", {});
        ADD_FAILURE() << "wrote";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The query must only read the database");
    }
    // The snapshot goes on after a refused query.
    std::unique_ptr<platform::TDataSet> read = snapshot->Query("SELECT count(*) FROM t", {});
    EXPECT_EQ(CountOf(*read), 1);
}
