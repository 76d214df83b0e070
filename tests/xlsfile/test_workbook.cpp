// The workbook read back by independent readers: every cell with its type and
// value in every sheet (xlrd, Apache POI, Gnumeric, LibreOffice, SheetJS), the container
// (olefile), pandas' format check, the stream's records walked against the
// grammar; the limits (65,535 records a sheet, 32,767 characters a text),
// sheets from a split export, the refusals, and the safe save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Readers.h"
#include "SharedStrings.h"
#include "TestSupport.h"
#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/MemDataSet.h"
#include "platform/StringCells.h"

namespace testsupport {
// A cell as a failure message shows it.
void PrintTo(const ShownCell& cell, std::ostream* os) { *os << cell.type << " \"" << cell.text << "\""; }
}  // namespace testsupport

using namespace xlsfile;
using testsupport::ShownBook;
using testsupport::ShownCell;
using testsupport::ShownSheet;
using Cells = std::map<testsupport::CellAddress, ShownCell>;

namespace {

// The sheets' names, in order.
std::vector<std::string> NamesOf(const ShownBook& book) {
    // The names come in the order the reader lists the sheets, so comparing them with a vector
    // also checks that order.
    std::vector<std::string> names;
    for (const ShownSheet& s : book.sheets) names.push_back(s.name);
    return names;
}

// Every expected cell with its type and text (and its format where one is
// expected); with exact, no other cell.
void ExpectCells(const ShownSheet& shown, const Cells& expected, bool exact = true) {
    // Each expected address is looked up in the reader's cells; a missing cell is reported once
    // and its other checks are skipped. An empty expected format matches any format, so only the
    // date cells pin theirs. With exact set, any shown cell that is not expected fails too;
    // readers that show more than a test lists are checked with exact false.
    for (const auto& [at, cell] : expected) {
        const auto found = shown.cells.find(at);
        if (found == shown.cells.end()) {
            ADD_FAILURE() << testsupport::CellName(at) << " is missing (expected " << cell.type << " \"" << cell.text
                          << "\")";
            continue;
        }
        EXPECT_EQ(found->second.type, cell.type) << testsupport::CellName(at);
        EXPECT_EQ(found->second.text, cell.text) << testsupport::CellName(at);
        if (!cell.format.empty()) {
            EXPECT_EQ(found->second.format, cell.format) << testsupport::CellName(at);
        }
    }
    if (exact)
        for (const auto& [at, cell] : shown.cells)
            if (!expected.count(at))
                ADD_FAILURE() << testsupport::CellName(at) << " is extra: " << cell.type << " \"" << cell.text << "\"";
}

// Three scripts take two bytes a letter in UTF-8 (Greek, Cyrillic, Arabic) and one takes three
// (Chinese), so every reader meets text outside the one-byte range.
const std::string Greek = "Ελληνικά", Russian = "Русский", Chinese = "中文字", Arabic = "العربية";

// What the stream walker says of a file: "ok <sheets> <strings>" or its problems.
std::string Walk(const std::string& path) {
    // Runs the walker script on the file and joins its output and errors, dropping trailing
    // newlines, so a clean file compares equal to a single "ok" line.
    const testsupport::ProgramResult r =
        testsupport::RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/biff8_walk.py", path});
    std::string out = r.out + r.err;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A workbook of two sheets holding every kind of cell.
void WriteSample(const std::string& path) {
    // Cells go row by row, with columns rising inside a row, which is the order the writer
    // requires. ColWidth and FreezeRows are called for the sheet added last. The file at path is
    // not replaced until Commit.
    TWorkbookWriter w(path);
    w.AddSheet("Data");
    const char* heading[] = {"text", "number", "integer", "boolean", "date", "time", "moment", "blank"};
    for (std::uint16_t c = 0; c < 8; ++c) w.CellHeading(0, c, heading[c]);
    w.CellStr(1, 0, Greek);
    w.CellDouble(1, 1, 1.5);
    w.CellInteger(1, 2, 42);
    w.CellBoolean(1, 3, true);
    w.CellDateTime(1, 4, 45292.0, cfDate);              // 2024-01-01
    w.CellDateTime(1, 5, 0.5, cfTime);                  // 12:00:00
    w.CellDateTime(1, 6, 45292.0 + 0.75, cfDateTime);   // 2024-01-01 18:00:00
    w.CellBlank(1, 7);
    w.CellStr(2, 0, Russian);
    w.CellDouble(2, 1, -0.1);
    // 2^53 + 1 has no exact double, so every reader below shows this cell as a text holding its
    // digits.
    w.CellInteger(2, 2, 9007199254740993LL);  // past 2^53: its digits
    w.CellBoolean(2, 3, false);
    w.CellStr(3, 0, Chinese);
    w.CellDouble(3, 1, 3.14159265358979);
    w.CellInteger(3, 2, -1234567890123LL);
    w.CellStr(4, 0, Arabic);
    w.CellDouble(4, 1, 1e15);
    // Readers report the width in 1/256 of a character, hence the 12 * 256 checked below.
    w.ColWidth(0, 12);
    w.FreezeRows(1);
    w.AddSheet("Zweite Übersicht");
    w.CellHeading(0, 0, "n");
    w.CellDouble(1, 0, 7);
    w.CellStr(40, 3, "far");  // a second block of rows
    w.FreezeRows(1);
    w.Commit();
}

}  // namespace

// The same file is read by five readers, and each block states the cells in that reader's own type
// names and text.
TEST(Workbook, EveryCellReadsBackInEveryReader) {
    testsupport::TempDir dir;
    const std::string path = dir.File("sample.xls");
    WriteSample(path);
    const std::vector<std::string> names = {"Data", "Zweite Übersicht"};
    // Columns 0 to 7 of row 0 are the CellHeading cells, which xlrd and POI must both show as
    // bold.
    const std::map<int, bool> boldHeading = {{0, true}, {1, true}, {2, true}, {3, true},
                                             {4, true}, {5, true}, {6, true}, {7, true}};
    const char* heading[] = {"text", "number", "integer", "boolean", "date", "time", "moment", "blank"};

    // xlrd: the type of every cell, its value and its format.
    {
        // xlrd shows every number as a float ("42.0"), a boolean as 1 or 0, and a date as its
        // serial together with the format it carries.
        const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
        ASSERT_EQ(x.error, "");
        ASSERT_EQ(NamesOf(x), names);
        Cells data = {
            {{1, 0}, {"text", Greek}},      {{1, 1}, {"number", "1.5"}},
            {{1, 2}, {"number", "42.0"}},   {{1, 3}, {"boolean", "1"}},
            {{1, 4}, {"date", "45292.0", "yyyy-mm-dd"}}, {{1, 5}, {"date", "0.5", "hh:mm:ss"}},
            {{1, 6}, {"date", "45292.75", "yyyy-mm-dd hh:mm:ss"}}, {{1, 7}, {"blank", ""}},
            {{2, 0}, {"text", Russian}},    {{2, 1}, {"number", "-0.1"}},
            {{2, 2}, {"text", "9007199254740993"}}, {{2, 3}, {"boolean", "0"}},
            {{3, 0}, {"text", Chinese}},    {{3, 1}, {"number", "3.14159265358979"}},
            {{3, 2}, {"number", "-1234567890123.0"}},
            {{4, 0}, {"text", Arabic}},     {{4, 1}, {"number", "1000000000000000.0"}},
        };
        for (int c = 0; c < 8; ++c) data[{0, c}] = {"text", heading[c]};
        ExpectCells(x.sheets[0], data);
        // The check is exact: the second sheet holds its three cells and nothing from the first
        // sheet.
        ExpectCells(x.sheets[1], {{{0, 0}, {"text", "n"}}, {{1, 0}, {"number", "7.0"}}, {{40, 3}, {"text", "far"}}});
        // The heading bold, the first row frozen in both sheets, the width asked for.
        EXPECT_EQ(x.sheets[0].boldHeading, boldHeading);
        EXPECT_EQ(x.sheets[0].pane, "frozen 1 0");
        EXPECT_EQ(x.sheets[1].pane, "frozen 1 0");
        EXPECT_EQ(x.sheets[0].widths.at(0), 12 * 256);
    }

    // Apache POI: its types (a date is a number in a date format), every sheet.
    {
        // POI gives dates as timestamps; the time-only serial 0.5 falls on day zero, 1899-12-31,
        // at noon.
        const ShownBook p = testsupport::ReadBookAsPoiShows(path);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(NamesOf(p), names);
        Cells data = {
            {{1, 0}, {"string", Greek}},    {{1, 1}, {"number", "1.5"}},
            {{1, 2}, {"number", "42"}},     {{1, 3}, {"boolean", "true"}},
            {{1, 4}, {"date", "2024-01-01T00:00:00", "yyyy-mm-dd"}},
            {{1, 5}, {"date", "1899-12-31T12:00:00", "hh:mm:ss"}},
            {{1, 6}, {"date", "2024-01-01T18:00:00", "yyyy-mm-dd hh:mm:ss"}}, {{1, 7}, {"blank", ""}},
            {{2, 0}, {"string", Russian}},  {{2, 1}, {"number", "-0.1"}},
            {{2, 2}, {"string", "9007199254740993"}}, {{2, 3}, {"boolean", "false"}},
            {{3, 0}, {"string", Chinese}},  {{3, 1}, {"number", "3.14159265358979"}},
            {{3, 2}, {"number", "-1234567890123"}},
            {{4, 0}, {"string", Arabic}},   {{4, 1}, {"number", "1000000000000000"}},
        };
        for (int c = 0; c < 8; ++c) data[{0, c}] = {"string", heading[c]};
        ExpectCells(p.sheets[0], data);
        ExpectCells(p.sheets[1], {{{0, 0}, {"string", "n"}}, {{1, 0}, {"number", "7"}}, {{40, 3}, {"string", "far"}}});
        EXPECT_EQ(p.sheets[0].boldHeading, boldHeading);
        EXPECT_EQ(p.sheets[0].pane, "frozen 1 0");
        EXPECT_EQ(p.sheets[1].pane, "frozen 1 0");
        EXPECT_EQ(p.sheets[0].widths.at(0), 12 * 256);
    }

    // SheetJS: its types and the text it formats (General as Excel shows it:
    // ten significant digits at most).
    {
        // SheetJS formats in General with at most ten significant digits: 3.14159265358979 shows
        // as 3.141592654, -1234567890123 as -1.23457E+12 and 1e15 as 1E+15. The headings and the
        // blank cell are not listed, hence exact false.
        const ShownBook s = testsupport::ReadBookAsSheetJSShows(path);
        ASSERT_EQ(s.error, "");
        ASSERT_EQ(NamesOf(s), names);
        ExpectCells(s.sheets[0],
                    {{{1, 0}, {"s", Greek}},   {{1, 1}, {"n", "1.5"}},         {{1, 2}, {"n", "42"}},
                     {{1, 3}, {"b", "TRUE"}},  {{1, 4}, {"d", "2024-01-01"}},  {{1, 5}, {"d", "12:00:00"}},
                     {{1, 6}, {"d", "2024-01-01 18:00:00"}},
                     {{2, 0}, {"s", Russian}}, {{2, 1}, {"n", "-0.1"}},        {{2, 2}, {"s", "9007199254740993"}},
                     {{2, 3}, {"b", "FALSE"}},
                     {{3, 0}, {"s", Chinese}}, {{3, 1}, {"n", "3.141592654"}}, {{3, 2}, {"n", "-1.23457E+12"}},
                     {{4, 0}, {"s", Arabic}},  {{4, 1}, {"n", "1E+15"}}},
                    false);
        ExpectCells(s.sheets[1], {{{40, 3}, {"s", "far"}}}, false);
    }

    // Gnumeric and LibreOffice: the text each shows (CSV, a file per sheet).
    // Gnumeric writes dates in its own order and numbers in full; LibreOffice
    // shows a boolean as 1 or 0.
    struct Shown {
        const char* reader;
        ShownBook book;
        Cells expected;
    };
    // CSV keeps no types, so every expected type is empty and only the text shown is compared.
    const Shown csvReaders[] = {
        {"Gnumeric", testsupport::ReadBookAsGnumericShows(path),
         {{{1, 0}, {"", Greek}}, {{1, 1}, {"", "1.5"}}, {{1, 2}, {"", "42"}}, {{1, 3}, {"", "TRUE"}},
          {{1, 4}, {"", "2024/01/01"}}, {{1, 5}, {"", "12:00:00"}}, {{1, 6}, {"", "2024/01/01 18:00:00"}},
          {{2, 0}, {"", Russian}}, {{2, 1}, {"", "-0.1"}}, {{2, 2}, {"", "9007199254740993"}}, {{2, 3}, {"", "FALSE"}},
          {{3, 0}, {"", Chinese}}, {{3, 1}, {"", "3.1415926535897900074"}}, {{3, 2}, {"", "-1234567890123"}},
          {{4, 0}, {"", Arabic}}, {{4, 1}, {"", "1000000000000000"}}}},
        {"LibreOffice", testsupport::ReadBookAsLibreOfficeShows(path),
         {{{1, 0}, {"", Greek}}, {{1, 1}, {"", "1.5"}}, {{1, 2}, {"", "42"}}, {{1, 3}, {"", "1"}},
          {{1, 4}, {"", "2024-01-01"}}, {{1, 5}, {"", "12:00:00"}}, {{1, 6}, {"", "2024-01-01 18:00:00"}},
          {{2, 0}, {"", Russian}}, {{2, 1}, {"", "-0.1"}}, {{2, 2}, {"", "9007199254740993"}}, {{2, 3}, {"", "0"}},
          {{3, 0}, {"", Chinese}}, {{3, 1}, {"", "3.14159265358979"}}, {{3, 2}, {"", "-1234567890123"}},
          {{4, 0}, {"", Arabic}}, {{4, 1}, {"", "1000000000000000"}}}},
    };
    for (const Shown& r : csvReaders) {
        SCOPED_TRACE(r.reader);
        // ASSERT stops the whole test at the first reader that reports an error or a sheet count
        // other than two.
        ASSERT_EQ(r.book.error, "");
        ASSERT_EQ(r.book.sheets.size(), 2u);
        Cells expected = r.expected;
        for (int c = 0; c < 8; ++c) expected[{0, c}] = {"", heading[c]};
        ExpectCells(r.book.sheets[0], expected);
        ExpectCells(r.book.sheets[1], {{{0, 0}, {"", "n"}}, {{1, 0}, {"", "7"}}, {{40, 3}, {"", "far"}}});
    }

    // The container holds the one stream; pandas takes the file for an .xls.
    const testsupport::ShownContainer ole = testsupport::ReadAsOlefileShows(path);
    ASSERT_EQ(ole.error, "");
    ASSERT_EQ(ole.streams.size(), 1u);
    EXPECT_EQ(ole.streams[0].path, "Workbook");
    EXPECT_EQ(ole.defects, std::vector<std::string>{});
    EXPECT_EQ(testsupport::PandasFormatOf(path), "xls");
    // The strings: the headings, the four scripts, the long integer's digits,
    // "n", "far", and the one that pads the stream to 4,096 bytes.
    EXPECT_EQ(Walk(path), "ok 2 " + std::to_string(8 + 4 + 1 + 1 + 1 + 1));
}

// TXLSWriter is driven record by record: BOF, DIMENSION, one cell, EOF. The inner block ends the
// writer before pandas opens the path.
TEST(Workbook, ThePortableLayoutIsAnXlsToPandasToo) {
    testsupport::TempDir dir;
    const std::string path = dir.File("portable.xls");
    {
        TXLSWriter w(path, TLayout::Portable());
        w.WriteBOF();
        w.WriteDimension();
        w.CellStr(0, 0, "x");
        w.WriteEOF();
    }
    EXPECT_EQ(testsupport::PandasFormatOf(path), "xls");
}

// Every case reuses walk.xls. Only the "ok <sheets>" prefix of the walk is compared, while the
// cell count is checked through xlrd. The file is never under 4096 + 1536 bytes, even with one
// cell or with none.
TEST(Workbook, TheStreamFollowsTheGrammarAtEverySize) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        int sheets, rows, cols;
        std::size_t textLength;
    };
    const Case cases[] = {
        {"one cell: padded to a compound file's smallest stream", 1, 1, 1, 1},
        {"no cell at all", 1, 0, 0, 0},
        {"texts past one SST record: CONTINUE records", 2, 300, 3, 40},
        {"long texts split inside their characters", 1, 20, 2, 3000},
        {"many strings: EXTSST's buckets double", 3, 2000, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("walk.xls");
        std::size_t strings = 0;
        {
            TWorkbookWriter w(path);
            for (int s = 0; s < c.sheets; ++s) {
                w.AddSheet("S" + std::to_string(s));
                for (int r = 0; r < c.rows; ++r)
                    for (int col = 0; col < c.cols; ++col) {
                        std::string text = std::to_string(s) + "/" + std::to_string(r) + "/" + std::to_string(col);
                        // Even columns append the two-byte ж and odd columns the one-byte a,
                        // textLength times each; the s/r/col prefix keeps every text distinct.
                        for (std::size_t k = 0; k < c.textLength; ++k) text += col % 2 ? "a" : "ж";
                        w.CellStr(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(col), text);
                        ++strings;
                    }
                w.FreezeRows(1);
            }
            w.Commit();
        }
        const std::string walked = Walk(path);
        EXPECT_EQ(walked.substr(0, 3 + std::to_string(c.sheets).size()), "ok " + std::to_string(c.sheets)) << walked;
        EXPECT_GE(testsupport::ReadFileBytes(path).size(), 4096u + 1536u);
        const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
        ASSERT_EQ(x.error, "");
        std::size_t read = 0;
        for (const auto& sheet : x.sheets) read += sheet.cells.size();
        // Every written cell is a text, so xlrd's cell count across all sheets must equal the
        // number of CellStr calls.
        EXPECT_EQ(read, strings);
    }
}

// A text holds at most 32767 UTF-16 units and is cut only between whole characters. After 32766
// y's the Clef would end at unit 32768, so it is dropped with everything that follows. In the
// Greek text the eighth letter is unit 32768, so 32767 units remain.
TEST(Workbook, ATextKeeps32767CharactersAndALongerOneIsCutAfterAWholeOne) {
    testsupport::TempDir dir;
    const std::string path = dir.File("long.xls");
    const std::string full(32767, 'x');
    // 32,766 units, then a character of two (U+1D11E): it does not fit whole.
    const std::string pair = std::string(32766, 'y') + "\xF0\x9D\x84\x9E" + "tail";
    const std::string greek = std::string(32760, 'z') + "αβγδεζηθ";  // 32,768 characters
    TWorkbookWriter w(path);
    w.AddSheet("Long");
    w.CellStr(0, 0, full);
    w.CellStr(1, 0, pair);
    w.CellStr(2, 0, greek);
    // Cut counts the two shortened texts, and FirstCutRow is the zero-based row of the first of
    // them: the pair text on row 1.
    EXPECT_EQ(w.TextReport().Cut, 2u);
    EXPECT_EQ(w.TextReport().FirstCutRow, 1u);
    w.Commit();
    const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
    ASSERT_EQ(x.error, "");
    EXPECT_EQ(x.sheets[0].cells.at({0, 0}).text, full);
    EXPECT_EQ(x.sheets[0].cells.at({1, 0}).text, std::string(32766, 'y'));
    EXPECT_EQ(x.sheets[0].cells.at({2, 0}).text, std::string(32760, 'z') + "αβγδεζη");
    const ShownBook s = testsupport::ReadBookAsSheetJSShows(path);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.sheets[0].cells.at({0, 0}).text, full);
    EXPECT_EQ(s.sheets[0].cells.at({2, 0}).text, std::string(32760, 'z') + "αβγδεζη");
    // Three texts, and two strings no cell refers to: the one that ends the
    // SST record (the records after it, written into the file while the
    // cells came, start on a sector), and the one that starts the sheet's
    // cells on a sector.
    EXPECT_EQ(Walk(path), "ok 1 5");
}

// Before each case the path holds 100 bytes of 0x42. The call throws, and the writer is destroyed
// without Commit. The bytes must then be unchanged, with no other file left in the folder.
// Messages count rows, columns and byte positions from 1: column index 256 is reported as 257, and
// the 0xFF at index 2 as byte 3.
TEST(Workbook, WhatCannotBeWrittenIsRefusedAndTheEarlierFileKept) {
    testsupport::TempDir dir;
    const std::string path = dir.File("kept.xls");
    const testsupport::Bytes earlier(100, 0x42);
    struct Case {
        const char* name;
        std::function<void(TWorkbookWriter&)> call;
        std::string message;
    };
    // Row order holds across blocks and within one: a cell on a row above the last one written is
    // refused. A column that is not past the last one in its row is refused too, even the same
    // column.
    const Case cases[] = {
        {"a cell before a sheet", [](TWorkbookWriter& w) { w.CellStr(0, 0, "x"); },
         "Cell row 1, column 1 comes before any sheet was added"},
        {"a column past 256",
         [](TWorkbookWriter& w) {
             w.AddSheet("A");
             w.CellDouble(0, 256, 1);
         },
         "Cell row 1, column 257 is outside the worksheet, which holds rows 1..65536 and columns 1..256"},
        {"a row already passed",
         [](TWorkbookWriter& w) {
             w.AddSheet("A");
             w.CellDouble(40, 0, 1);
             w.CellDouble(3, 0, 1);
         },
         "Cell row 4, column 1 comes after row 41: rows are written in order"},
        {"a row already passed in the same block of rows",
         [](TWorkbookWriter& w) {
             w.AddSheet("A");
             w.CellDouble(5, 1, 1);
             w.CellDouble(3, 0, 1);
         },
         "Cell row 4, column 1 comes after row 6: rows are written in order"},
        {"a cell written again",
         [](TWorkbookWriter& w) {
             w.AddSheet("A");
             w.CellDouble(0, 2, 1);
             w.CellDouble(0, 2, 1);
         },
         "Cell row 1, column 3 comes after column 3 of its row: cells are written in order"},
        {"text that is no UTF-8",
         [](TWorkbookWriter& w) {
             w.AddSheet("A");
             w.CellStr(2, 1, "ok\xFF");
         },
         "The text at row 3, column 2 is not UTF-8: byte 0xFF at byte 3"},
        {"an empty sheet name", [](TWorkbookWriter& w) { w.AddSheet(""); },
         "A sheet name cannot be empty: it takes 1 to 31 characters"},
        {"a sheet name of 32 characters", [](TWorkbookWriter& w) { w.AddSheet(std::string(32, 'n')); },
         "The sheet name '" + std::string(32, 'n') +
             "' is 32 characters long as Excel counts them (UTF-16 units); a sheet name has at most 31"},
        {"a sheet name with a slash", [](TWorkbookWriter& w) { w.AddSheet("a/b"); },
         "The sheet name 'a/b' holds /, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"a sheet name taken, in other case (Unicode case too)",
         [](TWorkbookWriter& w) {
             w.AddSheet("Straße");
             w.AddSheet("STRASSE");
         },
         "The sheet names 'Straße' and 'STRASSE' are one name to Excel, which ignores case in sheet names"},
        {"no sheet", [](TWorkbookWriter& w) { w.Commit(); }, "A workbook needs a sheet: none was added"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFileBytes(path, earlier);
        {
            TWorkbookWriter w(path);
            try {
                c.call(w);
                // ADD_FAILURE is not fatal, so the writer still goes out of scope and the file
                // checks below still run.
                ADD_FAILURE() << "nothing raised";
            } catch (const platform::Exception& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        EXPECT_EQ(testsupport::ReadFileBytes(path), earlier);
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
    }
    // A 31-character name of two-unit characters... and a name in any script.
    {
        // Both names are valid, the first exactly 31 units long. Commit replaces the 100 bytes the
        // last case left, and xlrd reads the names back in order.
        TWorkbookWriter w(path);
        w.AddSheet(std::string(31, 'n'));
        w.AddSheet("Лист 中");
        w.Commit();
    }
    EXPECT_EQ(NamesOf(testsupport::ReadBookAsXlrdShows(path)), (std::vector<std::string>{std::string(31, 'n'), "Лист 中"}));
}

// Each refused call comes between the cells at (1, 0) and (1, 2). Had a refused call that was out
// of order or past column 256 moved the writer's position, the later (1, 2) or the row-2 cell
// would be refused in turn.
TEST(Workbook, ARefusedCellLeavesNoRecordAndTheWorkbookGoesOn) {
    testsupport::TempDir dir;
    const std::string path = dir.File("goes-on.xls");
    struct Case {
        const char* name;
        std::function<void(TWorkbookWriter&)> refused;  // at row 2, after the cell at column 1
    };
    const std::string longText = std::string(40000, 'x');  // past a text's most: the decoding path
    const Case cases[] = {
        {"text that is no UTF-8", [](TWorkbookWriter& w) { w.CellStr(1, 1, "b\xFF"); }},
        {"a long text that is no UTF-8", [&](TWorkbookWriter& w) { w.CellStr(1, 1, longText + "\xC3"); }},
        {"a heading that is no UTF-8", [](TWorkbookWriter& w) { w.CellHeading(1, 1, "\xE2\x82"); }},
        {"a text written again", [](TWorkbookWriter& w) { w.CellStr(1, 0, "again"); }},
        {"a long text written again", [&](TWorkbookWriter& w) { w.CellStr(1, 0, longText); }},
        {"a text in a row already passed", [](TWorkbookWriter& w) { w.CellStr(0, 5, "late"); }},
        {"a text past column 256", [](TWorkbookWriter& w) { w.CellStr(1, 256, "far"); }},
        {"digits of an integer past 2^53 written again",
         [](TWorkbookWriter& w) { w.CellInteger(1, 0, 9007199254740993LL); }},
        {"a number written again", [](TWorkbookWriter& w) { w.CellDouble(1, 0, 2.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TWorkbookWriter w(path);
            w.AddSheet("A");
            w.CellStr(0, 0, "before");
            w.CellStr(1, 0, "a");
            EXPECT_THROW(c.refused(w), platform::Exception);
            w.CellStr(1, 2, "c");
            w.CellDouble(2, 0, 5);
            w.Commit();
        }
        // The refused cell left neither a record nor a reference to a string.
        EXPECT_EQ(Walk(path).substr(0, 4), "ok 1") << Walk(path);
        const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
        ASSERT_EQ(x.error, "");
        // The check is exact, so the refused call left no cell of its own.
        ExpectCells(x.sheets.at(0), {{{0, 0}, {"text", "before"}},
                                     {{1, 0}, {"text", "a"}},
                                     {{1, 2}, {"text", "c"}},
                                     {{2, 0}, {"number", "5.0"}}});
    }
}

namespace {

// A stream's records, each its id and its data.
using StreamRecords = std::vector<std::pair<std::uint16_t, testsupport::Bytes>>;

// Splits a BIFF stream into records: each is a little-endian 2-byte id and a 2-byte length,
// followed by that many bytes. Trailing bytes too few for a header are ignored.
StreamRecords RecordsOf(const testsupport::Bytes& stream) {
    StreamRecords records;
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const std::uint16_t id = static_cast<std::uint16_t>(stream[at] | stream[at + 1] << 8);
        const std::size_t n = static_cast<std::size_t>(stream[at + 2] | stream[at + 3] << 8);
        records.emplace_back(id, testsupport::Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                    stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + n)));
        at += 4 + n;
    }
    return records;
}

// The inverse of RecordsOf: writes each record's id and length little-endian ahead of its data, so
// a record list changed in memory becomes a stream the walker can read.
testsupport::Bytes StreamOf(const StreamRecords& records) {
    testsupport::Bytes stream;
    for (const auto& [id, data] : records) {
        stream.push_back(static_cast<std::uint8_t>(id & 0xFF));
        stream.push_back(static_cast<std::uint8_t>(id >> 8));
        stream.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
        stream.push_back(static_cast<std::uint8_t>(data.size() >> 8));
        stream.insert(stream.end(), data.begin(), data.end());
    }
    return stream;
}

constexpr std::uint16_t IdFont = 0x0031, IdFormat = 0x041E, IdXF = 0x00E0, IdStyle = 0x0293, IdTabId = 0x013D;

// Reads the first two data bytes little-endian; for a FORMAT record this is its ifmt.
std::uint16_t FormatId(const testsupport::Bytes& data) { return static_cast<std::uint16_t>(data[0] | data[1] << 8); }

// The sample workbook's stream, as olefile reads it.
testsupport::Bytes SampleStream(const testsupport::TempDir& dir) {
    // Writes the sample into dir and returns the Workbook stream olefile reads from it; a read
    // error fails the test without stopping it.
    const std::string path = dir.File("sample.xls");
    WriteSample(path);
    std::string error;
    const testsupport::Bytes stream = testsupport::ReadStreamAsOlefileGives(path, "Workbook", error);
    EXPECT_EQ(error, "");
    return stream;
}

}  // namespace

// Reads each FORMAT record as ifmt, cch, a flags byte that must be 0 (one byte per character) and
// cch characters. The whole list is compared in order: the eight built-in currency formats 5 to 8
// and 41 to 44, then 164 to 166, which are the date, time and date-time formats the sample's cells
// carry.
TEST(Workbook, TheGlobalsHoldTheEightBuiltInCurrencyFormatsBeforeTheirOwn) {
    testsupport::TempDir dir;
    std::vector<std::pair<std::uint16_t, std::string>> formats;
    for (const auto& [id, data] : RecordsOf(SampleStream(dir))) {
        if (id != IdFormat) continue;
        // ifmt, then an XLUnicodeString: cch, its flags (0: a byte a character), the characters.
        ASSERT_GE(data.size(), 5u);
        const std::size_t cch = static_cast<std::size_t>(data[2] | data[3] << 8);
        ASSERT_EQ(data[4], 0);
        ASSERT_EQ(data.size(), 5 + cch);
        formats.emplace_back(FormatId(data), std::string(data.begin() + 5, data.end()));
    }
    // The codes Excel writes for them in the en-US locale.
    const std::vector<std::pair<std::uint16_t, std::string>> expected = {
        {5, R"("$"#,##0_);\("$"#,##0\))"},
        {6, R"("$"#,##0_);[Red]\("$"#,##0\))"},
        {7, R"("$"#,##0.00_);\("$"#,##0.00\))"},
        {8, R"("$"#,##0.00_);[Red]\("$"#,##0.00\))"},
        {41, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
        {42, R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))"},
        {43, R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
        {44, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
        {164, "yyyy-mm-dd"},
        {165, "hh:mm:ss"},
        {166, "yyyy-mm-dd hh:mm:ss"},
    };
    EXPECT_EQ(formats, expected);
}

// Each case alters the sample's records in memory and runs the walker on the raw stream with
// --stream, so no container is involved. A case that names a problem passes when that line is
// among the lines the walker prints.
TEST(Workbook, TheWalkRefusesAStreamThatBreaksACountOfTheGrammar) {
    testsupport::TempDir dir;
    const StreamRecords sample = RecordsOf(SampleStream(dir));
    ASSERT_FALSE(sample.empty());
    // Takes the records by value, so every case starts from the untouched sample.
    const auto without = [](StreamRecords records, const std::function<bool(const std::pair<std::uint16_t, testsupport::Bytes>&)>& drop) {
        records.erase(std::remove_if(records.begin(), records.end(), drop), records.end());
        return records;
    };
    // count more copies of the first record of kind id, after it; each made by change(copy, k).
    const auto withMore = [](StreamRecords records, std::uint16_t id, int count,
                             const std::function<void(testsupport::Bytes&, int)>& change) {
        // A record of kind id must exist, since first is dereferenced.
        const auto first = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.first == id; });
        StreamRecords copies;
        for (int k = 0; k < count; ++k) {
            copies.push_back(*first);
            change(copies.back().second, k);
        }
        records.insert(first + 1, copies.begin(), copies.end());
        return records;
    };
    struct Case {
        const char* name;
        StreamRecords records;
        std::string problem;  // a line the walk prints; empty: the walk finds none
    };
    // The counts follow from the sample, which has 8 built-in and 3 of its own FORMAT records:
    // removing the built-ins leaves 3, and adding 208 with ids 167 and up makes 219. It has 5 FONT
    // records, so 506 more make 511. Its 2 BOUNDSHEET records are set against a TABID cut to 2
    // bytes, which is one entry. An unchanged copy of the first FORMAT repeats id 5.
    const Case cases[] = {
        {"the stream as written", sample, ""},
        {"only the workbook's own three FORMAT records",
         without(sample, [](const auto& r) { return r.first == IdFormat && FormatId(r.second) < 164; }),
         "3 FORMAT records, not 8 to 218"},
        {"219 FORMAT records",
         withMore(sample, IdFormat, 208, [](testsupport::Bytes& d, int k) { d[0] = static_cast<std::uint8_t>(167 + k); d[1] = 0; }),
         "219 FORMAT records, not 8 to 218"},
        {"a FORMAT id no workbook may define",
         withMore(sample, IdFormat, 1, [](testsupport::Bytes& d, int) { d[0] = 100; d[1] = 0; }),
         "FORMAT 100: not an id a workbook may define"},
        {"a FORMAT id twice", withMore(sample, IdFormat, 1, [](testsupport::Bytes&, int) {}), "FORMAT 5 twice"},
        {"no FONT", without(sample, [](const auto& r) { return r.first == IdFont; }), "0 FONT records, not 1 to 510"},
        {"511 FONT records", withMore(sample, IdFont, 506, [](testsupport::Bytes&, int) {}),
         "511 FONT records, not 1 to 510"},
        {"15 XF records",
         [&] {
             // The counter rises only for XF records, because && stops before it for other kinds,
             // so the first 15 XF records stay and the rest are removed.
             int xfs = 0;  // the first 15 kept
             return without(sample, [&](const auto& x) { return x.first == IdXF && ++xfs > 15; });
         }(),
         "15 XF records, not 16 to 4050"},
        {"no STYLE", without(sample, [](const auto& r) { return r.first == IdStyle; }), "no STYLE record"},
        {"TABID short of a sheet",
         [&] {
             StreamRecords r = sample;
             const auto tabId = std::find_if(r.begin(), r.end(), [](const auto& x) { return x.first == IdTabId; });
             tabId->second.resize(2);
             return r;
         }(),
         "TABID holds 1 entries for 2 BOUNDSHEET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = dir.File("stream.bin");
        testsupport::WriteFileBytes(stream, StreamOf(c.records));
        const testsupport::ProgramResult r =
            testsupport::RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/biff8_walk.py", "--stream", stream});
        std::vector<std::string> lines;
        std::istringstream printed(r.out + r.err);
        for (std::string line; std::getline(printed, line);) lines.push_back(line);
        // With no problem expected, the walker must print exactly one line, starting "ok 2 ".
        // Otherwise the expected line need only be one of the lines printed.
        if (c.problem.empty()) {
            ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
            EXPECT_EQ(lines[0].substr(0, 5), "ok 2 ");
        } else {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.problem), lines.end()) << r.out << r.err;
        }
    }
}

namespace {

// A data set of n records: an id, a text of its own, a number, a boolean
// and a date, every seventh text NULL.
void Fill(platform::TMemDataSet& ds, int n) {
    // Record i has id i, and name "name i" or NULL when i is a multiple of 7. Its amount is i *
    // 0.25 and ok is i % 2. Its day is 2024-01-DD, with DD = i % 28 + 1, zero-padded below 10: i =
    // 8 gives 2024-01-09 and i = 9 gives 2024-01-10.
    ds.AddField("id", platform::ftInteger);
    ds.AddField("name", platform::ftString);
    ds.AddField("amount", platform::ftFloat);
    ds.AddField("ok", platform::ftBoolean);
    ds.AddField("day", platform::ftDate);
    for (int i = 1; i <= n; ++i)
        ds.AppendRecord({std::int64_t{i}, i % 7 == 0 ? platform::TFieldValue{} : platform::TFieldValue{"name " + std::to_string(i)},
                         i * 0.25, std::int64_t{i % 2},
                         platform::String("2024-01-") + (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1)});
}

}  // namespace

// Row 0 holds the heading, so a sheet takes at most 65535 records, in rows 1 to 65535. A split
// fills each sheet up to that limit or up to SplitEvery: 100000 gives 65535 and 34465, and 10000
// split every 4000 gives 4000, 4000 and 2000. With the Workbook layout every part is a sheet of
// the one file.
TEST(Workbook, A65535RecordSheetAndASplitOfOneHundredThousandIntoTwo) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        int records;
        bool split;
        std::uint32_t every;
        std::vector<std::string> sheets;
        std::vector<std::uint32_t> counts;
    };
    const Case cases[] = {
        {"65,535 records: one full sheet", 65535, false, 0, {"Sheet1"}, {65535}},
        {"100,000 records split: two sheets", 100000, true, 0, {"Sheet1", "Sheet2"}, {65535, 34465}},
        {"split every 4,000: three sheets", 10000, true, 4000, {"Sheet1", "Sheet2", "Sheet3"}, {4000, 4000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("big.xls");
        platform::TMemDataSet ds;
        Fill(ds, c.records);
        TExportOptions options;
        options.Layout = TLayout::Workbook();
        options.Split = c.split;
        options.SplitEvery = c.every;
        const TExportResult result = DataSetToXLS(ds, path, options);
        EXPECT_EQ(result.RowsWritten, static_cast<std::uint32_t>(c.records));
        EXPECT_EQ(result.RowsLeftOut, 0u);
        ASSERT_EQ(result.Files.size(), c.sheets.size());
        for (std::size_t i = 0; i < c.sheets.size(); ++i) {
            EXPECT_EQ(result.Files[i].Sheet, c.sheets[i]);
            EXPECT_EQ(result.Files[i].Records, c.counts[i]);
            EXPECT_EQ(result.Files[i].FileName, path);
        }
        const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
        ASSERT_EQ(x.error, "");
        EXPECT_EQ(NamesOf(x), c.sheets);
        // first and last are the ids on the sheet's first and last record rows: on the second
        // sheet of the 100000 split these are 65536 and 100000.
        int first = 1;
        for (std::size_t i = 0; i < c.sheets.size(); ++i) {
            SCOPED_TRACE(c.sheets[i]);
            const auto& cells = x.sheets[i].cells;
            const int last = first + static_cast<int>(c.counts[i]) - 1;
            // The heading in every sheet, bold and frozen, the columns fitted.
            EXPECT_EQ(cells.at({0, 1}).text, "name");
            EXPECT_EQ(x.sheets[i].boldHeading,
                      (std::map<int, bool>{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}}));
            EXPECT_EQ(x.sheets[i].pane, "frozen 1 0");
            EXPECT_GT(x.sheets[i].widths.at(1), 8 * 256);
            // The first and the last record of the sheet, each value as what it is.
            EXPECT_EQ(cells.at({1, 0}).text, std::to_string(first) + ".0");
            EXPECT_EQ(cells.at({static_cast<int>(c.counts[i]), 0}).text, std::to_string(last) + ".0");
            EXPECT_EQ(cells.at({1, 3}).type, "boolean");
            EXPECT_EQ(cells.at({1, 4}).type, "date");
            // A NULL is no cell.
            const int nullRow = 7 - (first - 1) % 7;
            EXPECT_FALSE(cells.count({nullRow, 1})) << "row " << nullRow;
            // No row follows the sheet's last record.
            EXPECT_EQ(cells.count({static_cast<int>(c.counts[i]) + 1, 0}), 0u);
            first = last + 1;
        }
        EXPECT_EQ(Walk(path).substr(0, 4), "ok " + std::to_string(c.sheets.size()));
    }
}

// TWorkbookExport gathers data sets as sheets of one workbook. Orders, split every 3, becomes
// "Orders" with records 1 to 3 and "Orders (2)" with records 4 and 5, hence "4.0" on that sheet's
// first record row. Customers, with default options, is one sheet.
TEST(Workbook, SeveralDataSetsAreTheSheetsOfOneWorkbook) {
    testsupport::TempDir dir;
    const std::string path = dir.File("book.xls");
    platform::TMemDataSet orders, customers;
    Fill(orders, 5);
    Fill(customers, 3);
    TExportOptions split;
    split.Split = true;
    split.SplitEvery = 3;
    {
        TWorkbookExport book(path);
        EXPECT_EQ(book.AddDataSet("Orders", orders, split).Files.size(), 2u);
        EXPECT_EQ(book.AddDataSet("Customers", customers).RowsWritten, 3u);
        EXPECT_FALSE(testsupport::PathExists(path)) << "the file takes its name at Commit";
        book.Commit();
    }
    const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
    ASSERT_EQ(x.error, "");
    EXPECT_EQ(NamesOf(x), (std::vector<std::string>{"Orders", "Orders (2)", "Customers"}));
    EXPECT_EQ(x.sheets[1].cells.at({1, 0}).text, "4.0");
    EXPECT_EQ(x.sheets[2].cells.at({3, 1}).text, "name 3");
}

// TStringCells takes the column first, then the row. FixedRows = 1 makes row 0 the bold, frozen
// heading. RowsWritten counts the grid's rows including the heading (4 here), and an empty grid
// cell is still written as an empty text cell.
TEST(Workbook, AGridIsOneSheetRowByRowItsFixedRowsTheBoldHeading) {
    testsupport::TempDir dir;
    const std::string path = dir.File("grid.xls");
    platform::TStringCells grid;
    grid.SetColCount(3);
    grid.SetRowCount(4);
    grid.FixedRows = 1;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 4; ++row)
            grid.SetCells(col, row, row == 0 ? "head " + std::to_string(col) : Greek + " " + std::to_string(row * 10 + col));
    grid.SetCells(1, 2, "");  // an empty cell of the grid: an empty text
    TExportOptions options;
    options.Layout = TLayout::Workbook();
    const TExportResult result = StringGridToXLS(grid, path, options);
    EXPECT_EQ(result.RowsWritten, 4u);
    ASSERT_EQ(result.Files.size(), 1u);
    EXPECT_EQ(result.Files[0].Sheet, "Sheet1");
    const ShownBook x = testsupport::ReadBookAsXlrdShows(path);
    ASSERT_EQ(x.error, "");
    ASSERT_EQ(NamesOf(x), std::vector<std::string>{"Sheet1"});
    Cells expected;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 4; ++row)
            expected[{row, col}] = {"text", row == 0 ? "head " + std::to_string(col) : Greek + " " + std::to_string(row * 10 + col)};
    expected[{2, 1}] = {"text", ""};
    ExpectCells(x.sheets[0], expected);
    EXPECT_EQ(x.sheets[0].boldHeading, (std::map<int, bool>{{0, true}, {1, true}, {2, true}}));
    EXPECT_EQ(x.sheets[0].pane, "frozen 1 0");
    EXPECT_EQ(Walk(path).substr(0, 4), "ok 1");
}

// Texts all new after the shared string table is full stop being looked up
// but for a sample; texts seen early that come back are shared again once the
// sample finds one. Every reader reads each cell as its own text either way.
TEST(Workbook, RepeatedTextsAfterManyDistinctOnesAreSharedAgainAndReadBack) {
    using detail::TSharedStrings;
    testsupport::TempDir dir;
    const std::string path = dir.File("strings.xls");
    // There are enough distinct texts to fill what the table remembers and to run through the
    // misses allowed before sampling, with 100 to spare. The rows after them repeat "early 0" to
    // "early 2".
    const int distinct = static_cast<int>(TSharedStrings::MaxRemembered + TSharedStrings::MissesBeforeSampling) + 100;
    const int repeated = 300;
    const auto textAt = [&](int row) {
        return row < distinct ? "distinct " + std::to_string(row) : "early " + std::to_string(row % 3);
    };
    platform::TStringCells grid;
    grid.SetColCount(1);
    grid.SetRowCount(distinct + repeated);
    for (int row = 0; row < distinct + repeated; ++row) grid.SetCells(0, row, textAt(row));
    // Rows 1 to 3 are overwritten with the three early texts, so those texts are met while still
    // remembered and "distinct 1" to "distinct 3" never appear. That leaves distinct - 3 distinct
    // texts plus the three early ones.
    for (int k = 0; k < 3; ++k) grid.SetCells(0, k + 1, "early " + std::to_string(k));  // seen while remembered
    TExportOptions options;
    options.Layout = TLayout::Workbook();
    const TExportResult result = StringGridToXLS(grid, path, options);
    ASSERT_EQ(result.RowsWritten, static_cast<std::uint32_t>(distinct + repeated));

    // The SST's counts: one reference a cell (the walker counts the
    // LABELSST records against the total); the distinct texts each once,
    // the repeated ones shared but for the copies appended while sampling.
    const std::string walked = Walk(path);
    ASSERT_EQ(walked.substr(0, 5), "ok 1 ") << walked;
    const long unique = std::stol(walked.substr(5));
    EXPECT_GT(unique, distinct - 3) << "no copy appended while sampling: the readers never meet one";
    EXPECT_LT(unique, distinct - 3 + static_cast<long>(TSharedStrings::SampleEvery)) << "the repeated texts are not shared";

    struct Reader {
        const char* name;
        ShownBook (*read)(const std::string&);
        const char* textType;  // what the reader calls a text cell
    };
    // xlrd and POI name a text cell differently, so each reader carries its own type name.
    for (const Reader& reader : {Reader{"xlrd", &testsupport::ReadBookAsXlrdShows, "text"},
                                 Reader{"POI", &testsupport::ReadBookAsPoiShows, "string"}}) {
        SCOPED_TRACE(reader.name);
        Cells expected;
        for (int row = 0; row < distinct + repeated; ++row)
            expected[{row, 0}] = {reader.textType, row >= 1 && row <= 3 ? "early " + std::to_string(row - 1) : textAt(row)};
        const ShownBook book = reader.read(path);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 1u);
        ExpectCells(book.sheets[0], expected);
    }
}

// A record held as values is written as its fields would be: each value of
// every kind through WriteValue makes the same file as through WriteField,
// and where WriteValue finds no number the field refuses the value.
TEST(Workbook, AValueHeldAsValuesIsTheCellItsFieldMakes) {
    using namespace platform;
    // There are ten field kinds, one per column. The five records mix ordinary, edge, NULL and
    // mistyped values: NaN, HUGE_VAL, -0.0, 2^53 + 1, dates that are not dates, and texts in
    // number columns.
    const TFieldType kinds[] = {ftInteger, ftLargeInt, ftFloat,    ftCurrency, ftBoolean,
                                ftDate,    ftTime,     ftDateTime, ftString,   ftBlob};
    const TFieldValue none;
    const std::vector<std::vector<TFieldValue>> records = {
        {std::int64_t{7}, std::int64_t{1} << 40, 0.25, 1.15, std::int64_t{1}, String("2024-02-29"),
         String("12:30:00"), String("2024-02-29 12:30:00"), String("héllo"), String("x")},
        {std::int64_t{-536870913}, (std::int64_t{1} << 53) + 1, std::nan(""), HUGE_VAL, std::int64_t{0},
         String("1900-01-01"), String("25:00:00"), String("no date"), String(""), none},
        {none, none, none, none, none, none, none, none, none, none},
        {std::int64_t{536870911}, -(std::int64_t{1} << 53), 1e300, -0.0, std::int64_t{2}, String("2024-13-01"),
         String("00:00:00"), String("2024-01-01"), String("Ωμέγα"), String("")},
        {String("12"), String("abc"), String("2.5"), String("x"), String("True"), std::int64_t{45000},
         0.5, 45000.25, std::int64_t{-3}, 1.5},
    };
    TMemDataSet ds;
    for (std::size_t c = 0; c < std::size(kinds); ++c) ds.AddField("f" + std::to_string(c), kinds[c]);
    for (const auto& r : records) ds.AppendRecord(r);

    testsupport::TempDir dir;
    const std::string byValues = dir.File("values.xls"), byFields = dir.File("fields.xls");
    std::vector<std::pair<std::uint16_t, std::uint16_t>> refused;
    {
        TWorkbookWriter values(byValues), fields(byFields);
        values.AddSheet("S");
        fields.AddSheet("S");
        ds.First();
        for (std::uint16_t row = 0; !ds.Eof(); ++row, ds.Next()) {
            // CurrentValues gives the current record's values, indexed by column: the same record
            // ds.Fields reads.
            const TValue* held = ds.CurrentValues();
            ASSERT_NE(held, nullptr);
            for (std::uint16_t col = 0; col < std::size(kinds); ++col) {
                SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
                // Where WriteValue takes a value, the field is written at the same address by the
                // other writer. Where it declines, the field is tried on a fresh probe writer,
                // which must throw. The fields writer thus stays in step, and the two files can be
                // compared byte for byte.
                if (values.WriteValue(row, col, held[col], kinds[col])) {
                    fields.WriteField(row, col, ds.Fields(col));
                } else {
                    refused.push_back({row, col});
                    TWorkbookWriter probe(dir.File("probe.xls"));
                    probe.AddSheet("S");
                    EXPECT_THROW(probe.WriteField(row, col, ds.Fields(col)), platform::Exception);
                }
            }
        }
        // NaN and HUGE_VAL on row 1 are the two non-finite numbers, and each writer must count
        // both.
        EXPECT_EQ(values.TextReport().NonFinite, 2u);
        EXPECT_EQ(fields.TextReport().NonFinite, 2u);
        values.Commit();
        fields.Commit();
    }
    // Texts in number columns: "abc" as a large integer, "x" as currency.
    EXPECT_EQ(refused, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{4, 1}, {4, 3}}));
    // Identical bytes mean WriteValue and WriteField produce the same records for every value that
    // both accept.
    EXPECT_EQ(testsupport::ReadFileBytes(byValues), testsupport::ReadFileBytes(byFields));
    const ShownBook x = testsupport::ReadBookAsXlrdShows(byValues);
    ASSERT_EQ(x.error, "");
    const auto& cells = x.sheets.at(0).cells;
    EXPECT_EQ(cells.at({0, 0}).text, "7.0");
    EXPECT_EQ(cells.at({1, 1}).text, std::to_string((std::int64_t{1} << 53) + 1));  // every digit, as text
    EXPECT_EQ(cells.at({1, 2}).text, "NaN");
    EXPECT_EQ(cells.at({0, 4}).type, "boolean");
    EXPECT_EQ(cells.at({0, 5}).type, "date");
    EXPECT_FALSE(cells.count({2, 0}));  // NULL: no cell
    EXPECT_FALSE(cells.count({0, 9}));  // binary: no cell
}

// A regular file gets the first sheet's cells as they come, the stream's
// start after them; a FIFO, which cannot go back, the stream front to back.
// Both are the same book to a reader.
TEST(Workbook, AFifoGetsTheSameBookFrontToBack) {
    testsupport::TempDir dir;
    platform::TStringCells grid;
    grid.SetColCount(3);
    grid.SetRowCount(40);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 40; ++r) {
            std::string text = "r";  // appended piece by piece: GCC 12 warns (-Wrestrict) at "r" + a temporary
            text += std::to_string(r);
            text += 'c';
            text += std::to_string(c);
            grid.SetCells(c, r, text);
        }
    TExportOptions options;
    options.Layout = TLayout::Workbook();
    const std::string file = dir.File("file.xls"), fifo = dir.File("pipe.xls"), received = dir.File("received.xls");
    StringGridToXLS(grid, file, options);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened non-blocking before the export, so the writer's open of the FIFO
    // finds a reader already there instead of waiting for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    StringGridToXLS(grid, fifo, options);  // small enough for the pipe's buffer
    testsupport::Bytes bytes(65536);
    // A single read must take the whole book, which was written in full before it; a read that
    // returns nothing fails the test.
    const ssize_t n = ::read(reader, bytes.data(), bytes.size());
    ::close(reader);
    ASSERT_GT(n, 0);
    bytes.resize(static_cast<std::size_t>(n));
    testsupport::WriteFileBytes(received, bytes);

    const ShownBook fromFile = testsupport::ReadBookAsXlrdShows(file), fromFifo = testsupport::ReadBookAsXlrdShows(received);
    ASSERT_EQ(fromFile.error, "");
    ASSERT_EQ(fromFifo.error, "");
    EXPECT_EQ(fromFifo.sheets.at(0).cells, fromFile.sheets.at(0).cells);
    EXPECT_EQ(fromFile.sheets.at(0).cells.at({39, 2}).text, "r39c2");
    // The 120 texts; in the file two more that no cell refers to, which start
    // the cells on a sector of the stream (a string that opens a record or an
    // EXTSST bucket moves them by more than its own bytes: a second one
    // makes up for it).
    EXPECT_EQ(Walk(file), "ok 1 122");
    EXPECT_EQ(Walk(received), "ok 1 120");
    // The stream's first sector: after the others in the file, after the directory from the FIFO.
    const testsupport::ShownContainer turned = testsupport::ReadAsOlefileShows(file);
    const testsupport::ShownContainer straight = testsupport::ReadAsOlefileShows(received);
    ASSERT_EQ(turned.entries.size(), 2u);
    ASSERT_EQ(straight.entries.size(), 2u);
    // In entries[1], the stream's directory entry, column 7 holds the stream's first sector:
    // sector 2 in the book received through the FIFO, any other sector in the regular file.
    EXPECT_NE(turned.entries[1][7], "00000002");
    EXPECT_EQ(straight.entries[1][7], "00000002");
    EXPECT_EQ(turned.marks, "ok");
    EXPECT_EQ(straight.marks, "ok");
}
