// The snapshots of the servers and of ODBC, in the process: the moment is
// the opening's, not the first query's; a query left with rows unread is
// stopped by the server and the next query still reads the same moment;
// when the server does not answer, the snapshot refuses further queries
// rather than read at another moment or wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>

#include "MariaDbServer.h"
#include "PgServer.h"
#include "TestSupport.h"
#include "ToolSupport.h"
#include "platform/MariaDBSnapshot.h"
#include "platform/ODBCSnapshot.h"
#include "platform/PostgreSQLSnapshot.h"

namespace {

// A server and how its snapshot is opened.
struct Server {
    virtual ~Server() = default;
    virtual std::unique_ptr<platform::TSnapshot> Open() = 0;
    virtual void Sql(const std::string& sql) = 0;
    virtual int Pid() const = 0;
    virtual const char* Endless() const = 0;  // a query whose rows stream without end
};

struct PostgreSQL : Server {
    std::unique_ptr<platform::TSnapshot> Open() override { return platform::OpenPostgreSQLSnapshot(server.Uri()); }
    void Sql(const std::string& sql) override { server.Sql(sql); }
    int Pid() const override { return server.Pid(); }
    const char* Endless() const override {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n";
    }
    testsupport::PgServer server;
};

struct MariaDB : Server {
    std::unique_ptr<platform::TSnapshot> Open() override { return platform::OpenMariaDBSnapshot(server.Uri()); }
    void Sql(const std::string& sql) override { server.Sql(sql); }
    int Pid() const override { return server.Pid(); }
    const char* Endless() const override { return "SELECT seq FROM seq_1_to_1000000000"; }
    testsupport::MariaDbServer server;
};

enum Kind { KindPostgreSQL, KindMariaDB };

Server& Started(Kind kind) {
    static std::unique_ptr<Server> servers[2];
    if (!servers[kind]) {
        if (kind == KindPostgreSQL) servers[kind] = std::make_unique<PostgreSQL>();
        else servers[kind] = std::make_unique<MariaDB>();
    }
    return *servers[kind];
}

class ServerSnapshot : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        try {
            server = &Started(GetParam());
        } catch (const std::exception& e) {
            FAIL() << "the server did not start: " << e.what();
        }
        server->Sql("DROP TABLE IF EXISTS snap; CREATE TABLE snap (v INTEGER); INSERT INTO snap VALUES (1), (2), (3);");
    }
    // The second server process stopped or going on again (runuser, when the
    // server runs under it, stops itself with its child and waits for a
    // SIGCONT of its own).
    void Freeze(bool frozen) {
        testsupport::SignalProcessTree(server->Pid(), frozen ? SIGSTOP : SIGCONT);
        if (const int parent = testsupport::ParentProcess(server->Pid()); !frozen && parent > 1) ::kill(parent, SIGCONT);
    }
    Server* server = nullptr;
};

// A query whose first rows are read, then dropped.
void ReadSomeOf(platform::TSnapshot& snapshot, const char* sql) {
    std::unique_ptr<platform::TDataSet> endless = snapshot.Query(sql, {});
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(endless->Eof());
        endless->Next();
    }
}

}  // namespace

// Each snapshot that opens through ODBC, with Debian's drivers.
enum OdbcKind { OdbcPostgreSQL, OdbcMariaDB, OdbcSQLite, OdbcKinds };

class OdbcSnapshot : public ::testing::TestWithParam<OdbcKind> {
protected:
    void SetUp() override {
        try {
            if (GetParam() == OdbcPostgreSQL) {
                auto& pg = static_cast<PostgreSQL&>(Started(KindPostgreSQL));
                connection = "Driver={PostgreSQL Unicode};Servername=" + pg.server.SocketDir() +
                             ";Database=xlstest;UID=xlstest;PWD=" + pg.server.Password();
                sql = [&pg](const std::string& text) { pg.server.Sql(text); };
            } else if (GetParam() == OdbcMariaDB) {
                auto& my = static_cast<MariaDB&>(Started(KindMariaDB));
                connection = "Driver={MariaDB Unicode};Socket=" + my.server.Socket() +
                             ";Database=xlstest;UID=xlstest;PWD=" + my.server.Password();
                sql = [&my](const std::string& text) { my.server.Sql(text); };
            } else {
                connection = "Driver={SQLite3};Database=" + file + ";NoCreat=1";
                sql = [this](const std::string& text) { testsupport::ExecuteSQLite(file, text); };
            }
        } catch (const std::exception& e) {
            FAIL() << "the server did not start: " << e.what();
        }
        sql(std::string(GetParam() == OdbcSQLite ? "PRAGMA journal_mode = WAL; " : "") +
            "DROP TABLE IF EXISTS snap; CREATE TABLE snap (v INTEGER); INSERT INTO snap VALUES (1), (2), (3);");
    }
    testsupport::TempDir dir;
    const std::string file = dir.File("snap.db");
    std::string connection;
    std::function<void(const std::string&)> sql;
};

// Rows committed after the snapshot opened and before its first query are
// not seen: the first statement of the opening fixed the moment.
TEST_P(OdbcSnapshot, TheMomentIsTheOpeningsNotTheFirstQuerys) {
    std::unique_ptr<platform::TSnapshot> snapshot = platform::OpenODBCSnapshot(connection);
    ASSERT_NE(snapshot, nullptr) << "the driver offers neither REPEATABLE READ nor SERIALIZABLE";
    sql("INSERT INTO snap VALUES (4), (5);");
    std::unique_ptr<platform::TDataSet> count = snapshot->Query("SELECT count(*) FROM snap", {});
    ASSERT_FALSE(count->Eof());
    EXPECT_EQ(count->Fields(0).AsInteger(), 3);
}

std::string DriverName(const ::testing::TestParamInfo<OdbcKind>& info) {
    static const char* const names[OdbcKinds] = {"PostgreSQL", "MariaDB", "SQLite"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcSnapshot, ::testing::Values(OdbcPostgreSQL, OdbcMariaDB, OdbcSQLite), DriverName);

TEST_P(ServerSnapshot, TheMomentIsTheOpeningsNotTheFirstQuerys) {
    std::unique_ptr<platform::TSnapshot> snapshot = server->Open();
    server->Sql("INSERT INTO snap VALUES (4), (5);");
    std::unique_ptr<platform::TDataSet> count = snapshot->Query("SELECT count(*) FROM snap", {});
    ASSERT_FALSE(count->Eof());
    EXPECT_EQ(count->Fields(0).AsInteger(), 3);
}

TEST_P(ServerSnapshot, AQueryLeftWithRowsUnreadIsStoppedAndTheNextReadsTheSameMoment) {
    std::unique_ptr<platform::TSnapshot> snapshot = server->Open();
    ReadSomeOf(*snapshot, server->Endless());
    server->Sql("INSERT INTO snap VALUES (4), (5);");
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        {
            std::unique_ptr<platform::TDataSet> count = snapshot->Query("SELECT count(*) FROM snap", {});
            ASSERT_FALSE(count->Eof());
            EXPECT_EQ(count->Fields(0).AsInteger(), 3);
            count->Next();
            EXPECT_TRUE(count->Eof());
        }
        if (again == 0) ReadSomeOf(*snapshot, server->Endless());  // and once more between two queries
    }
}

TEST_P(ServerSnapshot, AServerThatDoesNotStopTheQueryLeavesASnapshotThatRefusesFurtherQueries) {
    std::unique_ptr<platform::TSnapshot> snapshot = server->Open();
    std::unique_ptr<platform::TDataSet> endless = snapshot->Query(server->Endless(), {});
    endless->Next();
    Freeze(true);
    endless.reset();  // asks for a stop, in vain: the connection is shut down
    Freeze(false);
    try {
        snapshot->Query("SELECT count(*) FROM snap", {});
        ADD_FAILURE() << "a query ran after its snapshot's connection was shut down";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The snapshot's connection was shut down: the query before left rows unread and the server did "
                  "not stop it (no answer for 2 seconds, or no end within 30)");
    }
    snapshot.reset();
    // The server is well: a new snapshot reads.
    std::unique_ptr<platform::TSnapshot> fresh = server->Open();
    std::unique_ptr<platform::TDataSet> count = fresh->Query("SELECT count(*) FROM snap", {});
    EXPECT_EQ(count->Fields(0).AsInteger(), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSnapshot, ::testing::Values(KindPostgreSQL, KindMariaDB),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == KindPostgreSQL ? "PostgreSQL" : "MariaDB");
                         });
