// One moment of a PostgreSQL database for several queries: one connection,
// one REPEATABLE READ READ ONLY transaction over all of them.
#pragma once

#include <memory>

#include "platform/Source.h"

namespace platform {

// Connects as TPostgreSQLDataSet does, then begins a REPEATABLE READ READ
// ONLY transaction and reads once, which fixes its snapshot: every Query()
// then sees the database as it was then, whatever others commit meanwhile.
// Each query runs as a single one does (extended protocol, rows one at a
// time, stopped as one); a query that fails, or whose rows are left unread
// (the server is then asked to stop it), is undone to a savepoint so that
// the next one still runs in the same transaction. When the server did not
// stop such a query in time, its connection was shut down and a later
// Query() raises saying so. The destructor closes the connection, which
// ends the transaction (it wrote nothing).
// Raises as TPostgreSQLDataSet does.
std::unique_ptr<TSnapshot> OpenPostgreSQLSnapshot(const String& uri);

}  // namespace platform
