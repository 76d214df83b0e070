// The .xlsx workbook writer: its package read back by openpyxl, by python's
// zipfile and by xmllint against ECMA-376's schemas (tests/tools/xlsx_check.py);
// the bounds of a sheet; a FIFO target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "XlsxBook.h"
#include "XmlText.h"
#include "PlatformSupport.h"
#include "TestSupport.h"

using xlsfile::detail::TXlsxBook;

namespace {

const std::string Python = "/usr/bin/python3";  // Debian's, with openpyxl
const std::string Checker = XLS_TEST_TOOLS_DIR "/xlsx_check.py";
const std::string Schemas = XLS_TEST_TOOLS_DIR "/ecma-376/OfficeOpenXML-XMLSchema-Transitional.zip";

// Runs the checker script under the interpreter above. The first of args picks what it checks
// ("cells", "package", "schema", "extent" or "same"), and the rest are its files. The program's
// status, stdout and stderr come back for the tests to compare.
testsupport::ProgramResult Check(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Python, Checker};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgram(argv);
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    // Taken as unsigned so that bytes of 0x80 and above compare as large. As plain char they could
    // be negative and fall into the control-byte branch.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// One cell as openpyxl should show it: its reference, the kind of its value
// (text, int, float, bool, date, time), the value as JSON, its number
// format and whether its font is bold.
struct ShownCell {
    // value is already JSON text (a quoted string, a bare number or true/false) and is written
    // unquoted. ref, kind and format are quoted by Json when written.
    std::string ref, kind, value, format;
    bool bold;
};
struct ShownSheet {
    std::string name, freeze;  // freeze: "" for none (JSON null)
    // Column letter paired with its width. std::to_string writes six decimals, so 14.25 goes out
    // as 14.250000.
    std::vector<std::pair<std::string, double>> widths;
    std::vector<ShownCell> cells;
};

// Builds the checker's expectation: one object per sheet with "only":true, the freeze cell or
// null, a widths object and cells as [ref, kind, value, format, bold] arrays. For example, a sheet
// "S" with no freeze and one cell gives
// [{"name":"S","only":true,"freeze":null,"widths":{},"cells":[["A1","int",1,"General",false]]}].
std::string ExpectationJson(const std::vector<ShownSheet>& sheets) {
    std::string j = "[";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const ShownSheet& s = sheets[i];
        // The i ? "," : "" prefix puts a comma before every object but the first; the inner loops
        // do the same with k.
        j += (i ? "," : "") + std::string("{\"name\":") + Json(s.name) + ",\"only\":true,\"freeze\":" +
             (s.freeze.empty() ? "null" : Json(s.freeze)) + ",\"widths\":{";
        for (std::size_t k = 0; k < s.widths.size(); ++k)
            j += (k ? "," : "") + Json(s.widths[k].first) + ":" + std::to_string(s.widths[k].second);
        j += "},\"cells\":[";
        for (std::size_t k = 0; k < s.cells.size(); ++k) {
            const ShownCell& c = s.cells[k];
            j += (k ? "," : "") + std::string("[") + Json(c.ref) + "," + Json(c.kind) + "," + c.value + "," +
                 Json(c.format) + "," + (c.bold ? "true" : "false") + "]";
        }
        j += "]}";
    }
    return j + "]";
}

// Concatenates n copies of s; n of zero gives an empty string.
std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// What writing the sample book gave: what openpyxl should show, and each sheet's text report.
struct Sample {
    std::vector<ShownSheet> shown;
    std::vector<xlsfile::TTextReport> reports;
};

// The book of every cell kind, several sheets, four scripts in one column,
// a text past U+FFFF, the escapes, a text of 32,767 units and longer ones.
Sample WriteSampleBook(const std::string& path) {
    Sample r;
    TXlsxBook book(path);
    // AddNumberFormat returns a style id that later cell calls take as their last argument. The
    // expectation for B4 shows the format made with true as bold.
    const std::uint16_t twoPlaces = book.AddNumberFormat("0.00");
    const std::uint16_t ownFormat = book.AddNumberFormat("#,##0.000 \"kg\"", true);

    book.AddSheet("Kinds");
    book.Text(0, 0, "Name", TXlsxBook::StyleHeading);
    book.Text(0, 1, "Value", TXlsxBook::StyleHeading);
    // Freezing one row is what the expectation below shows as the freeze cell "A2".
    book.FreezeRows(1);
    book.ColWidth(0, 20);
    book.ColWidth(1, 12.5);
    book.ColWidth(1, 14.25);  // the last call holds
    book.Text(1, 0, "plain");
    book.Integer(1, 1, 42);
    book.Number(1, 2, 0.1);
    book.Boolean(1, 3, true);
    book.Boolean(1, 4, false);
    // The date and time styles only format a serial number. The expectations show 45000 read back
    // as 2023-03-15, and the fraction .75 as 18:00.
    book.Number(2, 0, 45000, TXlsxBook::StyleDate);
    book.Number(2, 1, 0.5, TXlsxBook::StyleTime);
    book.Number(2, 2, 45000.75, TXlsxBook::StyleDateTime);
    book.Integer(2, 3, -9007199254740992);  // -2^53
    book.Number(2, 4, 1e300);
    book.Number(3, 0, 3.14159, twoPlaces);
    book.Number(3, 1, 1234.5, ownFormat);
    book.Integer(3, 2, 7, TXlsxBook::StyleHeading);
    // Column 16383 counted from zero is the sheet's last, so its reference is XFD4.
    book.Number(3, 16383, -0.000125);  // the last column
    // A report is taken before the next AddSheet, because each report covers the current sheet
    // only. CountsTheTextsCut relies on this order.
    r.reports.push_back(book.Report());
    // Expected cells listed in the order they were written: row by row, column by column. The
    // freeze is "A2" and the widths hold only the last call per column.
    r.shown.push_back({"Kinds", "A2", {{"A", 20}, {"B", 14.25}},
                       {{"A1", "text", "\"Name\"", "General", true},
                        {"B1", "text", "\"Value\"", "General", true},
                        {"A2", "text", "\"plain\"", "General", false},
                        {"B2", "int", "42", "General", false},
                        {"C2", "float", "0.1", "General", false},
                        {"D2", "bool", "true", "General", false},
                        {"E2", "bool", "false", "General", false},
                        {"A3", "date", "\"2023-03-15T00:00:00\"", "yyyy-mm-dd", false},
                        {"B3", "time", "\"12:00:00\"", "hh:mm:ss", false},
                        {"C3", "date", "\"2023-03-15T18:00:00\"", "yyyy-mm-dd hh:mm:ss", false},
                        {"D3", "int", "-9007199254740992", "General", false},
                        {"E3", "float", "1e300", "General", false},
                        {"A4", "float", "3.14159", "0.00", false},
                        {"B4", "float", "1234.5", "#,##0.000 \"kg\"", true},
                        {"C4", "int", "7", "General", true},
                        {"XFD4", "float", "-0.000125", "General", false}}});

    // A sheet name with & and < has to be escaped wherever the package writes it.
    book.AddSheet("Scripts & <more>");
    // Each pair is the text written and the text openpyxl is expected to show for it.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Ελληνικά", "Ελληνικά"},
        {"Русский текст", "Русский текст"},
        {"中文文本", "中文文本"},
        {"العربية", "العربية"},
        {"clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80", "clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80"},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // decomposed: composed (NFC)
        {"bell\x07here", "bell_x0007_here"},             // openpyxl leaves this escape as written
        {"_x0041_ stays", "_x0041_ stays"},              // the underscore escaped, undone by the reader
        {"_X00ff_ too", "_X00ff_ too"},
        {"a&b<c>d", "a&b<c>d"},
        {"  spaced  ", "  spaced  "},
        {"line\nbreak\ttab\rreturn", "line\nbreak\ttab\rreturn"},
        {"not\xEF\xBF\xBE" "char", "not_xFFFE_char"},
        {"plain", "plain"},  // shared with the first sheet's
    };
    // Rows are counted from zero, so a cell's reference is "A" followed by row + 1.
    std::uint32_t row = 0;
    ShownSheet scripts{"Scripts & <more>", "", {}, {}};
    for (const auto& [given, shown] : texts) {
        book.Text(row, 0, given);
        scripts.cells.push_back({"A" + std::to_string(row + 1), "text", Json(shown), "General", false});
        ++row;
    }
    const std::string longest(32767, 'x'), tooLong(40000, 'y');
    const std::string wideLongest = Repeat("\xC3\xA9", 32767);        // 32,767 units, 65,534 bytes
    const std::string pairsTooLong = Repeat("\xF0\x9F\x98\x80", 16384);  // 32,768 units
    book.Text(row, 0, longest);
    // The 14 texts above take rows 0 to 13, so longest goes into row 14. The pre-increment turns
    // row into 15: that names it A15 and moves on to the next row. The four long texts thus land
    // in A15 to A18, at rows 14 to 17.
    scripts.cells.push_back({"A" + std::to_string(++row), "text", Json(longest), "General", false});
    book.Text(row, 0, wideLongest);
    scripts.cells.push_back({"A" + std::to_string(++row), "text", Json(wideLongest), "General", false});
    book.Text(row, 0, tooLong);
    // tooLong is ASCII, so its first 32,767 bytes are also its first 32,767 units.
    scripts.cells.push_back({"A" + std::to_string(++row), "text", Json(tooLong.substr(0, 32767)), "General", false});
    book.Text(row, 0, pairsTooLong);  // cut after a whole pair: 16,383 characters
    // Each of these characters takes four bytes, so 4 * 16383 bytes is 16,383 whole characters.
    scripts.cells.push_back({"A" + std::to_string(++row), "text", Json(pairsTooLong.substr(0, 4 * 16383)), "General", false});
    r.reports.push_back(book.Report());
    r.shown.push_back(scripts);

    book.AddSheet("Empty");
    r.reports.push_back(book.Report());
    r.shown.push_back({"Empty", "", {}, {}});
    // Without Commit nothing replaces the target, as WithoutACommitLeavesTheEarlierFile shows.
    book.Commit();
    return r;
}

// A number's text reads back as the very double, by every path PutDouble
// takes: whole numbers, up to four decimals, the shortest form; their
// neighbours one unit in the last place away, which the decimals must miss.
TEST(XlsxBook, EveryNumberReadsBackAsItsDouble) {
    // PutDouble writes into the buffer and returns the number of bytes written. MaxNumberSize
    // bounds what it may write.
    const auto text = [](double value) {
        char buffer[xlsfile::detail::MaxNumberSize];
        return std::string(buffer, xlsfile::detail::PutDouble(buffer, value));
    };
    // Exact spellings: whole numbers carry no fraction, small values use a two-digit exponent as
    // in 1e-05, and 0.1 + 0.2 needs 17 significant digits to read back.
    const std::vector<std::pair<double, std::string>> shown = {
        {0.0, "0"}, {-0.0, "-0"}, {100000.0, "100000"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {0.1, "0.1"},
        {1234.5678, "1234.5678"}, {0.0001, "0.0001"}, {1e-5, "1e-05"}, {1e300, "1e+300"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& [value, expected] : shown) EXPECT_EQ(text(value), expected) << value;

    // A fixed seed gives the same 200,000 draws on every run.
    std::mt19937_64 random(17);
    std::size_t wrong = 0;
    const auto check = [&](double value) {
        const std::string written = text(value);
        const double read = std::strtod(written.c_str(), nullptr);
        // signbit is compared as well, since -0.0 == 0.0 would let a lost minus sign pass.
        if (read != value || std::signbit(read) != std::signbit(value)) ++wrong, ADD_FAILURE() << value << " as " << written;
    };
    // The loop stops after five failures so a broken writer does not flood the log.
    for (int i = 0; i < 200000 && wrong < 5; ++i) {
        // An integer from -1e9 to 1e9 divided by 10^0 to 10^5. For example, 123456789 / 10^4 gives
        // 12345.6789, a number with a short decimal form.
        const double decimal = static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) /
                               std::pow(10.0, static_cast<double>(random() % 6));
        check(decimal);
        // The neighbours one ulp above and below have no short decimal form. A writer that rounds
        // to few decimals would print the centre value for them and fail here.
        check(std::nextafter(decimal, 1e300));
        check(std::nextafter(decimal, -1e300));
        double any;
        // Any 64-bit pattern read as a double reaches subnormals and extreme exponents. NaN and
        // the infinities are skipped by isfinite.
        const std::uint64_t bits = random();
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) check(any);
    }
}

TEST(XlsxBook, OpenpyxlShowsEveryKindOfCell) {
    testsupport::TempDir dir;
    const std::string file = dir.File("book.xlsx");
    const Sample sample = WriteSampleBook(file);
    // The expectation goes to a file because the checker takes it as a path.
    testsupport::WriteFileBytes(dir.File("expect.json"), [&] {
        const std::string j = ExpectationJson(sample.shown);
        return testsupport::Bytes(j.begin(), j.end());
    }());
    // The checker passes by printing nothing and exiting with 0.
    const testsupport::ProgramResult r = Check({"cells", file, dir.File("expect.json")});
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(XlsxBook, CountsTheTextsCut) {
    testsupport::TempDir dir;
    const Sample sample = WriteSampleBook(dir.File("book.xlsx"));
    // One report per AddSheet: Kinds, the scripts sheet and Empty.
    ASSERT_EQ(sample.reports.size(), 3u);
    EXPECT_EQ(sample.reports[0].Cut, 0u);
    EXPECT_EQ(sample.reports[1].Cut, 2u);  // the 40,000 y and the 16,384 pairs, not the 32,767 units
    // The first cut is tooLong, written at row 16 counted from zero (A17 in the trace above).
    EXPECT_EQ(sample.reports[1].FirstCutRow, 16u);
    EXPECT_EQ(sample.reports[1].FirstCutCol, 0u);
    EXPECT_EQ(sample.reports[2].Cut, 0u);  // AddSheet starts it anew
}

TEST(XlsxBook, PackageHasEveryPartTypedAndRelated) {
    testsupport::TempDir dir;
    const std::string file = dir.File("book.xlsx");
    WriteSampleBook(file);
    const testsupport::ProgramResult r = Check({"package", file});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0) << r.out;
    // The entries must appear in this order, space-separated on one line.
    EXPECT_NE(r.out.find("entries [Content_Types].xml _rels/.rels xl/worksheets/sheet1.xml "
                         "xl/worksheets/sheet2.xml xl/worksheets/sheet3.xml xl/sharedStrings.xml xl/styles.xml "
                         "xl/workbook.xml xl/_rels/workbook.xml.rels docProps/core.xml docProps/app.xml\n"),
              std::string::npos)
        << r.out;
    // Each expected type and relationship line is looked for on its own, so SCOPED_TRACE names the
    // one missing.
    for (const char* line :
         {"type xl/worksheets/sheet3.xml application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\n",
          "type xl/workbook.xml application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\n",
          "type xl/sharedStrings.xml application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\n",
          "type docProps/core.xml application/vnd.openxmlformats-package.core-properties+xml\n",
          "rel _rels/.rels rId1 xl/workbook.xml\n", "rel xl/_rels/workbook.xml.rels rId3 xl/worksheets/sheet3.xml\n",
          "rel xl/_rels/workbook.xml.rels rId5 xl/sharedStrings.xml\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("zip64"), std::string::npos) << r.out;  // no ZIP64 record where none is needed
}

TEST(XlsxBook, PartsAreValidAgainstTheSchemas) {
    testsupport::TempDir dir;
    const std::string file = dir.File("book.xlsx");
    WriteSampleBook(file);
    const testsupport::ProgramResult r = Check({"schema", file, Schemas});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0) << r.out;
    // The exact output also fixes the order in which the checker validates the parts.
    EXPECT_EQ(r.out, "valid xl/worksheets/sheet1.xml\nvalid xl/worksheets/sheet2.xml\nvalid xl/worksheets/sheet3.xml\n"
                     "valid xl/sharedStrings.xml\nvalid xl/styles.xml\nvalid xl/workbook.xml\nvalid docProps/app.xml\n");
}

// The shared-strings part must exist even when no cell holds text.
TEST(XlsxBook, SharedStringsPartIsThereWithoutText) {
    testsupport::TempDir dir;
    const std::string file = dir.File("numbers.xlsx");
    {
        TXlsxBook book(file);
        book.AddSheet("Numbers");
        book.Integer(0, 0, 1);
        book.Commit();
    }
    const testsupport::ProgramResult r = Check({"package", file});
    EXPECT_EQ(r.status, 0) << r.out;
    // Here the relationship is rId3 with one sheet, and rId5 with the sample's three. In both
    // cases it is two ids past the last sheet's.
    EXPECT_NE(r.out.find("rel xl/_rels/workbook.xml.rels rId3 xl/sharedStrings.xml\n"), std::string::npos) << r.out;
    const testsupport::ProgramResult s = Check({"schema", file, Schemas});
    EXPECT_EQ(s.status, 0) << s.out;
}

// Cells out of bounds, out of order, before a sheet, with a style never
// made, or of text that is not UTF-8: each refused with its message, and
// nothing of it written.
TEST(XlsxBook, RefusesACellItCannotPlace) {
    // row and col count from zero, while the messages count from one.
    struct Case {
        const char* label;
        std::uint32_t row;
        std::uint16_t col;
        const char* text;  // a text cell, or nullptr for a number
        std::uint16_t style;
        std::string message;
    };
    // The cases share one book and run in order. Row 4 holds columns 0 and 2, so row 3 and columns
    // 1 and 2 of row 4 are refused. The row-6 cases never advance the position, because each one
    // is refused before being written.
    const std::vector<Case> cases = {
        {"row past the last", 1048576, 0, nullptr, 0,
         "Cell row 1048577, column 1 is outside the worksheet, which holds rows 1..1048576 and columns 1..16384"},
        {"column past the last", 5, 16384, "x", 0,
         "Cell row 6, column 16385 is outside the worksheet, which holds rows 1..1048576 and columns 1..16384"},
        {"row before the last written", 3, 0, nullptr, 0,
         "Cell row 4, column 1 comes after row 5: rows are written in order"},
        {"column before the last written", 4, 1, "x", 0,
         "Cell row 5, column 2 comes after column 3 of its row: cells are written in order"},
        {"same column again", 4, 2, nullptr, 0,
         "Cell row 5, column 3 comes after column 3 of its row: cells are written in order"},
        {"style never made", 6, 0, nullptr, 5, "Cell row 7, column 1 names the style 5, which was never made"},
        {"no finite number", 6, 0, "inf", 0, "Cell row 7, column 1 is no finite number (inf): write it as text"},
        {"not UTF-8", 6, 0, "ab\xFF", 0, "The text at row 7, column 1 is not UTF-8: byte 0xFF at byte 3"},
        {"a surrogate in UTF-8", 6, 0, "\xED\xA0\x80", 0, "The text at row 7, column 1 is not UTF-8: byte 0xED at byte 1"},
    };
    testsupport::TempDir dir;
    const std::string file = dir.File("refused.xlsx");
    {
        TXlsxBook book(file);
        // A cell before the first AddSheet has no sheet to go to.
        EXPECT_EQ(testsupport::MessageOf([&] { book.Integer(0, 0, 1); }),
                  "Cell row 1, column 1 comes before any sheet was added");
        book.AddSheet("Sheet1");
        book.Integer(4, 0, 1);
        book.Text(4, 2, "kept");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(testsupport::MessageOf([&] {
                          // The "inf" label sends HUGE_VAL through Number instead of a text.
                          if (c.text && std::string(c.text) == "inf")
                              book.Number(c.row, c.col, HUGE_VAL, c.style);
                          else if (c.text) book.Text(c.row, c.col, c.text, c.style);
                          else book.Number(c.row, c.col, 2.5, c.style);
                      }),
                      c.message);
        }
        // Column 3 is accepted because the last cell written is still column 2 of row 4; no
        // refusal moved it.
        book.Integer(4, 3, 2);  // the row goes on after the refusals
        book.Commit();
    }
    // Only the three accepted cells may appear in the file.
    testsupport::WriteFileBytes(dir.File("expect.json"), [&] {
        const std::string j = ExpectationJson({{"Sheet1", "", {},
                                                {{"A5", "int", "1", "General", false},
                                                 {"C5", "text", "\"kept\"", "General", false},
                                                 {"D5", "int", "2", "General", false}}}});
        return testsupport::Bytes(j.begin(), j.end());
    }());
    const testsupport::ProgramResult r = Check({"cells", file, dir.File("expect.json")});
    EXPECT_EQ(r.out + r.err, "");
}

TEST(XlsxBook, RefusesABadSheetNameAndAnEmptyBook) {
    testsupport::TempDir dir;
    TXlsxBook book(dir.File("names.xlsx"));
    // CommitUnpublished with no sheet is refused with this message.
    EXPECT_EQ(testsupport::MessageOf([&] { book.CommitUnpublished(); }), "A workbook needs a sheet: none was added");
    book.AddSheet("Data");
    // "DATA" is refused after "Data", so sheet names clash regardless of case.
    EXPECT_NE(testsupport::MessageOf([&] { book.AddSheet("DATA"); }), "");
    EXPECT_NE(testsupport::MessageOf([&] { book.AddSheet("a/b"); }), "");
    // A refused name adds no sheet.
    EXPECT_EQ(book.SheetCount(), 1u);
}

// A book destroyed without Commit leaves the old bytes in place. ListFolder finding one entry
// shows that no other file is left beside it.
TEST(XlsxBook, WithoutACommitLeavesTheEarlierFile) {
    testsupport::TempDir dir;
    const std::string file = dir.File("kept.xlsx");
    testsupport::WriteFileBytes(file, {'o', 'l', 'd'});
    {
        TXlsxBook book(file);
        book.AddSheet("Sheet1");
        book.Integer(0, 0, 1);
    }
    EXPECT_EQ(testsupport::ReadFileText(file), "old");
    EXPECT_EQ(testsupport::ListFolder(dir.Path()).size(), 1u);
}

// A sheet of every row (a heading and 1,048,575 records) and one of every
// column: the bounds are taken up to their last cell and refused past it.
TEST(XlsxBook, FillsASheetToItsBounds) {
    testsupport::TempDir dir;
    const std::string file = dir.File("bounds.xlsx");
    {
        TXlsxBook book(file);
        book.AddSheet("Rows");
        book.Text(0, 0, "n", TXlsxBook::StyleHeading);
        // LastRow is the last index, not a count: the heading at 0 and records 1 to LastRow fill
        // all 1,048,576 rows.
        for (std::uint32_t row = 1; row <= TXlsxBook::LastRow; ++row) book.Integer(row, 0, row);
        EXPECT_EQ(testsupport::MessageOf([&] { book.Integer(TXlsxBook::LastRow + 1, 0, 0); }),
                  "Cell row 1048577, column 1 is outside the worksheet, which holds rows 1..1048576 and columns 1..16384");
        book.AddSheet("Columns");
        // ColumnLimit is a count, so col < ColumnLimit writes columns 0 to 16383, and ColumnLimit
        // itself is the first column refused.
        for (std::uint16_t col = 0; col < TXlsxBook::ColumnLimit; ++col) book.Integer(0, col, col);
        EXPECT_EQ(testsupport::MessageOf([&] { book.Integer(1, TXlsxBook::ColumnLimit, 0); }),
                  "Cell row 2, column 16385 is outside the worksheet, which holds rows 1..1048576 and columns 1..16384");
        book.Commit();
    }
    const testsupport::ProgramResult r = Check({"extent", file});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Rows 1048576 1 1048575\nColumns 1 16384 16383\n");
}

// Reads a FIFO to its end on a thread of its own, joined on every path.
class FifoReader {
public:
    // The thread starts inside the initialiser list. fd_ and bytes_ are declared before thread_,
    // so both are constructed before the thread uses them. read returns 0 at end of file once
    // every writer has closed, or -1 on an error; both end the loop.
    explicit FifoReader(int fd) : fd_(fd), thread_([this] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes_.insert(bytes_.end(), buffer, buffer + n);
        }
    }) {}
    // Joining here keeps the std::thread from being destroyed while joinable, which would call
    // std::terminate when a failed ASSERT leaves the scope early.
    ~FifoReader() { Join(); }
    // Join may be called more than once. bytes_ is read only after the thread has finished.
    const testsupport::Bytes& Join() {
        if (thread_.joinable()) thread_.join();
        return bytes_;
    }

private:
    int fd_;
    testsupport::Bytes bytes_;
    std::thread thread_;
};

// row % 5000 repeats texts, so the shared strings see duplicates. ColWidth comes after the rows,
// so a width may be set once cells are written.
void WriteRows(TXlsxBook& book, std::uint32_t rows) {
    book.AddSheet("Rows");
    book.Text(0, 0, "id", TXlsxBook::StyleHeading);
    book.Text(0, 1, "name", TXlsxBook::StyleHeading);
    book.FreezeRows(1);
    for (std::uint32_t row = 1; row <= rows; ++row) {
        book.Integer(row, 0, row);
        book.Text(row, 1, "name " + std::to_string(row % 5000));
        book.Number(row, 2, row / 7.0);
    }
    book.ColWidth(1, 30);
}

TEST(XlsxBook, AFifoGetsTheSamePackage) {
    testsupport::TempDir dir;
    const std::string file = dir.File("file.xlsx"), fifo = dir.File("fifo"), received = dir.File("received.xlsx");
    {
        TXlsxBook book(file);
        WriteRows(book, 30000);
        book.Commit();
    }
    // A FIFO cannot seek, so the book has to write the package in a single forward pass.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // a reader, so the writer may open it
    ASSERT_GE(fd, 0);
    {
        TXlsxBook book(fifo);
        // CanGoBack must report the stream as unseekable for this test to exercise the
        // forward-only path.
        ASSERT_FALSE(book.Stream().CanGoBack());
        ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);  // blocking reads now that a writer holds it
        // The reader starts before any row is written. Without it the writer would block once the
        // pipe's buffer fills.
        FifoReader reader(fd);
        WriteRows(book, 30000);
        book.Commit();
        // Join returns only after read sees end of file, which needs the book's end of the FIFO
        // closed by this point.
        testsupport::WriteFileBytes(received, reader.Join());
    }
    ::close(fd);
    EXPECT_GT(testsupport::ReadFileBytes(received).size(), 65536u);  // more than the pipe holds at once
    // "same" compares the file written to disk with the bytes received through the FIFO.
    const testsupport::ProgramResult r = Check({"same", file, received});
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
    const testsupport::ProgramResult p = Check({"package", received});
    EXPECT_EQ(p.status, 0) << p.out;
}

}  // namespace

namespace {

// The most memory the probe's process held (kB), writing rows of distinct texts.
long PeakKilobytes(const std::string& file, unsigned rows) {
    const testsupport::ProgramResult r =
        testsupport::RunProgram({"/usr/bin/time", "-v", XLSX_ROWS_PROBE, file, std::to_string(rows)});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string key = "Maximum resident set size (kbytes): ";
    const std::size_t at = r.err.find(key);
    if (at == std::string::npos) return -1;
    // std::stol parses the digits and stops at the newline after them.
    return std::stol(r.err.substr(at + key.size()));
}

TEST(XlsxBook, MemoryStaysFlatOverAMillionDistinctTexts) {
    testsupport::TempDir dir;
    const long small = PeakKilobytes(dir.File("small.xlsx"), 10000);
    const long large = PeakKilobytes(dir.File("large.xlsx"), 1000000);
    ASSERT_GT(small, 0);
    // A hundred times the rows may cost at most half as much memory again. For example, a small
    // run of 8,000 kB allows up to 12,000 kB for the large one.
    EXPECT_LE(large, small * 3 / 2) << "10,000 rows: " << small << " kB, 1,000,000 rows: " << large << " kB";
    const testsupport::ProgramResult r = Check({"package", dir.File("large.xlsx")});
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
