// One moment of a database through ODBC for several queries, where the
// driver offers an isolation level that reads one: one connection, one
// transaction over all of them.
#pragma once

#include <memory>

#include "platform/Source.h"

namespace platform {

// Connects as TODBCDataSet does (read-only where it can be, autocommit off)
// and asks the driver which isolation levels it offers
// (SQL_TXN_ISOLATION_OPTION): REPEATABLE READ where it offers that, else
// SERIALIZABLE; nullptr when it offers neither (each query then reads at its
// own moment). REPEATABLE READ first: on PostgreSQL and MySQL/MariaDB it is
// the level that reads one snapshot without taking locks (SERIALIZABLE makes
// MariaDB's reads lock what they read, holding writers back, and may fail a
// PostgreSQL transaction that reads); on engines that implement it by locks
// (SQL Server, Db2) it keeps rows read from changing but may show rows
// inserted meanwhile. Where the database is known, a first statement fixes
// the moment at once (PostgreSQL SELECT 1, MySQL/MariaDB START TRANSACTION
// WITH CONSISTENT SNAPSHOT, SQLite a read of its schema); elsewhere the first
// query fixes it. The destructor rolls the transaction back and disconnects.
// Raises as TODBCDataSet does.
std::unique_ptr<TSnapshot> OpenODBCSnapshot(const String& connectionString);

}  // namespace platform
