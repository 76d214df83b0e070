// The lines that name a sheet: the report at the end of an export and its
// warnings in either form, the progress line, and a sheet's failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Messages.h"

using std::string;

// Each line is built as the case table is made, before SCOPED_TRACE, and then compared. A count of
// 1 gives "sheet" or "record", while 0 gives the plural. A line break in a file name is shown as a
// space. A name longer than 40 bytes is kept whole. The invisible character at the start of
// "\xEF\xBB\xBFOrders" is shown by its code point. The third argument names the sheet that a
// further sheet goes on from.
TEST(Messages, TheReportGivesEachSheetItsNameAndRecords) {
    struct Case {
        const char* label;
        string line, expected;
    };
    const Case cases[] = {
        {"the file and its sheets", xlsexport::WorkbookReportLine("week.xls", 3), "wrote week.xls, 3 sheets"},
        {"one sheet", xlsexport::WorkbookReportLine("week.xls", 1), "wrote week.xls, 1 sheet"},
        {"a file name with a line break", xlsexport::WorkbookReportLine("a\nb.xls", 2), "wrote a b.xls, 2 sheets"},
        {"a sheet", xlsexport::SheetReportLine("Orders", 1200), "sheet 'Orders': 1200 records"},
        {"one record", xlsexport::SheetReportLine("Orders", 1), "sheet 'Orders': 1 record"},
        {"none", xlsexport::SheetReportLine("Empty", 0), "sheet 'Empty': 0 records"},
        {"a further sheet of a split one", xlsexport::SheetReportLine("Orders (2)", 65535, "Orders"),
         "sheet 'Orders (2)': 65535 records, going on from 'Orders'"},
        {"a Unicode name whole, past 40 bytes", xlsexport::SheetReportLine("Παραγγελίες Δεκεμβρίου 2026", 7),
         "sheet 'Παραγγελίες Δεκεμβρίου 2026': 7 records"},
        {"an invisible character by its code point", xlsexport::SheetReportLine("\xEF\xBB\xBFOrders", 2),
         "sheet 'U+FEFFOrders': 2 records"},
    };
    // A failing case is reported under its label; the calls themselves already ran when the table
    // was built.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.line, c.expected);
    }
}

// ProgressText takes the rows counted, then the cap on rows written, then seconds. It writes the
// smaller of the two counts and names the rest as counted: 16583 counted with a cap of 16383 gives
// 16383 written and 200 more. A cap of UINT64_MAX adds no "more counted" part. Seconds are shown
// to one decimal, so 2.34 becomes 2.3 and 61.25 becomes 61.2.
TEST(Messages, TheProgressLineNamesItsSheet) {
    struct Case {
        const char* label;
        string line, expected;
    };
    const Case cases[] = {
        {"no sheet: the one-query line", xlsexport::ProgressText("", 65535, 65535, 2.34), "65535 rows written, 2.3 s"},
        {"no sheet, past the cap", xlsexport::ProgressText("", 16583, 16383, 12.0),
         "16383 rows written, 200 more counted, 12.0 s"},
        {"a sheet", xlsexport::ProgressText("Orders (2)", 70000, UINT64_MAX, 61.25),
         "sheet 'Orders (2)': 70000 rows written, 61.2 s"},
        {"a sheet past the cap", xlsexport::ProgressText("Заказы", 65600, 65535, 1.0),
         "sheet 'Заказы': 65535 rows written, 65 more counted, 1.0 s"},
        {"the largest count", xlsexport::ProgressText("x", UINT64_MAX, UINT64_MAX, 1e6),
         "sheet 'x': 18446744073709551615 rows written, 1000000.0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.line, c.expected);
    }
}

// A failure opens with a capital "Sheet", unlike the report lines. A tab in the sheet name is
// shown as a space.
TEST(Messages, AFailureNamesItsSheet) {
    EXPECT_EQ(xlsexport::SheetFailure("Orders", "At row 15001, column 3 'amount': integer overflow"),
              "Sheet 'Orders': At row 15001, column 3 'amount': integer overflow");
    EXPECT_EQ(xlsexport::SheetFailure("a\tb", "no such table: x"), "Sheet 'a b': no such table: x");
}

namespace {

using Report = xlsfile::TXLSWriter::TTextReport;

// The braces follow TExportPart's member order (file, records, text report, sheet). A part of a
// file split is given no sheet name, so it is named by its file.
xlsfile::TExportPart Part(const string& file, std::uint32_t records, const string& sheet = "", Report text = {}) {
    return {file, records, text, sheet};
}

// Row and column are counted from 0, and the warnings print both plus one: Cut(2, 2, 1) reads "row
// 3, column 2".
Report Cut(std::uint64_t n, std::uint16_t row, std::uint16_t col) {
    Report r;
    r.Cut = n, r.FirstCutRow = row, r.FirstCutCol = col;
    return r;
}

Report Replaced(std::uint64_t n, std::uint16_t row, std::uint16_t col) {
    Report r;
    r.Replaced = n, r.FirstReplacedRow = row, r.FirstReplacedCol = col;
    return r;
}

Report NonFinite(std::uint64_t n, std::uint16_t row, std::uint16_t col) {
    Report r;
    r.NonFinite = n, r.FirstNonFiniteRow = row, r.FirstNonFiniteCol = col;
    return r;
}

// The row is 32 bits here, unlike the 16-bit rows of the other reports, so a row such as 65530
// fits; it prints as row 65531.
Report LinksLeft(std::uint64_t n, std::uint32_t row, std::uint16_t col) {
    Report r;
    r.LinksLeft = n, r.FirstLinkLeftRow = row, r.FirstLinkLeftCol = col;
    return r;
}

// A query's result over its parts, summed as the exports sum them.
xlsfile::TExportResult Result(std::vector<xlsfile::TExportPart> parts, std::uint64_t rowsLeftOut = 0,
                              std::uint32_t colsLeftOut = 0, std::vector<string> earlier = {}) {
    // The records are summed before the parts are moved into Files; moving first would leave the
    // loop nothing to sum.
    xlsfile::TExportResult result;
    for (const xlsfile::TExportPart& part : parts) result.RowsWritten += part.Records;
    result.RowsLeftOut = rowsLeftOut;
    result.ColsLeftOut = colsLeftOut;
    result.Files = std::move(parts);
    result.EarlierParts = std::move(earlier);
    return result;
}

}  // namespace

// The one wording of both forms: the one query's lines name no sheet and
// its parts by their files (or its workbook's sheets); the several-sheet
// form's name the sheet each comes from.
TEST(Messages, TheReportAndWarningsOfEveryForm) {
    // An empty sheet name marks the one-query form; a named one is a sheet of the several-sheet
    // form.
    struct Case {
        const char* label;
        xlsfile::TLayout layout;
        std::vector<xlsexport::TSheetWritten> sheets;
        std::vector<string> expected;
    };
    // The code page given here is named in the warning about characters written as "?".
    const auto portable1251 = xlsfile::TLayout::Portable(1251);
    // The warnings of a query's parts merge into one line. NonFinite(1, ...) and NonFinite(2, ...)
    // make 3, placed at the first part that has one. LinksLeft(3, ...) and LinksLeft(2, ...) make
    // 5, placed at Sheet2 because Sheet1 has none. Columns left out are counted against 256
    // whatever the query's width.
    const Case cases[] = {
        {"one query, one file",
         xlsfile::TLayout::Workbook(),
         {{"", Result({Part("out.xls", 101, "Sheet1")}), 3, false}},
         {"wrote out.xls (101 records)"}},
        {"one record, a file name with a tab",
         xlsfile::TLayout::Classic(),
         {{"", Result({Part("a\tb.xls", 1)}), 1, false}},
         {"wrote a b.xls (1 record)"}},
        {"rows left out of a worksheet",
         xlsfile::TLayout::Classic(),
         {{"", Result({Part("out.xls", 65535)}, 4465), 2, false}},
         {"wrote out.xls (65535 records)", "warning: 4465 rows left out: the worksheet holds the first 65535"}},
        {"split files: the earlier part left alone, the part of the first cut named",
         xlsfile::TLayout::Portable(),
         {{"",
           Result({Part("out.xls", 16383), Part("out-2.xls", 5, "", Cut(2, 2, 1))}, 0, 0, {"out-3.xls"}),
           4, false}},
         {"wrote out.xls (16383 records), out-2.xls (5 records)",
          "warning: out-3.xls is not a part of this export and was left as it was",
          "warning: 2 texts cut to 255 bytes, the first at row 3, column 2 of out-2.xls"}},
        {"a split part's name printable in a warning",
         portable1251,
         {{"", Result({Part("x.xls", 16383), Part("x\n-2.xls", 1, "", Replaced(1, 3, 0))}), 1, false}},
         {"wrote x.xls (16383 records), x -2.xls (1 record)",
          "warning: 1 character that code page 1251 has none for written as ?, the first at row 4, column 1 of x "
          "-2.xls"}},
        {"split sheets of the one query: the first part with one named",
         xlsfile::TLayout::Workbook(),
         {{"",
           Result({Part("out.xls", 65535, "Sheet1", NonFinite(1, 4, 0)), Part("out.xls", 10, "Sheet2", NonFinite(2, 1, 0))}),
           1, false}},
         {"wrote out.xls: sheet Sheet1 (65535 records), sheet Sheet2 (10 records)",
          "warning: 3 numbers that no reader shows (inf, -inf, NaN) written as text, the first at row 5, column 1 of "
          "sheet Sheet1"}},
        {"addresses left as text over split sheets, counted from the first sheet that has one",
         xlsfile::TLayout::Workbook(),
         {{"", Result({Part("out.xls", 65535, "Sheet1"), Part("out.xls", 65535, "Sheet2", LinksLeft(3, 65530, 2)),
                       Part("out.xls", 7, "Sheet3", LinksLeft(2, 1, 0))}),
           3, false}},
         {"wrote out.xls: sheet Sheet1 (65535 records), sheet Sheet2 (65535 records), sheet Sheet3 (7 records)",
          "warning: 5 addresses left as text, not links: past a sheet's 65530 links or longer than 2079 characters, "
          "the first at row 65531, column 3 of sheet Sheet2"}},
        {"one query's workbook: rows counted in part, columns left out",
         xlsfile::TLayout::Workbook(),
         {{"", Result({Part("out.xls", 65535, "Sheet1", Cut(1, 9, 255))}, 10000000, 4), 260, true}},
         {"wrote out.xls (65535 records)", "warning: at least 10000000 rows left out: the sheet holds the first 65535",
          "warning: 1 text cut to 32767 characters, the first at row 10, column 256",
          "warning: 4 columns left out: the worksheet holds the first 256"}},
        {"several sheets: a split one, one too wide, the Queries sheet",
         xlsfile::TLayout::Workbook(),
         {{"Orders",
           Result({Part("week.xls", 65535, "Orders"), Part("week.xls", 1200, "Orders (2)", Cut(1, 6, 2))}), 3,
           false},
          {"Customers", Result({Part("week.xls", 31, "Customers")}, 0, 4), 260, false},
          {"Queries", Result({Part("week.xls", 2, "Queries")}), 5, false}},
         {"wrote week.xls, 4 sheets", "sheet 'Orders': 65535 records",
          "sheet 'Orders (2)': 1200 records, going on from 'Orders'", "sheet 'Customers': 31 records",
          "sheet 'Queries': 2 records",
          "warning: sheet 'Orders': 1 text cut to 32767 characters, the first at row 7, column 3",
          "warning: sheet 'Customers': 4 columns left out: the sheet holds the first 256"}},
        {"several sheets: rows left out and numbers as text, each named by its sheet",
         xlsfile::TLayout::Workbook(),
         {{"Log\x01", Result({Part("w.xls", 65535, "Log\x01", NonFinite(1, 1, 1))}, 7, 0), 2, true},
          {"Sum", Result({Part("w.xls", 1, "Sum")}, 2, 0), 2, false}},
         {"wrote w.xls, 2 sheets", "sheet 'LogU+0001': 65535 records", "sheet 'Sum': 1 record",
          "warning: sheet 'LogU+0001': at least 7 rows left out: the sheet holds the first 65535",
          "warning: sheet 'LogU+0001': 1 number that no reader shows (inf, -inf, NaN) written as text, the first at "
          "row 2, column 2",
          "warning: sheet 'Sum': 2 rows left out: the sheet holds the first 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // ReportLines is given the first sheet's first part file as OUTPUT, so every case needs at
        // least one sheet with at least one part, or front() has nothing to return.
        const string& output = c.sheets.front().result.Files.front().FileName;
        EXPECT_EQ(xlsexport::ReportLines(output, c.layout, c.sheets), c.expected);
    }
}
