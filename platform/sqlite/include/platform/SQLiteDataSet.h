// A data set over one query of an SQLite database, read row by row.
#pragma once

#include <memory>
#include <vector>

#include "platform/DB.h"
#include "platform/Source.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Opens the database file read-only (it is never changed; the name is always a
// file name, never a URI or ":memory:") and prepares one
// query that only reads; parameters (?, ?NNN, :name) are bound by position,
// never spliced into the text. Rows are stepped through as the data set
// moves, so a table of any length is read in constant memory.
//
// Fields: one per result column, named after it. The kind comes from the
// column's declared type (INT: Integer; CHAR, CLOB, TEXT: String; REAL, FLOA,
// DOUB: Float; BOOL: Boolean (integers: 0 False, others True; the texts
// true/false, yes/no, t/f, on/off, 1/0 in any case; other text as it is); DATETIME, TIMESTAMP: DateTime; DATE: Date;
// TIME: Time; DECIMAL, NUMERIC: BCD; BLOB: Blob, checked in that order), or,
// for a column without one, from the storage class of its first value. A
// value that does not fit its column's kind is exported as what it is (see
// ValueKind): SQLite's columns hold values of any type.
//
// Another program's write lock is waited for up to 5 seconds; then "The
// database <name> is busy: ...".
//
// Raises Exception: "Cannot open database <name>: <reason>" when the file
// cannot be opened or is no database; SQLite's message when the query does
// not compile or a step fails; a message of its own for more than one
// statement, a query that writes, or a wrong number of parameters.
class TSQLiteDataSet : public TForwardDataSet {
public:
    TSQLiteDataSet(const String& databaseFile, const String& sql,
                   const TQueryParams& params = {});
    // The query on a connection that the caller opened (read-only) and keeps
    // open past this data set: a snapshot's, whose queries read in its one
    // transaction. databaseFile names it in messages and InputFiles().
    TSQLiteDataSet(sqlite3* connection, const String& databaseFile, const String& sql,
                   const TQueryParams& params);
    ~TSQLiteDataSet() override;

    TSQLiteDataSet(const TSQLiteDataSet&) = delete;
    TSQLiteDataSet& operator=(const TSQLiteDataSet&) = delete;

    // Back to the first row: kept when no move has been made yet (the query
    // runs once), otherwise the query runs again.
    void First() override;
    std::vector<String> InputFiles() const override { return {fileName_}; }

    // The kind a declared column type gives; ftUnknown when it names none.
    static TFieldType KindOfDeclaredType(const String& declared);
    // The scale a declared DECIMAL(p,s) or NUMERIC(p,s) gives (DECIMAL(p): 0),
    // the field's DecimalScale; -1 for any other declaration. Only a column
    // read straight from a table has a declared type.
    static int ScaleOfDeclaredType(const String& declared);

private:
    struct CloseDatabase {
        CloseDatabase() noexcept : owned(true) {}
        explicit CloseDatabase(bool owns) noexcept : owned(owns) {}
        bool owned;  // false: the caller's connection, left open
        void operator()(sqlite3* db) const;
    };
    struct FinalizeStatement {
        void operator()(sqlite3_stmt* stmt) const;
    };
    void Prepare(const String& sql, const TQueryParams& params);
    void Fetch() override;
    // Steps to the next row; false at the end (eof_ set), raises when the step failed.
    bool Step();
    // The row's values, each of the storage class it has in this row.
    void Decode();
    // SQLite's text of the current row's value at column.
    std::string_view Text(int column) const;
    TValue FieldValue(std::size_t column, bool asText, char* digits) const override;
    // Raises SQLite's message for rc, or one that names the database when it is busy.
    [[noreturn]] void Fail(int rc) const;

    String fileName_;
    std::unique_ptr<sqlite3, CloseDatabase> db_;          // declared first: closed last
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> stmt_;
    std::vector<int> storage_;    // each value's storage class in the current row
    std::uint64_t position_ = 0;  // rows moved past since the query began
    detail::TRunningQuery::TToken running_;  // declared after db_: unregistered before it closes
};

// The SQLite source as a program offers it: a SOURCE that names no scheme.
const TSourceKind& SQLiteSource();

}  // namespace platform
