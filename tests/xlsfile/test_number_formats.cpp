// Number formats end to end: the cell model's table of formats (its rows,
// the decimals a declared scale gives, what a code adds to a column's
// width), and an SQLite table's columns exported in their formats into the
// .xls workbook and the .xlsx, read back by every reader that shows formats.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CellModel.h"
#include "ColumnChoice.h"
#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"
#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/MemDataSet.h"
#include "platform/SQLiteDataSet.h"
#include "platform/detail/Utf8.h"

using xlsfile::TColumnFormat;
using xlsfile::TColumnRef;
using xlsfile::TExportOptions;
using xlsfile::TLayout;
using xlsfile::detail::TFormatTable;

namespace {

// ---- The table of formats

TEST(FormatTable, TheBuiltInRowsComeFirstAndEachCodeIsOneRow) {
    TFormatTable table;
    ASSERT_EQ(table.Size(), 4u);
    EXPECT_EQ(table[xlsfile::cfGeneral].code, "General");
    EXPECT_EQ(table[xlsfile::cfDate].code, "yyyy-mm-dd");
    EXPECT_EQ(table[xlsfile::cfTime].code, "hh:mm:ss");
    EXPECT_EQ(table[xlsfile::cfDateTime].code, "yyyy-mm-dd hh:mm:ss");
    // A built-in code is its row; a new code a row of its own, once.
    EXPECT_EQ(table.Add("yyyy-mm-dd"), xlsfile::cfDate);
    EXPECT_EQ(table.Add("General"), xlsfile::cfGeneral);
    const std::uint16_t money = table.Add("#,##0.00");
    EXPECT_EQ(money, 4u);
    EXPECT_EQ(table.Add("0.0%"), 5u);
    EXPECT_EQ(table.Add("#,##0.00"), money);
    EXPECT_EQ(table.Size(), 6u);
}

TEST(FormatTable, ABadCodeAndOneCodeTooManyAreRefused) {
    TFormatTable table;
    try {
        table.Add("0.00 EUR");
        FAIL() << "a code that is none was taken";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(),
                     "'0.00 EUR' is no number format code: the letter E must be quoted or escaped (an exponent is E+ or E-)");
    }
    for (std::size_t i = 0; i < TFormatTable::MostAdded; ++i) table.Add("0." + std::string(i + 1, '0') + "\"x\"");
    EXPECT_EQ(table.Add("0.0\"x\""), 4u);  // one it has still is its row
    EXPECT_THROW(table.Add("0"), platform::Exception);
    EXPECT_EQ(table.Size(), 4u + TFormatTable::MostAdded);
}

TEST(FormatTable, ADeclaredScaleIsThatManyDecimalsUpToExcelsThirty) {
    const std::pair<int, std::string> cases[] = {
        {-1, ""}, {0, "0"}, {1, "0.0"}, {2, "0.00"}, {4, "0.0000"},
        {30, "0." + std::string(30, '0')}, {31, "0." + std::string(30, '0')}, {1000, "0." + std::string(30, '0')},
    };
    for (const auto& [scale, code] : cases) EXPECT_EQ(xlsfile::detail::DecimalsCode(scale), code) << scale;
}

// What a code adds to a number's width as General shows it (pad), what a
// date in it shows (shown), and whether a column's texts carry it.
TEST(FormatTable, EachRowSaysWhatItsCodeShows) {
    struct Case {
        const char* code;
        int pad, shown;
        bool text;
    };
    const Case cases[] = {
        {"0", 0, 0, false},
        {"0.00", 3, 0, false},
        {"#,##0.00", 5, 0, false},
        {"0.0%", 3, 0, false},
        {"0.00\" EUR\"", 7, 0, false},
        {"0.00E+00", 7, 0, false},
        {"dd.mm.yyyy", 0, 10, false},
        {"[h]:mm", 0, 5, false},
        {"d mmmm yyyy", 0, 16, false},
        {"@", 0, 0, true},
        {"0;-0;0;\"text \"@", 0, 0, true},
        {"[Red]0;[Blue]-0;\"zero\"", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TFormatTable table;
        const TFormatTable::TRow& row = table[table.Add(c.code)];
        EXPECT_EQ(row.pad, c.pad);
        EXPECT_EQ(row.shown, c.shown);
        EXPECT_EQ(row.text, c.text);
    }
}

// ---- A sheet's columns chosen by name or number

TEST(ColumnChoice, ANameIsTheFirstColumnOfItAndANumberCountsFromOne) {
    platform::TMemDataSet set;
    for (const char* name : {"id", "price", "Price", "price"}) set.AddField(name, platform::ftInteger);
    std::vector<platform::TField*> fields;
    for (int i = 0; i < set.FieldCount(); ++i) fields.push_back(&set.Fields(i));
    const std::vector<TColumnRef> refs = {{"price", 0}, {"Price", 0}, {"PRICE", 0}, {"", 1},
                                          {"", 4},      {"", 5},      {"pri", 0}};
    EXPECT_EQ(xlsfile::ColumnsChosen(refs, fields), (std::vector<int>{1, 2, -1, 0, 3, -1, -1}));
    EXPECT_TRUE(xlsfile::ColumnsChosen({}, fields).empty());
}

// ---- Formats in the files, as the readers show them

// A column of the table: its declared type, its values (SQL literals, one a
// row), the code asked for it ("" for none: the one its type gives), the
// code the file holds, and what Excel shows of each value.
struct FormatCase {
    const char* label;
    const char* type;
    std::vector<const char*> values;
    const char* code;
    const char* held;
    std::vector<const char*> shown;
};

const FormatCase Cases[] = {
    {"thousands and two decimals", "REAL", {"1234.5"}, "#,##0.00", "#,##0.00", {"1,234.50"}},
    {"an integer's thousands", "INTEGER", {"1234567"}, "#,##0", "#,##0", {"1,234,567"}},
    {"a percentage", "REAL", {"0.125"}, "0.0%", "0.0%", {"12.5%"}},
    {"a date", "DATE", {"'2024-02-29'"}, "dd.mm.yyyy", "dd.mm.yyyy", {"29.02.2024"}},
    {"hours past a day", "REAL", {"1.5"}, "[h]:mm", "[h]:mm", {"36:00"}},
    {"text as text", "TEXT", {"'007'"}, "@", "@", {"007"}},
    {"four sections, colours and quoted text", "REAL", {"1234.5", "-1234.5", "0", "'abc'"},
     "[Blue]#,##0.00;[Red]-#,##0.00;\"zero\";\"text: \"@", "[Blue]#,##0.00;[Red]-#,##0.00;\"zero\";\"text: \"@",
     {"1,234.50", "-1,234.50", "zero", "text: abc"}},
    {"a condition", "REAL", {"150", "5"}, "[>=100]\"big\";\"small\"", "[>=100]\"big\";\"small\"", {"big", "small"}},
    {"quoted text beyond ASCII", "REAL", {"4.5"}, "0.00\" \xE2\x82\xAC\"", "0.00\" \xE2\x82\xAC\"",
     {"4.50 \xE2\x82\xAC"}},
    // From the declared type: the value stays the number it is.
    {"DECIMAL(10,2)", "DECIMAL(10,2)", {"4.5", "1200"}, "", "0.00", {"4.50", "1200.00"}},
    {"NUMERIC(12,4)", "NUMERIC(12,4)", {"0.125"}, "", "0.0000", {"0.1250"}},
    {"DECIMAL(10,2) with a code of its own", "DECIMAL(10,2)", {"1234.5"}, "#,##0.00", "#,##0.00", {"1,234.50"}},
    {"a REAL declares no decimals", "REAL", {"4.5"}, "", "General", {"4.5"}},
};

class FormatsInFiles : public ::testing::TestWithParam<bool> {
protected:
    // The table of Cases, a column each ("c0", "c1", ...), its rows the
    // longest column's; the codes asked for by name, every other one by number.
    void SetUp() override {
        std::string columns, inserts;
        std::size_t rows = 0;
        for (std::size_t i = 0; i < std::size(Cases); ++i) {
            columns += (i ? ", c" : "c") + std::to_string(i) + " " + Cases[i].type;
            rows = std::max(rows, Cases[i].values.size());
            if (*Cases[i].code)
                options.Formats.push_back(
                    TColumnFormat{i % 2 ? TColumnRef{"", static_cast<std::uint32_t>(i + 1)} : TColumnRef{"c" + std::to_string(i), 0},
                                  Cases[i].code});
        }
        for (std::size_t r = 0; r < rows; ++r) {
            std::string values = std::to_string(r);
            for (const FormatCase& c : Cases) values += std::string(", ") + (r < c.values.size() ? c.values[r] : "NULL");
            inserts += "INSERT INTO f VALUES (" + values + ");";
        }
        db = dir.File("f.db");
        testsupport::ExecuteSQLite(db, "CREATE TABLE f (ord INTEGER, " + columns + ");" + inserts);
        select = "SELECT ";
        for (std::size_t i = 0; i < std::size(Cases); ++i) select += (i ? ", c" : "c") + std::to_string(i);
        select += " FROM f ORDER BY ord";
        options.Layout = GetParam() ? TLayout::Xlsx() : TLayout::Workbook();
        out = dir.File(GetParam() ? "f.xlsx" : "f.xls");
        platform::TSQLiteDataSet set(db, select);
        xlsfile::DataSetToXLS(set, out, options);
    }

    // Every case's cells, in a reader's book: each holds the code (format
    // on) and shows the text (shown on).
    void ExpectCells(const testsupport::ShownBook& book, bool format, bool shown,
                     const std::map<std::string, std::string>& differs = {}) {
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 1u);
        const testsupport::ShownSheet& sheet = book.sheets[0];
        for (std::size_t col = 0; col < std::size(Cases); ++col) {
            const FormatCase& c = Cases[col];
            SCOPED_TRACE(c.label);
            for (std::size_t r = 0; r < c.values.size(); ++r) {
                const auto at = sheet.cells.find({static_cast<int>(r) + 1, static_cast<int>(col)});
                ASSERT_NE(at, sheet.cells.end()) << "row " << r + 2;
                const auto other = differs.find(std::string(c.label) + " " + std::to_string(r));
                if (format) {
                    EXPECT_EQ(at->second.format, c.held) << "row " << r + 2;
                }
                if (shown) {
                    EXPECT_EQ(at->second.text, other != differs.end() ? other->second : c.shown[r]) << "row " << r + 2;
                }
            }
        }
    }

    testsupport::TempDir dir;
    std::string db, select, out;
    TExportOptions options;
};

TEST_P(FormatsInFiles, LibreOfficeShowsEachValueAsExcelWould) {
    ExpectCells(testsupport::ReadBookAsLibreOfficeShows(out), false, true);
}

TEST_P(FormatsInFiles, GnumericShowsEachValueAsExcelWould) {
    ExpectCells(testsupport::ReadBookAsGnumericFormats(out), false, true);
}

// SheetJS formats by its own SSF: every number as Excel shows it, elapsed
// hours too; a date (read with cellDates) it gives no w, only its Date,
// whose day is compared there.
TEST_P(FormatsInFiles, SheetJSHoldsEachCodeAndShowsEachNumberAsExcelWould) {
    const testsupport::ShownBook book = testsupport::ReadBookAsSheetJSShows(out);
    ExpectCells(book, true, false);
    ASSERT_EQ(book.sheets.size(), 1u);
    for (std::size_t col = 0; col < std::size(Cases); ++col) {
        const FormatCase& c = Cases[col];
        SCOPED_TRACE(c.label);
        for (std::size_t r = 0; r < c.values.size(); ++r) {
            const auto at = book.sheets[0].cells.find({static_cast<int>(r) + 1, static_cast<int>(col)});
            ASSERT_NE(at, book.sheets[0].cells.end());
            if (std::string(c.label) == "a date") EXPECT_EQ(at->second.value.substr(0, 10), "2024-02-29");
            else EXPECT_EQ(at->second.text, c.shown[r]) << "row " << r + 2;
        }
    }
}

// POI gives the code of every cell not in General, and General as none.
TEST_P(FormatsInFiles, PoiHoldsEachCode) {
    const testsupport::ShownBook book =
        GetParam() ? testsupport::ReadXlsxAsPoiShows(out) : testsupport::ReadBookAsPoiShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    for (std::size_t col = 0; col < std::size(Cases); ++col) {
        const FormatCase& c = Cases[col];
        SCOPED_TRACE(c.label);
        for (std::size_t r = 0; r < c.values.size(); ++r) {
            const auto at = book.sheets[0].cells.find({static_cast<int>(r) + 1, static_cast<int>(col)});
            ASSERT_NE(at, book.sheets[0].cells.end());
            EXPECT_EQ(at->second.format, std::string(c.held) == "General" ? "" : c.held) << "row " << r + 2;
        }
    }
    if (GetParam()) {
        EXPECT_TRUE(book.schema.invalid.empty()) << book.schema.invalid.front();
        EXPECT_FALSE(book.schema.checked.empty());
    }
}

// xlrd (the .xls, with its formatting) and openpyxl (the .xlsx) give each
// cell's code.
TEST_P(FormatsInFiles, XlrdOrOpenpyxlHoldsEachCode) {
    ExpectCells(GetParam() ? testsupport::ReadXlsxAsOpenpyxlShows(out) : testsupport::ReadBookAsXlrdShows(out), true,
                false);
}

// A formatted column is about as wide as its values show: never narrower
// than the text Excel shows, and the heading's row stays General and bold.
TEST_P(FormatsInFiles, AFormattedColumnIsAsWideAsWhatItShows) {
    const testsupport::ShownBook book = testsupport::ReadBookAsSheetJSShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    const testsupport::ShownSheet& sheet = book.sheets[0];
    for (std::size_t col = 0; col < std::size(Cases); ++col) {
        const FormatCase& c = Cases[col];
        SCOPED_TRACE(c.label);
        std::size_t widest = 0;
        for (const char* shown : c.shown) widest = std::max(widest, platform::detail::Utf8CharacterCount(shown));
        ASSERT_TRUE(sheet.widths.count(static_cast<int>(col)));
        const double characters = sheet.widths.at(static_cast<int>(col)) / 256.0;
        EXPECT_GE(characters, static_cast<double>(widest));
        EXPECT_LE(characters, static_cast<double>(widest) + 9) << "far wider than it shows";
        const auto heading = sheet.cells.find({0, static_cast<int>(col)});
        ASSERT_NE(heading, sheet.cells.end());
        EXPECT_EQ(heading->second.format, "General");
    }
}

INSTANTIATE_TEST_SUITE_P(Books, FormatsInFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Xlsx" : "Xls"; });

// ---- Several sheets, one table of formats each

// A code named by heading is every sheet's that has the column, and the
// same code is one FORMAT (or numFmt) for all of them; a sheet without the
// column is as it would be without the option.
TEST(NumberFormats, AColumnNamedInEverySheetThatHasIt) {
    for (const bool xlsx : {false, true}) {
        SCOPED_TRACE(xlsx ? "xlsx" : "xls");
        testsupport::TempDir dir;
        const std::string db = dir.File("s.db");
        testsupport::ExecuteSQLite(db, "CREATE TABLE a (price REAL, n INTEGER); INSERT INTO a VALUES (1234.5, 7);"
                                       "CREATE TABLE b (n INTEGER, price REAL); INSERT INTO b VALUES (8, 0.5);"
                                       "CREATE TABLE c (other REAL); INSERT INTO c VALUES (2.5);");
        const std::string out = dir.File(xlsx ? "s.xlsx" : "s.xls");
        TExportOptions options;
        options.Layout = xlsx ? TLayout::Xlsx() : TLayout::Workbook();
        options.Formats = {{{"price", 0}, "#,##0.00"}};
        {
            xlsfile::TWorkbookExport book(out, options.Layout);
            for (const char* table : {"a", "b", "c"}) {
                platform::TSQLiteDataSet set(db, std::string("SELECT * FROM ") + table);
                book.AddDataSet(table, set, options);
            }
            book.Commit();
        }
        const testsupport::ShownBook book =
            xlsx ? testsupport::ReadXlsxAsOpenpyxlShows(out) : testsupport::ReadBookAsXlrdShows(out);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 3u);
        EXPECT_EQ(book.sheets[0].cells.at({1, 0}).format, "#,##0.00");
        EXPECT_EQ(book.sheets[0].cells.at({1, 1}).format, "General");
        EXPECT_EQ(book.sheets[1].cells.at({1, 0}).format, "General");
        EXPECT_EQ(book.sheets[1].cells.at({1, 1}).format, "#,##0.00");
        EXPECT_EQ(book.sheets[2].cells.at({1, 0}).format, "General");
        const testsupport::ShownBook shown = testsupport::ReadBookAsLibreOfficeShows(out);
        ASSERT_EQ(shown.error, "");
        ASSERT_EQ(shown.sheets.size(), 3u);
        EXPECT_EQ(shown.sheets[0].cells.at({1, 0}).text, "1,234.50");
        EXPECT_EQ(shown.sheets[1].cells.at({1, 1}).text, "0.50");
        EXPECT_EQ(shown.sheets[2].cells.at({1, 0}).text, "2.5");
    }
}

// A code that is none is refused before the file is made (or, in a
// workbook, before the sheet): the workbook goes on without that sheet.
TEST(NumberFormats, ACodeThatIsNoneIsRefusedBeforeItsSheet) {
    testsupport::TempDir dir;
    const std::string db = dir.File("c.db");
    testsupport::ExecuteSQLite(db, "CREATE TABLE c (price REAL); INSERT INTO c VALUES (4.5);");
    TExportOptions options;
    options.Formats = {{{"price", 0}, "0.00 EUR"}};
    const char* why = "'0.00 EUR' is no number format code: the letter E must be quoted or escaped (an exponent is E+ "
                      "or E-)";
    for (const TLayout& layout : {TLayout::Workbook(), TLayout::Xlsx()}) {
        SCOPED_TRACE(layout.IsXlsx() ? "xlsx" : "xls");
        options.Layout = layout;
        const std::string out = dir.File(layout.IsXlsx() ? "c.xlsx" : "c.xls");
        {
            platform::TSQLiteDataSet set(db, "SELECT * FROM c");
            try {
                xlsfile::DataSetToXLS(set, out, options);
                FAIL() << "a code that is none was written";
            } catch (const platform::Exception& e) {
                EXPECT_STREQ(e.what(), why);
            }
            EXPECT_FALSE(testsupport::PathExists(out));
        }
        xlsfile::TWorkbookExport book(out, layout);
        platform::TSQLiteDataSet bad(db, "SELECT * FROM c");
        EXPECT_THROW(book.AddDataSet("Prices", bad, options), platform::Exception);
        platform::TSQLiteDataSet good(db, "SELECT * FROM c");
        book.AddDataSet("Prices", good, TExportOptions());
        book.Commit();
        const testsupport::ShownBook shown = testsupport::ReadBookAsSheetJSShows(out);
        ASSERT_EQ(shown.error, "");
        ASSERT_EQ(shown.sheets.size(), 1u);
        EXPECT_EQ(shown.sheets[0].name, "Prices");
        EXPECT_EQ(shown.sheets[0].cells.at({1, 0}).text, "4.5");
    }
}

// What the stream walker says of an .xls: "ok <sheets> <strings>" or its problems.
std::string Walk(const std::string& path) {
    const testsupport::ProgramResult r =
        testsupport::RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/biff8_walk.py", path});
    std::string out = r.out + r.err;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// As many codes of its own as the .xls workbook holds (207: its 218 FORMAT
// records less the eight currency ones and the dates' three), across two
// sheets, each code one FORMAT and XF, which the grammar's walk and xlrd
// take (the .xlsx too, by openpyxl); one more fails the workbook, naming
// the limit, and leaves no file.
TEST(NumberFormats, AWorkbookHoldsExcelsMostFormatsAndRefusesOneMore) {
    testsupport::TempDir dir;
    const std::string db = dir.File("m.db");
    const std::size_t most = TFormatTable::MostAdded;
    std::string columns, values;
    for (std::size_t i = 0; i < most; ++i) {
        columns += (i ? ", c" : "c") + std::to_string(i) + " REAL";
        values += (i ? ", " : "") + std::to_string(i) + ".5";
    }
    testsupport::ExecuteSQLite(db, "CREATE TABLE m (" + columns + "); INSERT INTO m VALUES (" + values + ");");
    const auto code = [](std::size_t i) { return "0.0\"" + std::to_string(i) + "\""; };
    for (const TLayout& layout : {TLayout::Workbook(), TLayout::Xlsx()}) {
        SCOPED_TRACE(layout.IsXlsx() ? "xlsx" : "xls");
        TExportOptions half, rest;
        half.Layout = rest.Layout = layout;
        for (std::size_t i = 0; i < most; ++i)
            (i < most / 2 ? half : rest).Formats.push_back({{"c" + std::to_string(i), 0}, code(i)});
        rest.Formats.push_back({{"c0", 0}, code(0)});  // the first sheet's code: its FORMAT again
        const std::string out = dir.File(layout.IsXlsx() ? "m.xlsx" : "m.xls");
        {
            xlsfile::TWorkbookExport book(out, layout);
            for (const TExportOptions* options : {&half, &rest}) {
                platform::TSQLiteDataSet set(db, "SELECT * FROM m");
                book.AddDataSet(options == &half ? "Half" : "Rest", set, *options);
            }
            book.Commit();
        }
        if (!layout.IsXlsx()) {
            EXPECT_EQ(Walk(out).rfind("ok 2 ", 0), 0u) << Walk(out);
        }
        const testsupport::ShownBook book =
            layout.IsXlsx() ? testsupport::ReadXlsxAsOpenpyxlShows(out) : testsupport::ReadBookAsXlrdShows(out);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 2u);
        EXPECT_EQ(book.sheets[0].cells.at({1, 0}).format, code(0));
        EXPECT_EQ(book.sheets[0].cells.at({1, static_cast<int>(most) - 1}).format, "General");
        EXPECT_EQ(book.sheets[1].cells.at({1, 0}).format, code(0));
        EXPECT_EQ(book.sheets[1].cells.at({1, static_cast<int>(most) - 1}).format, code(most - 1));
    }
    const std::string out = dir.File("more.xls");
    TExportOptions all, more;
    for (std::size_t i = 0; i < most; ++i) all.Formats.push_back({{"c" + std::to_string(i), 0}, code(i)});
    more.Formats.push_back({{"c0", 0}, code(most)});
    all.Layout = more.Layout = TLayout::Workbook();
    xlsfile::TWorkbookExport book(out, TLayout::Workbook());
    platform::TSQLiteDataSet first(db, "SELECT * FROM m");
    book.AddDataSet("All", first, all);
    platform::TSQLiteDataSet second(db, "SELECT * FROM m");
    try {
        book.AddDataSet("More", second, more);
        FAIL() << "a format past the most was taken";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "A workbook holds at most 207 number formats of its own");
    }
    EXPECT_THROW(book.Commit(), platform::Exception);
    EXPECT_FALSE(testsupport::PathExists(out));
}

// The classic and portable layouts have no formats of one's own: refused
// before the file is made, rather than left out unsaid. A grid's cells are
// texts, which keep General.
TEST(NumberFormats, TheWorksheetLayoutsRefuseThem) {
    testsupport::TempDir dir;
    const std::string db = dir.File("w.db");
    testsupport::ExecuteSQLite(db, "CREATE TABLE w (price DECIMAL(10,2)); INSERT INTO w VALUES (4.5);");
    for (const TLayout& layout : {TLayout::Classic(), TLayout::Portable()}) {
        SCOPED_TRACE(layout.IsPortable() ? "portable" : "classic");
        const std::string out = dir.File(layout.IsPortable() ? "portable.xls" : "classic.xls");
        TExportOptions options;
        options.Layout = layout;
        options.Formats = {{{"price", 0}, "0.000"}};
        platform::TSQLiteDataSet set(db, "SELECT * FROM w");
        try {
            xlsfile::DataSetToXLS(set, out, options);
            FAIL() << "the layout took a number format";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "Number formats of one's own are a file of sheets' (workbook, xlsx): the classic "
                                   "and portable layouts have none");
        }
        EXPECT_FALSE(testsupport::PathExists(out));
        // Without them, a declared scale changes nothing there.
        options.Formats.clear();
        platform::TSQLiteDataSet again(db, "SELECT * FROM w");
        xlsfile::DataSetToXLS(again, out, options);
        const testsupport::ShownSheet sheet = testsupport::ReadAsLibreOfficeShows(out);
        ASSERT_EQ(sheet.error, "");
        EXPECT_EQ(sheet.cells.at({1, 0}).text, "4.5");
    }
}

}  // namespace

// TWorkbookExport writes its sheets in its own layout, whatever the options'
// Layout says (a default TExportOptions names the classic one): a column's
// format and links are the book's to write.
TEST(NumberFormats, ABooksSheetsTakeTheirFormatsAndLinksWhateverTheOptionsLayout) {
    testsupport::TempDir dir;
    platform::TMemDataSet set;
    set.AddField("price", platform::ftFloat);
    set.AddField("url", platform::ftString);
    set.AppendRecord({4.5, platform::String("https://example.com/")});
    TExportOptions options;  // Layout: the classic one
    options.Formats = {{{"price", 0}, "0.00"}};
    options.Links = {{"url", 0}};
    for (const TLayout& layout : {TLayout::Workbook(), TLayout::Xlsx()}) {
        SCOPED_TRACE(layout.IsXlsx() ? "xlsx" : "xls");
        const std::string out = dir.File(layout.IsXlsx() ? "book.xlsx" : "book.xls");
        xlsfile::TWorkbookExport book(out, layout);
        set.First();
        book.AddDataSet("Prices", set, options);
        book.Commit();
        const testsupport::ShownBook shown = layout.IsXlsx() ? testsupport::ReadXlsxAsOpenpyxlShows(out)
                                                             : testsupport::ReadBookAsXlrdShows(out);
        ASSERT_EQ(shown.error, "");
        ASSERT_EQ(shown.sheets.size(), 1u);
        EXPECT_EQ(shown.sheets[0].cells.at({1, 0}).format, "0.00");
        const std::vector<std::string> links =
            testsupport::LinksAndFiltersAsShown(layout.IsXlsx() ? "openpyxl" : "xlrd", out);
        EXPECT_NE(std::find(links.begin(), links.end(), "LINK\t0\tB2\thttps://example.com/"), links.end());
    }
}
