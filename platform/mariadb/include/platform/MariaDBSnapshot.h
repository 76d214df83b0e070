// One moment of a MySQL or MariaDB database for several queries: one
// connection, one consistent-snapshot READ ONLY transaction over all of them.
#pragma once

#include <memory>

#include "platform/Source.h"

namespace platform {

// Connects as TMariaDBDataSet does, makes the session read-only, then
// START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY at REPEATABLE READ
// (a consistent snapshot needs that level: at another the server ignores
// it), which fixes the moment at once for transactional tables (InnoDB):
// every Query() then reads them as they were then. Tables of an engine
// without transactions (MyISAM, MEMORY) show each query's own moment. Each
// query runs as a single one does; a query whose rows are left unread is
// stopped by KILL QUERY, which ends the statement and keeps the transaction.
// When the server did not stop it in time, the connection was shut down and
// a later Query() raises saying so. The destructor closes the connection,
// which ends the transaction (it wrote nothing).
// Raises as TMariaDBDataSet does.
std::unique_ptr<TSnapshot> OpenMariaDBSnapshot(const String& uri);

}  // namespace platform
