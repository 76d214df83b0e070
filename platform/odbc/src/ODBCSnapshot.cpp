#include "platform/ODBCSnapshot.h"

#include <cstdint>

#include "LibODBC.h"
#include "platform/ODBCDataSet.h"

namespace platform {

namespace {

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The statement that fixes the moment of a transaction at once, on the
// databases where it is known; nullptr: the first query fixes it.
const char* FirstRead(const String& dbms) {
    // A consistent read of a table would make InnoDB's snapshot too, but
    // SELECT 1 reads none: the snapshot is asked for by name.
    if (dbms.find("MySQL") != String::npos || dbms.find("MariaDB") != String::npos)
        return "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY";
    if (dbms.find("PostgreSQL") != String::npos) return "SELECT 1";
    if (dbms.find("SQLite") != String::npos) return "SELECT 1 FROM sqlite_master LIMIT 1";
    return nullptr;
}

}  // namespace

class TODBCSnapshot final : public TSnapshot {
public:
    explicit TODBCSnapshot(std::unique_ptr<TODBCDataSet> connection)
        : connection_(std::move(connection)), taken_(std::chrono::system_clock::now()) {}

    static std::unique_ptr<TSnapshot> Open(const String& connectionString) {
        std::unique_ptr<TODBCDataSet> connection(new TODBCDataSet(connectionString));
        const libodbc::Functions& odbc = libodbc::Loaded();
        void* dbc = connection->dbc_.handle;
        SQLUINTEGER offered = 0;
        if (!Ok(odbc.SQLGetInfoW(dbc, SQL_TXN_ISOLATION_OPTION, &offered, sizeof offered, nullptr))) return nullptr;
        const SQLUINTEGER level = (offered & SQL_TXN_REPEATABLE_READ) != 0 ? SQL_TXN_REPEATABLE_READ
                                  : (offered & SQL_TXN_SERIALIZABLE) != 0  ? SQL_TXN_SERIALIZABLE
                                                                           : 0;
        if (level == 0) return nullptr;
        // Before the transaction's first statement, as ODBC requires.
        if (!Ok(odbc.SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                       reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(level)), 0)))
            connection->Fail(SQL_HANDLE_DBC, dbc, "Cannot read the queries at one moment");
        if (const char* first = FirstRead(connection->dbms_)) {
            TODBCDataSet read(*connection, first, {});
            while (!read.Eof()) read.Next();
        }
        return std::make_unique<TODBCSnapshot>(std::move(connection));
    }

    // connection_'s destructor rolls the transaction back (it wrote nothing)
    // and disconnects.
    ~TODBCSnapshot() override = default;

    TODBCSnapshot(const TODBCSnapshot&) = delete;
    TODBCSnapshot& operator=(const TODBCSnapshot&) = delete;

    // A query whose rows are left unread is cancelled and its statement
    // freed (as a single query's is), which leaves the connection usable.
    std::unique_ptr<TDataSet> Query(const String& sql, const TQueryParams& params) override {
        return std::unique_ptr<TDataSet>(new TODBCDataSet(*connection_, sql, params));
    }

    std::chrono::system_clock::time_point Taken() const override { return taken_; }

private:
    std::unique_ptr<TODBCDataSet> connection_;  // runs no query itself: lends its connection to each
    std::chrono::system_clock::time_point taken_;
};

std::unique_ptr<TSnapshot> OpenODBCSnapshot(const String& connectionString) {
    return TODBCSnapshot::Open(connectionString);
}

}  // namespace platform
