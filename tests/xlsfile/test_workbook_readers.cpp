// The readers that workbook files are checked with, checked themselves on a
// BIFF8 workbook that another program (xlwt) wrote: each must show every
// sheet, every value with its type, and where it shows them the widths, the
// frozen heading and its bold font, so that a workbook test that passes
// through them has read what a user would see.
#include <gtest/gtest.h>

#include <memory>

#include "Readers.h"
#include "TestSupport.h"

using testsupport::CellAddress;
using testsupport::CellName;
using testsupport::ShownBook;
using testsupport::ShownCell;
using testsupport::ShownSheet;

namespace {

using Cells = std::map<CellAddress, ShownCell>;

class WorkbookReaders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testsupport::TempDir>();
        // Set up once for the whole suite: the files live in one temporary directory that is
        // removed again in TearDownTestSuite, and every test reads the same paths.
        fixture_ = dir_->File("fixture.xls");
        // An empty string means the fixture was written; any other text is the reason it was not,
        // and SetUp reports it.
        fixtureError_ = testsupport::MakeWorkbookFixture(fixture_);
        // Six bytes of plain text under an .xls name, so readers can be checked on a file that
        // carries the extension but is no workbook.
        notABook_ = dir_->File("notes.xls");
        testsupport::WriteFileBytes(notABook_, {'h', 'e', 'l', 'l', 'o', '\n'});
        // The fixture cut short: a compound file's header and too few sectors.
        cut_ = dir_->File("cut.xls");
        // The cut file is made only from a fixture that exists; when writing failed, SetUp fails
        // every test before cut_ is read.
        if (fixtureError_.empty()) {
            testsupport::Bytes bytes = testsupport::ReadFileBytes(fixture_);
            bytes.resize(1000);
            testsupport::WriteFileBytes(cut_, bytes);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    // A fatal failure in SetUp skips the test body, so no test reads a fixture that was never
    // written, and each one shows the reason.
    void SetUp() override { ASSERT_EQ(fixtureError_, ""); }

    // Static so that the fixture is built once and shared by every test in the suite, not rebuilt
    // for each test.
    static std::unique_ptr<testsupport::TempDir> dir_;
    static std::string fixture_, fixtureError_, notABook_, cut_;
};

std::unique_ptr<testsupport::TempDir> WorkbookReaders::dir_;
std::string WorkbookReaders::fixture_, WorkbookReaders::fixtureError_, WorkbookReaders::notABook_,
    WorkbookReaders::cut_;

// Every cell, each wrong or missing one named.
void ExpectCells(const ShownSheet& shown, const Cells& expected) {
    for (const auto& [address, cell] : expected) {
        const auto found = shown.cells.find(address);
        if (found == shown.cells.end()) {
            // continue: the checks below would otherwise dereference the end iterator.
            ADD_FAILURE() << CellName(address) << " is missing (expected " << cell.type << " \"" << cell.text << "\")";
            continue;
        }
        EXPECT_EQ(found->second.type, cell.type) << CellName(address);
        EXPECT_EQ(found->second.text, cell.text) << CellName(address);
        EXPECT_EQ(found->second.format, cell.format) << CellName(address);
        EXPECT_EQ(found->second.value, cell.value) << CellName(address);
    }
    // The reverse pass: a blank cell that a reader lists but the test did not expect, for example,
    // is reported here as extra.
    for (const auto& [address, cell] : shown.cells)
        if (!expected.count(address)) ADD_FAILURE() << CellName(address) << " is extra: " << cell.type << " \"" << cell.text << "\"";
}

// The texts that every reader shows alike, in both sheets.
void AddTexts(Cells& data, Cells& second, const std::string& type, const std::string& format) {
    const std::pair<CellAddress, const char*> texts[] = {
        {{0, 0}, "Name"}, {{0, 1}, "Amount"}, {{0, 2}, "Day"}, {{0, 3}, "Paid"},
        {{1, 0}, "Ελληνικά"}, {{2, 0}, "中文"}, {{3, 0}, "Русский"}, {{4, 0}, "العربية"}};
    // The value field is left at its default; only the SheetJS test fills it.
    for (const auto& [address, text] : texts) data[address] = ShownCell{type, text, format};
    second[{0, 0}] = ShownCell{type, "текст", format};
}

// Widths in the format's unit of 1/256 of a character, so 20 * 256 is 20 characters; only the
// first sheet sets widths of its own.
const std::map<int, int> fittedWidths = {{0, 20 * 256}, {1, 10 * 256}, {2, 21 * 256}, {3, 6 * 256}};
// All four heading cells of the first sheet are expected bold.
const std::map<int, bool> boldHeading = {{0, true}, {1, true}, {2, true}, {3, true}};

}  // namespace

TEST_F(WorkbookReaders, XlrdShowsEverySheetWithTypesFormatsWidthsPaneAndBoldHeading) {
    const ShownBook book = testsupport::ReadBookAsXlrdShows(fixture_);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    EXPECT_EQ(book.sheets[1].name, "Второй");
    Cells data, second;
    AddTexts(data, second, "text", "General");
    // xlrd shows every number as a float, so -42 is shown as "-42.0", and dates as their serial
    // number beside the date format.
    data[{1, 1}] = {"number", "1.5", "General"};
    data[{2, 1}] = {"number", "-42.0", "General"};
    data[{1, 2}] = {"date", "45351.0", "YYYY-MM-DD"};
    data[{2, 2}] = {"date", "36525.99965277778", "YYYY-MM-DD HH:MM:SS"};
    // Booleans come through xlrd as 1 and 0, but with their own type, not as numbers.
    data[{1, 3}] = {"boolean", "1", "General"};
    data[{2, 3}] = {"boolean", "0", "General"};
    second[{0, 1}] = {"number", "3.25", "General"};
    // The second sheet has a blank cell with a format; xlrd lists it, and ExpectCells would name
    // it as extra if it were not expected here.
    second[{1, 1}] = {"blank", "", "General"};
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
    EXPECT_EQ(book.sheets[0].widths, fittedWidths);
    EXPECT_EQ(book.sheets[0].pane, "frozen 1 0");
    EXPECT_EQ(book.sheets[0].boldHeading, boldHeading);
    EXPECT_EQ(book.sheets[1].pane, "");
    // The second sheet's two columns are listed, neither of them bold.
    EXPECT_EQ(book.sheets[1].boldHeading, (std::map<int, bool>{{0, false}, {1, false}}));
}

TEST_F(WorkbookReaders, PoiShowsEverySheetWithTypesDateFormatsWidthsPaneAndBoldHeading) {
    const ShownBook book = testsupport::ReadBookAsPoiShows(fixture_);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    EXPECT_EQ(book.sheets[1].name, "Второй");
    Cells data, second;
    AddTexts(data, second, "string", "");
    // With two fields given, format keeps its default, so POI is expected to give no format name
    // for numbers or booleans.
    data[{1, 1}] = {"number", "1.5"};
    data[{2, 1}] = {"number", "-42"};
    data[{1, 2}] = {"date", "2024-02-29T00:00:00", "YYYY-MM-DD"};
    data[{2, 2}] = {"date", "1999-12-31T23:59:30", "YYYY-MM-DD HH:MM:SS"};
    data[{1, 3}] = {"boolean", "true"};
    data[{2, 3}] = {"boolean", "false"};
    second[{0, 1}] = {"number", "3.25"};
    second[{1, 1}] = {"blank", ""};
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
    EXPECT_EQ(book.sheets[0].widths, fittedWidths);
    EXPECT_EQ(book.sheets[0].pane, "frozen 1 0");
    EXPECT_EQ(book.sheets[0].boldHeading, boldHeading);
    // Columns without a width of their own: POI's default, 8 characters and padding.
    EXPECT_EQ(book.sheets[1].widths, (std::map<int, int>{{0, 2048}, {1, 2048}}));
    EXPECT_EQ(book.sheets[1].pane, "");
}

TEST_F(WorkbookReaders, SheetJSShowsEverySheetWithTypesFormatsAndWidths) {
    const ShownBook book = testsupport::ReadBookAsSheetJSShows(fixture_);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    EXPECT_EQ(book.sheets[1].name, "Второй");
    Cells data, second;
    AddTexts(data, second, "s", "General");
    data[{1, 1}] = {"n", "1.5", "General"};
    data[{2, 1}] = {"n", "-42", "General"};
    data[{1, 2}] = {"d", "2024-02-29", "YYYY-MM-DD"};
    data[{2, 2}] = {"d", "1999-12-31 23:59:30", "YYYY-MM-DD HH:MM:SS"};
    data[{1, 3}] = {"b", "TRUE", "General"};
    data[{2, 3}] = {"b", "FALSE", "General"};
    second[{0, 1}] = {"n", "3.25", "General"};
    // SheetJS types the blank cell "z" and gives it no format, unlike the text cells of the same
    // sheet.
    second[{1, 1}] = {"z", "", ""};
    // Its v beside the w it shows: the same but for the dates and the booleans.
    for (Cells* cells : {&data, &second})
        for (auto& [address, cell] : *cells) cell.value = cell.text;
    // Dates have a v in ISO form with milliseconds, while w keeps the format's own layout.
    data[{1, 2}].value = "2024-02-29T00:00:00.000";
    data[{2, 2}].value = "1999-12-31T23:59:30.000";
    data[{1, 3}].value = "true";
    data[{2, 3}].value = "false";
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
    EXPECT_EQ(book.sheets[0].widths, fittedWidths);
    // SheetJS lists no widths at all for a sheet without widths of its own, where POI lists its
    // default.
    EXPECT_TRUE(book.sheets[1].widths.empty());
}

TEST_F(WorkbookReaders, GnumericAndLibreOfficeShowEverySheetAsText) {
    struct Case {
        const char* label;
        ShownBook (*read)(const std::string&);
        // How each formats the dates (its own default for the format) and the booleans.
        const char *day, *moment, *yes, *no;
    };
    // One loop serves both readers; only the date and boolean texts differ, and SCOPED_TRACE names
    // the reader in any failure.
    for (const Case& c : {Case{"Gnumeric", testsupport::ReadBookAsGnumericShows, "2024/02/29",
                               "1999/12/31 23:59:30", "TRUE", "FALSE"},
                          Case{"LibreOffice", testsupport::ReadBookAsLibreOfficeShows, "2024-02-29",
                               "1999-12-31 23:59:30", "1", "0"}}) {
        SCOPED_TRACE(c.label);
        const ShownBook book = c.read(fixture_);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 2u);
        EXPECT_EQ(book.sheets[0].name, "Data");
        EXPECT_EQ(book.sheets[1].name, "Второй");
        Cells data, second;
        // These readers show text alone, so type and format are empty for every cell.
        AddTexts(data, second, "", "");
        data[{1, 1}] = {"", "1.5"};
        data[{2, 1}] = {"", "-42"};
        data[{1, 2}] = {"", c.day};
        data[{2, 2}] = {"", c.moment};
        data[{1, 3}] = {"", c.yes};
        data[{2, 3}] = {"", c.no};
        // No blank at the second sheet's second row: a reader here that listed one would fail as
        // extra.
        second[{0, 1}] = {"", "3.25"};
        ExpectCells(book.sheets[0], data);
        ExpectCells(book.sheets[1], second);
        // Find looks a sheet up by name and gives nullptr for a name the book does not have.
        EXPECT_NE(book.Find("Второй"), nullptr);
        EXPECT_EQ(book.Find("Sheet3"), nullptr);
    }
}

TEST_F(WorkbookReaders, OlefileFindsTheWorkbookStreamAloneAndPandasRecognisesTheFile) {
    const testsupport::ShownContainer container = testsupport::ReadAsOlefileShows(fixture_);
    ASSERT_EQ(container.error, "");
    // Exactly one stream: the workbook stream and nothing else.
    ASSERT_EQ(container.streams.size(), 1u);
    EXPECT_EQ(container.streams[0].path, "Workbook");
    // 4096 bytes is the compound file's cutoff, so the stream is held in regular sectors, not the
    // mini stream.
    EXPECT_GE(container.streams[0].length, 4096u);
    EXPECT_EQ(container.marks, "ok");
    EXPECT_TRUE(container.defects.empty());
    EXPECT_EQ(testsupport::PandasFormatOf(fixture_), "xls");
    // The format comes back as text, so an unrecognised file gives the word "None".
    EXPECT_EQ(testsupport::PandasFormatOf(notABook_), "None");
}

TEST_F(WorkbookReaders, EachReaderReportsABrokenWorkbook) {
    struct Case {
        const char* label;
        ShownBook (*read)(const std::string&);
    };
    // The three readers that can tell a broken workbook apart; each must give an error and no
    // sheets for the cut file, not part of a book.
    for (const Case& c : {Case{"xlrd", testsupport::ReadBookAsXlrdShows}, Case{"POI", testsupport::ReadBookAsPoiShows},
                          Case{"SheetJS", testsupport::ReadBookAsSheetJSShows}}) {
        SCOPED_TRACE(c.label);
        const ShownBook book = c.read(cut_);
        EXPECT_NE(book.error, "");
        EXPECT_TRUE(book.sheets.empty());
    }
    // POI and xlrd refuse text that is no workbook; SheetJS and the CSV
    // readers would read it as a sheet of text.
    EXPECT_NE(testsupport::ReadBookAsPoiShows(notABook_).error.find("not to be a valid OLE2 document"), std::string::npos);
    EXPECT_NE(testsupport::ReadBookAsXlrdShows(notABook_).error.find("Expected BOF record"), std::string::npos);
    // The file that does not exist is one of the three: olefile must report each, not only those
    // it can open.
    for (const std::string& path : {cut_, notABook_, dir_->File("missing.xls")}) {
        SCOPED_TRACE(path);
        EXPECT_NE(testsupport::ReadAsOlefileShows(path).error, "");
    }
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the error name.
    EXPECT_EQ(testsupport::PandasFormatOf(dir_->File("missing.xls")).rfind("ERROR: FileNotFoundError", 0), 0u);
}
