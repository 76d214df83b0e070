// One moment of an SQLite database for several queries: one read-only
// connection, one read transaction over all its statements.
#pragma once

#include <memory>

#include "platform/Source.h"

namespace platform {

// Opens the database file read-only as TSQLiteDataSet does, then BEGIN and a
// first read, which fixes the moment: every Query() then reads the database
// as it was then. In WAL mode other programs write on meanwhile, unseen; in
// rollback-journal mode their commits wait for the snapshot's end (up to
// their own busy timeout). The destructor ends the transaction (it wrote
// nothing) and closes the connection.
// Raises "Cannot open database <name>: <reason>", or "The database <name> is
// busy: ..." when another program keeps it locked for 5 seconds.
std::unique_ptr<TSnapshot> OpenSQLiteSnapshot(const String& databaseFile);

}  // namespace platform
