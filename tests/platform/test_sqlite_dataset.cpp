// A data set over an SQLite query: kinds, values, NULLs, streaming, errors, and
// the worksheet it exports as an independent reader sees it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

#include <unistd.h>

#include "TestSupport.h"
#include "ToolSupport.h"
#include "Records.h"
#include "XLSFile.h"
#include "platform/SQLiteDataSet.h"

using namespace platform;
using testsupport::Bytes;

namespace {

using testsupport::ExecuteSQLite;

// Each test gets its own temporary folder and a shop.db whose goods table has three rows. Row 1
// fills every column, row 2 is NULL in all but id, and row 3 holds negatives, an empty note and a
// name that ends in char(233). The misc column has no declared type, so its kind comes from its
// first value. The big value in row 1, 9007199254740993, is 2^53 + 1, which a double cannot hold
// exactly.
class SQLiteDataSet : public ::testing::Test {
protected:
    void SetUp() override {
        ExecuteSQLite(db, R"(
            CREATE TABLE goods (
                id INTEGER PRIMARY KEY, name VARCHAR(20), price REAL, paid BOOLEAN,
                born DATE, at TIME, stamp DATETIME, amount DECIMAL(10,2), photo BLOB,
                big INTEGER, note TEXT, misc);
            INSERT INTO goods VALUES
                (1, 'O''Brien', 2.5, 1, '2026-12-16', '08:30:00', '2026-12-16 08:30:00',
                 12.25, x'00FF10', 9007199254740993, 'it''s "quoted"', 5),
                (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
                (3, 'caf' || char(233), -0.5, 0, '2027-01-02', '23:59:59', '2027-01-02 23:59:59',
                 -3, NULL, 70000, '', 7);
        )");
    }

    // Runs call and returns the message of any Exception it throws, or "<no error>" when it
    // returns, so a test can compare success and failure as one string. Exceptions of other types
    // pass through and fail the test.
    String Error(const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.what();
        }
        return "<no error>";
    }

    // dir must be declared before db, because members are built in declaration order and db's
    // initializer asks dir for a path.
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
};

}  // namespace

// The cases are chosen so that the order of the rules shows. "POINT" holds INT, so it is an
// integer, and "CHARINT" holds both CHAR and INT, yet it is an integer because INT is tested
// first. Names that match no rule, such as JSON or an empty declaration, give ftUnknown.
TEST(SQLiteKinds, DeclaredTypesFollowTheAffinityRulesInOrder) {
    struct Case {
        const char* declared;
        TFieldType kind;
    };
    const Case cases[] = {
        {"INTEGER", ftInteger},      {"bigint", ftInteger},        {"POINT", ftInteger},  // INT first
        {"VARCHAR(20)", ftString},   {"NCHAR", ftString},          {"CLOB", ftString},
        {"text", ftString},          {"CHARINT", ftInteger},       {"REAL", ftFloat},
        {"FLOAT", ftFloat},          {"DOUBLE PRECISION", ftFloat}, {"BOOLEAN", ftBoolean},
        {"DATETIME", ftDateTime},    {"TIMESTAMP", ftDateTime},    {"DATE", ftDate},
        {"TIME", ftTime},            {"DECIMAL(10,2)", ftBCD},     {"NUMERIC", ftBCD},
        {"BLOB", ftBlob},            {"JSON", ftUnknown},          {"", ftUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        EXPECT_EQ(TSQLiteDataSet::KindOfDeclaredType(c.declared), c.kind);
    }
}

// Only DECIMAL or NUMERIC with a well-formed parenthesised precision yields a scale; case and
// spaces around the numbers do not matter. With only a precision the scale is 0, and a scale equal
// to the precision (38,38) is allowed. -1 marks every other form: no parentheses, an empty part, a
// scale above the precision (2,3), a missing ')', a letter, an oversized precision, or another
// type name.
TEST(SQLiteKinds, ADecimalDeclarationGivesItsScale) {
    const std::pair<const char*, int> cases[] = {
        {"DECIMAL(10,2)", 2},     {"numeric(12, 4)", 4},   {"Decimal ( 8 , 0 )", 0}, {"DECIMAL(10)", 0},
        {"NUMERIC(38,38)", 38},   {"DECIMAL", -1},         {"NUMERIC()", -1},        {"DECIMAL(10,)", -1},
        {"DECIMAL(2,3)", -1},     {"DECIMAL(10,2", -1},    {"DECIMAL(a,2)", -1},     {"DECIMAL(99999,2)", -1},
        {"INTEGER(10,2)", -1},    {"REAL(10,2)", -1},      {"VARCHAR(10,2)", -1},    {"", -1},
    };
    for (const auto& [declared, scale] : cases) {
        SCOPED_TRACE(declared);
        EXPECT_EQ(TSQLiteDataSet::ScaleOfDeclaredType(declared), scale);
    }
}

// Opening the data set runs the query and reads the first row. Each field takes its name and kind
// from its column's declaration, except misc, whose first value 5 makes it an integer.
TEST_F(SQLiteDataSet, FieldsAreNamedAndTypedByTheirColumns) {
    TSQLiteDataSet data(db, "SELECT * FROM goods ORDER BY id");
    const std::pair<const char*, TFieldType> expected[] = {
        {"id", ftInteger}, {"name", ftString}, {"price", ftFloat},   {"paid", ftBoolean},
        {"born", ftDate},  {"at", ftTime},     {"stamp", ftDateTime}, {"amount", ftBCD},
        {"photo", ftBlob}, {"big", ftInteger}, {"note", ftString},   {"misc", ftInteger},  // first value 5
    };
    ASSERT_EQ(data.FieldCount(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(data.Fields(i).FieldName(), expected[i].first);
        EXPECT_EQ(data.Fields(i).DataType(), expected[i].second);
    }
    data.First();
    EXPECT_EQ(data.Fields(1).AsString(), "O'Brien");
    EXPECT_EQ(data.Fields(3).AsString(), "True");
    // Compared as a 64-bit integer, so any trip through a double would give ...992 and fail.
    EXPECT_EQ(data.Fields(9).AsInteger(), 9007199254740993);  // 64 bits, whole
    EXPECT_EQ(data.Fields(7).AsFloat(), 12.25);
    data.Next();
    EXPECT_TRUE(data.Fields(1).IsNull());
    EXPECT_TRUE(data.Fields(3).IsNull());
    data.Next();
    EXPECT_EQ(data.Fields(3).AsString(), "False");
    data.Next();
    EXPECT_TRUE(data.Eof());
    // Once Eof is reached, First prepares and steps the query again, so the same data set can be
    // read more than once.
    data.First();  // runs the query again
    EXPECT_FALSE(data.Eof());
    EXPECT_EQ(data.Fields(0).AsInteger(), 1);
}

// Columns with no declared type take their kind from the first row: id * 2 is 2, an integer, and
// price / 2 is 1.25, a real. A NULL first value, or no row at all as in the empty query, falls
// back to ftString.
TEST_F(SQLiteDataSet, ExpressionsTakeTheKindOfTheirFirstValue) {
    TSQLiteDataSet data(db, "SELECT id * 2 AS doubled, price / 2 AS half, 'n' || id AS tag, "
                            "photo AS raw, NULL AS empty FROM goods ORDER BY id");
    EXPECT_EQ(data.Fields(0).DataType(), ftInteger);
    EXPECT_EQ(data.Fields(1).DataType(), ftFloat);
    EXPECT_EQ(data.Fields(2).DataType(), ftString);
    EXPECT_EQ(data.Fields(3).DataType(), ftBlob);
    EXPECT_EQ(data.Fields(4).DataType(), ftString);  // a NULL first value
    TSQLiteDataSet empty(db, "SELECT id + 1 AS next FROM goods WHERE id > 100");
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.Fields(0).DataType(), ftString);
}

// The export is read back by the xlrd reader and compared column by column: each heading at row 0,
// then that column's cells. Numbers come back in xlrd's float text, such as "1.0". The sheet line
// counts 4 rows (the heading and three records) by 12 columns. Row 2 adds nothing to this list
// beyond its id; the record scan below shows what its cells are.
TEST_F(SQLiteDataSet, ExportReadsBackWithEveryValueAndEmptyCellsForNulls) {
    TSQLiteDataSet data(db, "SELECT * FROM goods ORDER BY id");
    const std::string out = dir.File("goods.xls");
    xlsfile::DataSetToXLS(data, out);

    std::vector<std::string> expected = {"SHEET\t1\t4\t12"};
    const char* names[] = {"id", "name", "price", "paid", "born", "at",
                           "stamp", "amount", "photo", "big", "note", "misc"};
    const std::vector<std::vector<std::string>> rows = {
        {testsupport::XlrdNumber(1, 0, "1.0"), testsupport::XlrdNumber(2, 0, "2.0"), testsupport::XlrdNumber(3, 0, "3.0")},
        {testsupport::XlrdText(1, 1, "O'Brien"), testsupport::XlrdText(3, 1, "caf\xC3\xA9")},  // text as stored: UTF-8
        {testsupport::XlrdNumber(1, 2, "2.5"), testsupport::XlrdNumber(3, 2, "-0.5")},
        {testsupport::XlrdText(1, 3, "True"), testsupport::XlrdText(3, 3, "False")},
        {testsupport::XlrdText(1, 4, "2026-12-16"), testsupport::XlrdText(3, 4, "2027-01-02")},
        {testsupport::XlrdText(1, 5, "08:30:00"), testsupport::XlrdText(3, 5, "23:59:59")},
        {testsupport::XlrdText(1, 6, "2026-12-16 08:30:00"), testsupport::XlrdText(3, 6, "2027-01-02 23:59:59")},
        {testsupport::XlrdNumber(1, 7, "12.25"), testsupport::XlrdNumber(3, 7, "-3.0")},
        {},  // a BLOB is an empty cell
        {testsupport::XlrdText(1, 9, "9007199254740993"), testsupport::XlrdNumber(3, 9, "70000.0")},  // past 2^53: kept as text
        {testsupport::XlrdText(1, 10, "it's \"quoted\"")},
        {testsupport::XlrdNumber(1, 11, "5.0"), testsupport::XlrdNumber(3, 11, "7.0")},
    };
    // Builds the expected list in the same column-major order the reader reports it, heading
    // first.
    for (int c = 0; c < 12; ++c) {
        expected.push_back(testsupport::XlrdText(0, c, names[c]));
        for (const std::string& cell : rows[static_cast<std::size_t>(c)]) expected.push_back(cell);
    }
    EXPECT_EQ(testsupport::ReadWithXlrd(out), expected);

    // Row 2 is all NULL: twelve empty LABELs, no zeros.
    const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(out)));
    // Counts the cells of row 2 other than its id in column 0. All 11 must be LABEL records with
    // empty text, so a NULL is never written as 0.
    int row2 = 0;
    for (const auto& cell : cells) {
        if (cell.row != 2 || cell.col == 0) continue;
        ++row2;
        EXPECT_EQ(cell.id, xlsfile::records::IdLabel) << "column " << cell.col;
        EXPECT_EQ(cell.text, "") << "column " << cell.col;
    }
    EXPECT_EQ(row2, 11);
}

// The table has 70000 rows, but the sheet stops at row 65535. The heading is row 0 and records 1
// to 65535 fill rows 1 to 65535, two cells each, giving 2 + 2 * 65535 cells. The last integer cell
// holds 65535.
TEST_F(SQLiteDataSet, LongTablesStreamAndStopAfterRow65535) {
    ExecuteSQLite(db, "CREATE TABLE big (n INTEGER, label TEXT);"
                "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 70000) "
                "INSERT INTO big SELECT i, 'row ' || i FROM c;");
    TSQLiteDataSet data(db, "SELECT n, label FROM big ORDER BY n");
    const std::string out = dir.File("big.xls");
    xlsfile::DataSetToXLS(data, out);
    const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(out)));
    ASSERT_EQ(cells.size(), 2u + 2u * 65535u);
    EXPECT_EQ(cells.back().row, 65535);
    EXPECT_EQ(cells.back().text, "row 65535");
    EXPECT_EQ(cells[cells.size() - 2].id, xlsfile::records::IdInteger);
    EXPECT_EQ(cells[cells.size() - 2].word, 65535);
    // The export stops at the cap without reading on, so the data set rests on record 65536, not
    // at its end.
    EXPECT_FALSE(data.Eof());  // left on the record after the cap
    EXPECT_EQ(data.Fields(0).AsInteger(), 65536);
}

// Values are bound, so the quote in O'Brien matches as a character and the injected text matches
// no name. :low and :high are filled in list order. The text '2' and '10.0' take the columns'
// affinity, so id >= 2 and price < 10.0 matches only row 3 (price -0.5); row 2's NULL price fails,
// giving a count of 1.
TEST_F(SQLiteDataSet, ParametersAreBoundNeverSpliced) {
    const Bytes before = testsupport::ReadFileBytes(db);
    {
        TSQLiteDataSet hit(db, "SELECT id FROM goods WHERE name = ?", {String("O'Brien")});
        ASSERT_FALSE(hit.Eof());
        EXPECT_EQ(hit.Fields(0).AsInteger(), 1);
        TSQLiteDataSet sly(db, "SELECT id FROM goods WHERE name = ?1",
                           {String("x' OR '1'='1'; DROP TABLE goods; --")});
        EXPECT_TRUE(sly.Eof());
        TSQLiteDataSet numbers(db, "SELECT count(*) FROM goods WHERE id >= :low AND price < :high",
                               {String("2"), String("10.0")});  // text, compared as the columns read it
        EXPECT_EQ(numbers.Fields(0).AsInteger(), 1);
    }
    // The inner data sets are closed by this point, so the count and the byte comparison see the
    // database as their queries left it.
    TSQLiteDataSet still(db, "SELECT count(*) FROM goods");
    EXPECT_EQ(still.Fields(0).AsInteger(), 3);
    EXPECT_EQ(testsupport::ReadFileBytes(db), before);  // the database is never changed
}

// Open failures name the file and append SQLite's own message. Prepare errors are SQLite's message
// alone. The last four cases are the data set's own checks: a second statement, a statement that
// writes, a text with only comments and blanks, and a bound-value count that differs from the
// placeholders.
TEST_F(SQLiteDataSet, ErrorsSayWhatIsWrong) {
    const std::string missing = dir.File("none.db");
    const std::string notDb = dir.File("notes.txt");
    testsupport::WriteFileBytes(notDb, Bytes(2000, 'x'));
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {"missing database", [&] { TSQLiteDataSet d(missing, "SELECT 1"); },
         "Cannot open database " + missing + ": unable to open database file"},
        {"not a database", [&] { TSQLiteDataSet d(notDb, "SELECT 1"); },
         "Cannot open database " + notDb + ": file is not a database"},
        {"bad query", [&] { TSQLiteDataSet d(db, "SELECT * FROM nope"); }, "no such table: nope"},
        {"syntax", [&] { TSQLiteDataSet d(db, "SELEC 1"); }, "near \"SELEC\": syntax error"},
        {"two statements", [&] { TSQLiteDataSet d(db, "SELECT 1; DELETE FROM goods"); },
         "The query holds more than one statement"},
        {"a query that writes", [&] { TSQLiteDataSet d(db, "DELETE FROM goods"); },
         "The query must only read the database"},
        {"empty query", [&] { TSQLiteDataSet d(db, "  -- nothing\n"); }, "The query is empty"},
        {"parameters missing", [&] { TSQLiteDataSet d(db, "SELECT ? + ?", {String("1")}); },
         "The query takes 2 parameters, not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Error(c.call), c.message);
    }
    // A trailing semicolon and comment are one statement.
    EXPECT_EQ(Error([&] { TSQLiteDataSet d(db, "SELECT 1; -- done"); }), "<no error>");
}

// Rows 1 and 2 step normally; abs() of -2^63 has no 64-bit result, so stepping to row 3 fails. The
// heading is sheet row 1 and the records are rows 2 to 4, which is why the message names row 4.
TEST_F(SQLiteDataSet, AFailingStepKeepsTheEarlierFile) {
    // abs() of the smallest integer overflows when row 3 is reached.
    TSQLiteDataSet data(db, "SELECT id, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) ELSE id END AS v "
                            "FROM goods ORDER BY id");
    const std::string out = dir.File("broken.xls");
    const Bytes earlier(2850, 0x42);
    testsupport::WriteFileBytes(out, earlier);
    // The step of the third record fails: its row (the heading is row 1) is named.
    EXPECT_EQ(Error([&] { xlsfile::DataSetToXLS(data, out); }), "At row 4: integer overflow");
    // The 2850 bytes already at out are untouched, no leftover temporary stays in the folder, and
    // a new writer can open out, so the failed export holds nothing open.
    EXPECT_EQ(testsupport::ReadFileBytes(out), earlier);
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"broken.xls", "shop.db"}));
    EXPECT_NO_THROW(xlsfile::TXLSWriter again(out));  // released
}

// The database is refused as output by its own path, through a symlink and through a hard link.
// The hard link has a different name, so the check cannot rest on the name alone. The database
// bytes stay the same, and no file is added.
TEST_F(SQLiteDataSet, TheDatabaseIsNeverTheOutput) {
    ASSERT_EQ(::symlink("shop.db", dir.File("alias.xls").c_str()), 0);
    ASSERT_EQ(::link(db.c_str(), dir.File("hard.xls").c_str()), 0);
    const Bytes before = testsupport::ReadFileBytes(db);
    for (const std::string& out : {db, dir.File("alias.xls"), dir.File("hard.xls")}) {
        SCOPED_TRACE(out);
        TSQLiteDataSet data(db, "SELECT * FROM goods");
        EXPECT_EQ(Error([&] { xlsfile::DataSetToXLS(data, out); }),
                  "Cannot export to " + out + ": it is the file the data is read from");
        EXPECT_EQ(testsupport::ReadFileBytes(db), before);
    }
    EXPECT_EQ(testsupport::ListFolder(dir.Path()),
              (std::vector<std::string>{"alias.xls", "hard.xls", "shop.db"}));
}

// In a BOOLEAN column, the texts yes, true, t, on and 1 in any case, along with any non-zero
// integer such as 7, read as True. No, false, f, off, 0 and the integer 0 read as False. Other
// text such as maybe stays as it is, and empty text and NULL both give an empty string.
TEST_F(SQLiteDataSet, BooleanTextReadsAsABooleanOrStaysText) {
    ExecuteSQLite(db, "CREATE TABLE flags (f BOOLEAN);"
                "INSERT INTO flags VALUES ('yes'), ('TRUE'), ('t'), ('On'), ('1'), (1), (7),"
                " ('no'), ('False'), ('F'), ('off'), ('0'), (0), ('maybe'), (''), (NULL);");
    TSQLiteDataSet data(db, "SELECT f FROM flags ORDER BY rowid");
    std::vector<String> seen;
    for (data.First(); !data.Eof(); data.Next()) seen.push_back(data.Fields(0).AsString());
    EXPECT_EQ(seen, (std::vector<String>{"True", "True", "True", "True", "True", "True", "True",
                                         "False", "False", "False", "False", "False", "False",
                                         "maybe", "", ""}));
}

// Each name is opened as a plain file path. A file: URI with a query part fails as a missing file,
// ":memory:" is a file that does not exist, and an empty name is refused before SQLite is asked.
TEST_F(SQLiteDataSet, ADatabaseNameIsAFileNameNeverAURI) {
    // Names that SQLite would otherwise read as a URI or as an in-memory database.
    const std::string uri = "file:" + db + "?immutable=1";
    EXPECT_EQ(Error([&] { TSQLiteDataSet d(uri, "SELECT count(*) FROM goods"); }),
              "Cannot open database " + uri + ": unable to open database file");
    EXPECT_EQ(Error([&] { TSQLiteDataSet d(":memory:", "SELECT 1"); }),
              "Cannot open database :memory:: unable to open database file");
    EXPECT_EQ(Error([&] { TSQLiteDataSet d("", "SELECT 1"); }),
              "Cannot open database : no file name given");
    // A file that is named like one opens as that file.
    const std::string odd = dir.File("file:odd.db");
    ExecuteSQLite(odd, "CREATE TABLE t (x); INSERT INTO t VALUES (42);");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    // The relative name "file:odd.db" is resolved against the working directory, which is moved to
    // the folder and put back afterwards.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    EXPECT_EQ(Error([&] {
                  TSQLiteDataSet data("file:odd.db", "SELECT x FROM t");
                  EXPECT_EQ(data.Fields(0).AsInteger(), 42);
              }),
              "<no error>");
    ASSERT_EQ(::chdir(here), 0);
}

// Each value is written by its own storage class, not by its column's type. The real 9.99 stays a
// real in an INTEGER column, 'many' stays text, and 2 in a REAL column is stored as 2.0. The CASE
// column gives 9.99, then 'seven', then 'many'.
TEST_F(SQLiteDataSet, AValueThatDoesNotFitItsColumnIsWrittenAsWhatItIs) {
    // Columns hold what their writers put there: a real in an INTEGER column,
    // text among numbers, a CASE that mixes them, a BLOB in a number column.
    ExecuteSQLite(db, "CREATE TABLE mixed (n INTEGER, u, r REAL);"
                "INSERT INTO mixed VALUES (9.99, 1, 2), (7, 'three', x'01'), ('many', 2.5, 'x');");
    TSQLiteDataSet data(db, "SELECT n, u, r, CASE WHEN n = 7 THEN 'seven' ELSE n END AS c "
                            "FROM mixed ORDER BY rowid");
    const std::string out = dir.File("mixed.xls");
    xlsfile::DataSetToXLS(data, out);
    using testsupport::XlrdNumber;
    using testsupport::XlrdText;
    const std::vector<std::string> expected = {
        "SHEET\t1\t4\t4",
        XlrdText(0, 0, "n"), XlrdNumber(1, 0, "9.99"), XlrdNumber(2, 0, "7.0"), XlrdText(3, 0, "many"),
        XlrdText(0, 1, "u"), XlrdNumber(1, 1, "1.0"), XlrdText(2, 1, "three"), XlrdNumber(3, 1, "2.5"),
        // A BLOB in a REAL column is neither a number nor a text: an empty cell.
        XlrdText(0, 2, "r"), XlrdNumber(1, 2, "2.0"), XlrdText(3, 2, "x"),
        XlrdText(0, 3, "c"), XlrdNumber(1, 3, "9.99"), XlrdText(2, 3, "seven"), XlrdText(3, 3, "many")};
    EXPECT_EQ(testsupport::ReadWithXlrd(out), expected);
}

// In the portable layout, valid ISO text becomes a date serial, with 2024-01-01 as 45292. Noon
// adds 0.5, so 12:00:00 gives 45292.5, and 06:00 with the T separator and Z gives 45292.25. In the
// TIME column, 18:00 alone is 0.75. Text that is not a date, such as 'soon' or month 13, stays
// text. The plain number 45292 in TIMESTAMP stays a number, not a date.
TEST_F(SQLiteDataSet, DateColumnsGiveDatesWhereTheirTextIsOne) {
    // In the portable layout a DATE, DATETIME, TIMESTAMP or TIME column's ISO
    // text is a date; any other value is written as what it is.
    ExecuteSQLite(db, "CREATE TABLE days (d DATE, dt DATETIME, ts TIMESTAMP, t TIME);"
                "INSERT INTO days VALUES ('2024-01-01', '2024-01-01 12:00:00', '2024-01-01T06:00:00Z', '18:00'),"
                " ('soon', '2024-13-01 00:00:00', 45292, x'01');");
    TSQLiteDataSet data(db, "SELECT * FROM days ORDER BY rowid");
    const std::string out = dir.File("days.xls");
    xlsfile::TExportOptions options;
    options.Layout = xlsfile::TLayout::Portable();
    xlsfile::DataSetToXLS(data, out, options);
    using testsupport::XlrdDate;
    using testsupport::XlrdNumber;
    using testsupport::XlrdText;
    const std::vector<std::string> expected = {
        "SHEET\t1\t3\t4",
        XlrdText(0, 0, "d"), XlrdDate(1, 0, "45292.0"), XlrdText(2, 0, "soon"),
        XlrdText(0, 1, "dt"), XlrdDate(1, 1, "45292.5"), XlrdText(2, 1, "2024-13-01 00:00:00"),
        XlrdText(0, 2, "ts"), XlrdDate(1, 2, "45292.25"), XlrdNumber(2, 2, "45292.0"),
        XlrdText(0, 3, "t"), XlrdDate(1, 3, "0.75")};  // a BLOB: an empty cell
    EXPECT_EQ(testsupport::ReadWithXlrd(out), expected);
}

// random() gives a new value on each run, so an equal value shows that First right after opening
// keeps the row already read and does not run the query again.
TEST_F(SQLiteDataSet, TheQueryRunsOnceAndFirstKeepsItsFirstRow) {
    // random() differs on every run: the row read on opening must be the one exported.
    TSQLiteDataSet data(db, "SELECT random() AS r");
    const std::int64_t opened = data.Fields(0).AsInteger();
    data.First();
    EXPECT_EQ(data.Fields(0).AsInteger(), opened);
    data.Next();
    EXPECT_TRUE(data.Eof());
    data.First();  // after a move, First runs the query again
    EXPECT_FALSE(data.Eof());
}

// A second connection holds an exclusive transaction, so opening the data set waits and then gives
// up with the busy message.
TEST_F(SQLiteDataSet, ADatabaseLockedByAWriterIsWaitedForThenNamedBusy) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Held for longer than the wait: the export gives up and says why.
    EXPECT_EQ(Error([&] { TSQLiteDataSet d(db, "SELECT * FROM goods"); }),
              "The database " + db + " is busy: another program kept it locked for 5 seconds");
    // Released while the query waits: it goes on.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(Error([&] { TSQLiteDataSet d(db, "SELECT * FROM goods"); }), "<no error>");
    release.join();
    sqlite3_close(writer);
}

// Each value's AsString must equal SQLite's CAST(v AS TEXT). For text values, AsInteger accepts
// only text that reads as an integer (' 42 ' with its spaces), so '4.5e1' and 'x1' throw. AsFloat
// must equal CAST(v AS REAL), except for 'x1', which throws.
TEST_F(SQLiteDataSet, ValuesConvertAsSQLiteConvertsThem) {
    // A number's text and a text's number are SQLite's own: the query says
    // what SQLite makes of each value, the data set must agree.
    ExecuteSQLite(db, "CREATE TABLE conv (v, n INTEGER);"
                      "INSERT INTO conv VALUES (0.1, 1), (1e100, 2), (-0.0, 3), (123456789012345678, 4),"
                      " (2.5e-300, 5), (1.0, 6), (' 42 ', 7), ('4.5e1', 8), ('x1', 9);");
    TSQLiteDataSet data(db, "SELECT v, CAST(v AS TEXT) AS text, typeof(v) AS kind, "
                            "CAST(v AS REAL) AS real FROM conv ORDER BY n");
    for (; !data.Eof(); data.Next()) {
        SCOPED_TRACE(data.Fields(1).AsString());
        EXPECT_EQ(data.Fields(0).AsString(), data.Fields(1).AsString());
        if (data.Fields(2).AsString() != "text") continue;
        const String text = data.Fields(1).AsString();
        // ' 42 ' reads as an integer, '4.5e1' as a real (so no integer), 'x1' as neither.
        if (text == " 42 ") {
            EXPECT_EQ(data.Fields(0).AsInteger(), 42);
        } else {
            EXPECT_THROW(data.Fields(0).AsInteger(), Exception);
        }
        if (text == "x1") {
            EXPECT_THROW(data.Fields(0).AsFloat(), Exception);
        } else {
            EXPECT_EQ(data.Fields(0).AsFloat(), data.Fields(3).AsFloat());
        }
    }
}

// The export reads the row as values, with no call per value: each value
// shows the kind and text its field shows, the column's or, for a value of
// another storage class, its own.
TEST_F(SQLiteDataSet, TheRowAsValuesReadsAsItsFields) {
    // Row 2 shows column affinity: 3 in REAL becomes 3.0, 4 in TEXT becomes '4', and 'seven' stays
    // text in INTEGER. Row 3 keeps values of other classes as themselves: 1.5, 'NaN?', and 45000
    // in DATE (an integer, not a date). 0.5 in BOOLEAN keeps the boolean kind but shows "0.5", and
    // x'41' in the TEXT column shows as "A".
    ExecuteSQLite(db, "CREATE TABLE mixed (n INTEGER, r REAL, d DATE, b BOOLEAN, t TEXT);"
                      "INSERT INTO mixed VALUES (1, 2.5, '2026-12-16', 1, 'x'),"
                      " ('seven', 3, x'00', 'yes', 4), (1.5, 'NaN?', 45000, 0.5, x'41');");
    struct Expected {
        TFieldType kind;
        const char* text;
    };
    const Expected rows[][5] = {
        {{ftInteger, "1"}, {ftFloat, "2.5"}, {ftDate, "2026-12-16"}, {ftBoolean, "True"}, {ftString, "x"}},
        // REAL makes 3 a real (SQLite's text: 3.0), TEXT makes 4 a text.
        {{ftString, "seven"}, {ftFloat, "3.0"}, {ftBlob, ""}, {ftBoolean, "True"}, {ftString, "4"}},
        {{ftFloat, "1.5"}, {ftString, "NaN?"}, {ftInteger, "45000"}, {ftBoolean, "0.5"}, {ftString, "A"}},
    };
    TSQLiteDataSet data(db, "SELECT * FROM mixed ORDER BY rowid");
    for (const auto& row : rows) {
        ASSERT_FALSE(data.Eof());
        // CurrentValues gives one TValue per field for the current row. KindOf and Text, given the
        // field's declared type, must agree with the field's own ValueKind and AsString. digits is
        // scratch room for Text. After the last row it returns nullptr.
        const TValue* values = data.CurrentValues();
        ASSERT_NE(values, nullptr);
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE(std::to_string(&row - rows) + "/" + std::to_string(c));
            TField& field = data.Fields(c);
            char digits[32];
            EXPECT_EQ(field.ValueKind(), row[c].kind);
            EXPECT_EQ(values::KindOf(values[c], field.DataType()), row[c].kind);
            if (row[c].kind == ftBlob) continue;  // no text a cell shows
            // Text of numbers is not compared here, only the field's AsString below.
            if (row[c].kind != ftFloat && row[c].kind != ftInteger) {  // the text an export writes
                EXPECT_EQ(values::Text(values[c], field.DataType(), digits), row[c].text);
            }
            EXPECT_EQ(field.AsString(), row[c].text);
        }
        data.Next();
    }
    EXPECT_TRUE(data.Eof());
    EXPECT_EQ(data.CurrentValues(), nullptr);
}
