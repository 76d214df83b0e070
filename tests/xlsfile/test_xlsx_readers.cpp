// The readers that .xlsx workbooks are checked with, checked themselves on a
// workbook laid out from ECMA-376 by Python's zipfile
// (tests/tools/make_xlsx_fixture.py), not by a writer of ours: each must show
// every sheet, every value with its type, and where it shows them the
// formats, widths, the frozen heading and its bold font, and its texts' _xHHHH_
// escapes as that reader takes them; the two schema
// checks must pass it and name the faults of its invalid variant; the package
// checker must show its entries, content types and relationships, and each
// fault of its faulty variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Readers.h"
#include "TestSupport.h"

using testsupport::CellAddress;
using testsupport::CellName;
using testsupport::ShownBook;
using testsupport::ShownCell;
using testsupport::ShownSheet;
using testsupport::XlsxFixture;

namespace {

using Cells = std::map<CellAddress, ShownCell>;

class XlsxReaders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testsupport::TempDir>();
        fixture_ = dir_->File("fixture.xlsx");
        invalid_ = dir_->File("invalid.xlsx");
        faulty_ = dir_->File("faulty.xlsx");
        fixtureError_ = testsupport::MakeXlsxFixture(fixture_) +
                        testsupport::MakeXlsxFixture(invalid_, XlsxFixture::SchemaFaults) +
                        testsupport::MakeXlsxFixture(faulty_, XlsxFixture::PackageFaults);
        notABook_ = dir_->File("notes.xlsx");
        testsupport::WriteFileBytes(notABook_, {'h', 'e', 'l', 'l', 'o', '\n'});
        // The fixture cut short: its first entries, no central directory.
        cut_ = dir_->File("cut.xlsx");
        if (fixtureError_.empty()) {
            testsupport::Bytes bytes = testsupport::ReadFileBytes(fixture_);
            bytes.resize(bytes.size() / 2);
            testsupport::WriteFileBytes(cut_, bytes);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override { ASSERT_EQ(fixtureError_, ""); }

    static std::unique_ptr<testsupport::TempDir> dir_;
    static std::string fixture_, invalid_, faulty_, fixtureError_, notABook_, cut_;
};

std::unique_ptr<testsupport::TempDir> XlsxReaders::dir_;
std::string XlsxReaders::fixture_, XlsxReaders::invalid_, XlsxReaders::faulty_, XlsxReaders::fixtureError_,
    XlsxReaders::notABook_, XlsxReaders::cut_;

// Every cell, each wrong or missing one named.
void ExpectCells(const ShownSheet& shown, const Cells& expected) {
    for (const auto& [address, cell] : expected) {
        const auto found = shown.cells.find(address);
        if (found == shown.cells.end()) {
            ADD_FAILURE() << CellName(address) << " is missing (expected " << cell.type << " \"" << cell.text << "\")";
            continue;
        }
        EXPECT_EQ(found->second.type, cell.type) << CellName(address);
        EXPECT_EQ(found->second.text, cell.text) << CellName(address);
        EXPECT_EQ(found->second.format, cell.format) << CellName(address);
        EXPECT_EQ(found->second.value, cell.value) << CellName(address);
    }
    for (const auto& [address, cell] : shown.cells)
        if (!expected.count(address)) ADD_FAILURE() << CellName(address) << " is extra: " << cell.type << " \"" << cell.text << "\"";
}

// The texts that every reader shows alike, in both sheets: shared strings,
// one inline string (A3), one whose leading spaces xml:space keeps (B5).
void AddTexts(Cells& data, Cells& second, const std::string& type, const std::string& format) {
    const std::pair<CellAddress, const char*> texts[] = {
        {{0, 0}, "Name"}, {{0, 1}, "Amount"}, {{0, 2}, "Day"}, {{0, 3}, "Paid"}, {{1, 0}, "Ελληνικά"},
        {{2, 0}, "中文"}, {{3, 0}, "Русский"}, {{4, 0}, "العربية"}, {{4, 1}, "  padded"}};
    for (const auto& [address, text] : texts) data[address] = ShownCell{type, text, format};
    second[{0, 0}] = ShownCell{type, "текст", format};
}

// How a reader takes ECMA-376's _xHHHH_ escapes of a character in a text:
// decoding every one, only the escaped underscore (_x005F_), or none.
enum class Escapes { Decoded, UnderscoreOnly, Kept };

// The second sheet's A2 "tab_x0009_here" and A3 "_x005F_x0041_" as the reader shows them.
void AddEscapedTexts(Cells& second, Escapes escapes, const std::string& type, const std::string& format) {
    second[{1, 0}] = ShownCell{type, escapes == Escapes::Decoded ? "tab\there" : "tab_x0009_here", format};
    second[{2, 0}] = ShownCell{type, escapes == Escapes::Kept ? "_x005F_x0041_" : "_x0041_", format};
}

void ExpectSheetNames(const ShownBook& book) {
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Data");
    EXPECT_EQ(book.sheets[1].name, "Второй");
}

const std::map<int, int> widths = {{0, 20 * 256}, {1, 10 * 256}, {2, 21 * 256}, {3, 6 * 256}};
const std::map<int, bool> boldHeading = {{0, true}, {1, true}, {2, true}, {3, true}};

// The parts both schema checks validate.
const std::vector<std::string> spreadsheetParts = {"/xl/sharedStrings.xml", "/xl/styles.xml", "/xl/workbook.xml",
                                                   "/xl/worksheets/sheet1.xml", "/xl/worksheets/sheet2.xml"};

std::vector<std::string> PartsOf(const testsupport::ShownSchemaCheck& check) {
    std::vector<std::string> parts;
    for (const auto& [part, type] : check.checked) parts.push_back(part);
    return parts;
}

// The invalid fixture's two faults, each named in its part, and nothing else.
void ExpectTheTwoFaults(const testsupport::ShownSchemaCheck& check) {
    ASSERT_EQ(check.invalid.size(), 2u) << testing::PrintToString(check.invalid);
    for (const std::string& error : check.invalid)
        EXPECT_EQ(error.rfind("/xl/worksheets/sheet1.xml: ", 0), 0u) << error;
    const auto names = [&](const char* word) {
        return std::any_of(check.invalid.begin(), check.invalid.end(),
                           [&](const std::string& e) { return e.find(word) != std::string::npos; });
    };
    EXPECT_TRUE(names("undeclared")) << testing::PrintToString(check.invalid);
    EXPECT_TRUE(names("cols")) << testing::PrintToString(check.invalid);
}

}  // namespace

TEST_F(XlsxReaders, OpenpyxlShowsEverySheetWithTypesFormatsWidthsPaneAndBoldHeading) {
    const ShownBook book = testsupport::ReadXlsxAsOpenpyxlShows(fixture_);
    ASSERT_EQ(book.error, "");
    ExpectSheetNames(book);
    Cells data, second;
    AddTexts(data, second, "s", "General");
    data[{1, 1}] = {"n", "1.5", "General"};
    data[{2, 1}] = {"n", "-42", "General"};
    data[{1, 2}] = {"d", "2024-02-29T00:00:00", "yyyy-mm-dd"};
    data[{2, 2}] = {"d", "1999-12-31T23:59:30", "yyyy-mm-dd hh:mm:ss"};
    data[{1, 3}] = {"b", "True", "General"};
    data[{2, 3}] = {"b", "False", "General"};
    second[{0, 1}] = {"n", "3.25", "General"};
    second[{1, 1}] = {"blank", "", "General"};
    AddEscapedTexts(second, Escapes::UnderscoreOnly, "s", "General");
    second[{2, 1}] = {"n", "0.30000000000000004", "General"};
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
    EXPECT_EQ(book.sheets[0].widths, widths);
    EXPECT_EQ(book.sheets[0].pane, "frozen 1 0");
    EXPECT_EQ(book.sheets[0].boldHeading, boldHeading);
    EXPECT_TRUE(book.sheets[1].widths.empty());
    EXPECT_EQ(book.sheets[1].pane, "");
    EXPECT_EQ(book.sheets[1].boldHeading, (std::map<int, bool>{{0, false}, {1, false}}));
}

TEST_F(XlsxReaders, PandasInfersEachColumnsDtypeUnderTheFirstRowsNames) {
    const ShownBook book = testsupport::ReadXlsxAsPandasShows(fixture_);
    ASSERT_EQ(book.error, "");
    ExpectSheetNames(book);
    Cells data, second;
    for (const auto& [col, name] : {std::pair{0, "Name"}, {1, "Amount"}, {2, "Day"}, {3, "Paid"}})
        data[{0, col}] = {"name", name};
    for (const auto& [row, text] : {std::pair{1, "Ελληνικά"}, {2, "中文"}, {3, "Русский"}, {4, "العربية"}})
        data[{row, 0}] = {"object", text};
    // A text below the numbers makes the column one of objects, the numbers
    // as openpyxl gave them (an integer stays one).
    data[{1, 1}] = {"object", "1.5"};
    data[{2, 1}] = {"object", "-42"};
    data[{4, 1}] = {"object", "  padded"};
    data[{1, 2}] = {"datetime64[ns]", "2024-02-29T00:00:00"};
    data[{2, 2}] = {"datetime64[ns]", "1999-12-31T23:59:30"};
    // Booleans with empty cells below: a column of floats (NaN is no boolean).
    data[{1, 3}] = {"float64", "1.0"};
    data[{2, 3}] = {"float64", "0.0"};
    // The second sheet's first row is all names; its styled blank is missing.
    second[{0, 0}] = {"name", "текст"};
    second[{0, 1}] = {"name", "3.25"};
    AddEscapedTexts(second, Escapes::UnderscoreOnly, "object", "");
    second[{2, 1}] = {"float64", "0.30000000000000004"};
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
}

TEST_F(XlsxReaders, PoiXssfShowsEverySheetAndValidatesEveryPart) {
    const ShownBook book = testsupport::ReadXlsxAsPoiShows(fixture_);
    ASSERT_EQ(book.error, "");
    ExpectSheetNames(book);
    Cells data, second;
    AddTexts(data, second, "string", "");
    data[{1, 1}] = {"number", "1.5"};
    data[{2, 1}] = {"number", "-42"};
    data[{1, 2}] = {"date", "2024-02-29T00:00:00", "yyyy-mm-dd"};
    data[{2, 2}] = {"date", "1999-12-31T23:59:30", "yyyy-mm-dd hh:mm:ss"};
    data[{1, 3}] = {"boolean", "true"};
    data[{2, 3}] = {"boolean", "false"};
    second[{0, 1}] = {"number", "3.25"};
    second[{1, 1}] = {"blank", ""};
    AddEscapedTexts(second, Escapes::Decoded, "string", "");
    second[{2, 1}] = {"number", "0.30000000000000004"};
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
    EXPECT_EQ(book.sheets[0].widths, widths);
    EXPECT_EQ(book.sheets[0].pane, "frozen 1 0");
    EXPECT_EQ(book.sheets[0].boldHeading, boldHeading);
    // Columns without a width of their own: POI's default, 8 characters.
    EXPECT_EQ(book.sheets[1].widths, (std::map<int, int>{{0, 2048}, {1, 2048}}));
    EXPECT_EQ(book.sheets[1].pane, "");

    // Each part read as its schema type (a part read as no type would pass
    // any validation), none invalid: the rows' mc:Ignorable attribute and the
    // xml:space of B5's text are let pass as a reader lets them.
    EXPECT_EQ(book.schema.error, "");
    EXPECT_EQ(book.schema.checked, (std::map<std::string, std::string>{
                                       {"/xl/sharedStrings.xml", "SstDocument"},
                                       {"/xl/styles.xml", "StyleSheetDocument"},
                                       {"/xl/workbook.xml", "WorkbookDocument"},
                                       {"/xl/worksheets/sheet1.xml", "WorksheetDocument"},
                                       {"/xl/worksheets/sheet2.xml", "WorksheetDocument"}}));
    EXPECT_TRUE(book.schema.invalid.empty()) << testing::PrintToString(book.schema.invalid);
}

TEST_F(XlsxReaders, SheetJSShowsEverySheetWithTypesFormatsAndWidths) {
    const ShownBook book = testsupport::ReadBookAsSheetJSShows(fixture_);
    ASSERT_EQ(book.error, "");
    ExpectSheetNames(book);
    Cells data, second;
    AddTexts(data, second, "s", "General");
    data[{1, 1}] = {"n", "1.5", "General"};
    data[{2, 1}] = {"n", "-42", "General"};
    data[{1, 2}] = {"d", "2024-02-29", "yyyy-mm-dd"};
    data[{2, 2}] = {"d", "1999-12-31 23:59:30", "yyyy-mm-dd hh:mm:ss"};
    data[{1, 3}] = {"b", "TRUE", "General"};
    data[{2, 3}] = {"b", "FALSE", "General"};
    second[{0, 1}] = {"n", "3.25", "General"};
    // A styled blank: in an .xlsx SheetJS gives it its style's format.
    second[{1, 1}] = {"z", "", "General"};
    AddEscapedTexts(second, Escapes::Decoded, "s", "General");
    // Its v beside the w it shows: the same but for the dates, the booleans
    // and a number that General shows to 15 digits.
    for (Cells* cells : {&data, &second})
        for (auto& [address, cell] : *cells) cell.value = cell.text;
    data[{1, 2}].value = "2024-02-29T00:00:00.000";
    data[{2, 2}].value = "1999-12-31T23:59:30.000";
    data[{1, 3}].value = "true";
    data[{2, 3}].value = "false";
    second[{2, 1}] = {"n", "0.3", "General", "0.30000000000000004"};
    ExpectCells(book.sheets[0], data);
    ExpectCells(book.sheets[1], second);
    EXPECT_EQ(book.sheets[0].widths, widths);
    EXPECT_TRUE(book.sheets[1].widths.empty());
}

TEST_F(XlsxReaders, GnumericLibreOfficeAndXlsx2csvShowEverySheetAsText) {
    struct Case {
        const char* label;
        ShownBook (*read)(const std::string&);
        // How each formats the dates (Gnumeric its own default for the format).
        const char *day, *moment;
        Escapes escapes;
        const char* sum;  // 0.1 + 0.2: LibreOffice shows 15 significant digits
    };
    for (const Case& c : {Case{"Gnumeric", testsupport::ReadBookAsGnumericShows, "2024/02/29", "1999/12/31 23:59:30",
                               Escapes::Kept, "0.30000000000000004"},
                          Case{"LibreOffice", testsupport::ReadBookAsLibreOfficeShows, "2024-02-29",
                               "1999-12-31 23:59:30", Escapes::Decoded, "0.3"},
                          Case{"xlsx2csv", testsupport::ReadXlsxAsXlsx2csvShows, "2024-02-29",
                               "1999-12-31 23:59:30", Escapes::Kept, "0.30000000000000004"}}) {
        SCOPED_TRACE(c.label);
        const ShownBook book = c.read(fixture_);
        ASSERT_EQ(book.error, "");
        ExpectSheetNames(book);
        Cells data, second;
        AddTexts(data, second, "", "");
        data[{1, 1}] = {"", "1.5"};
        data[{2, 1}] = {"", "-42"};
        data[{1, 2}] = {"", c.day};
        data[{2, 2}] = {"", c.moment};
        // An .xlsx boolean is TRUE or FALSE in all three (LibreOffice shows a
        // workbook's BOOLERR as 1 or 0).
        data[{1, 3}] = {"", "TRUE"};
        data[{2, 3}] = {"", "FALSE"};
        second[{0, 1}] = {"", "3.25"};
        AddEscapedTexts(second, c.escapes, "", "");
        second[{2, 1}] = {"", c.sum};
        ExpectCells(book.sheets[0], data);
        ExpectCells(book.sheets[1], second);
    }
}

TEST_F(XlsxReaders, BothSchemaChecksPassTheFixtureAndNameEachFaultOfItsInvalidVariant) {
    const testsupport::ShownSchemaCheck xmllint = testsupport::CheckXlsxWithXmllint(fixture_);
    EXPECT_EQ(xmllint.error, "");
    EXPECT_EQ(PartsOf(xmllint), spreadsheetParts);
    EXPECT_TRUE(xmllint.invalid.empty()) << testing::PrintToString(xmllint.invalid);
    {
        SCOPED_TRACE("xmllint");
        const testsupport::ShownSchemaCheck check = testsupport::CheckXlsxWithXmllint(invalid_);
        EXPECT_EQ(check.error, "");
        EXPECT_EQ(PartsOf(check), spreadsheetParts);
        ExpectTheTwoFaults(check);
    }
    {
        // POI still reads every cell of a sheet that fails validation.
        SCOPED_TRACE("POI");
        const ShownBook book = testsupport::ReadXlsxAsPoiShows(invalid_);
        EXPECT_EQ(book.error, "");
        EXPECT_EQ(PartsOf(book.schema), spreadsheetParts);
        ExpectTheTwoFaults(book.schema);
        const ShownBook valid = testsupport::ReadXlsxAsPoiShows(fixture_);
        ASSERT_EQ(book.sheets.size(), 2u);
        ASSERT_EQ(valid.sheets.size(), 2u);
        EXPECT_EQ(book.sheets[0].cells, valid.sheets[0].cells);
        EXPECT_EQ(book.sheets[0].widths, valid.sheets[0].widths);
    }
}

TEST_F(XlsxReaders, ThePackageCheckerShowsEntriesTypesAndRelationships) {
    const testsupport::ShownPackage package = testsupport::ReadXlsxPackage(fixture_);
    ASSERT_EQ(package.error, "");
    EXPECT_EQ(package.firstBytes, "504b0304");
    const std::vector<std::string> order = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                            "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/sharedStrings.xml",
                                            "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
    ASSERT_EQ(package.entries.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const testsupport::ShownZipEntry& entry = package.entries[i];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name, order[i]);
        EXPECT_EQ(entry.method, 8);
        EXPECT_EQ(entry.versionNeeded, 20);
        EXPECT_EQ(entry.flags, 0u);
        EXPECT_EQ(entry.localExtra + entry.centralExtra, 0);
        EXPECT_GT(entry.size, entry.compressed);
    }
    EXPECT_TRUE(package.localHeadersInOrder);
    EXPECT_FALSE(package.zip64);
    EXPECT_EQ(package.crc, "ok");
    const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const std::string rels = "application/vnd.openxmlformats-package.relationships+xml";
    using Declared = std::pair<std::string, std::string>;
    EXPECT_EQ(package.contentTypes, (std::map<std::string, Declared>{
                                        {"/_rels/.rels", {rels, "Default"}},
                                        {"/xl/_rels/workbook.xml.rels", {rels, "Default"}},
                                        {"/xl/workbook.xml", {sml + "sheet.main+xml", "Override"}},
                                        {"/xl/styles.xml", {sml + "styles+xml", "Override"}},
                                        {"/xl/sharedStrings.xml", {sml + "sharedStrings+xml", "Override"}},
                                        {"/xl/worksheets/sheet1.xml", {sml + "worksheet+xml", "Override"}},
                                        {"/xl/worksheets/sheet2.xml", {sml + "worksheet+xml", "Override"}}}));
    ASSERT_EQ(package.relationships.size(), 5u);
    for (const testsupport::ShownRelationship& rel : package.relationships)
        EXPECT_EQ(rel.state, "present") << rel.source << " " << rel.id << " -> " << rel.target;
    EXPECT_EQ(package.relationships[0].source, "/");
    EXPECT_EQ(package.relationships[0].target, "/xl/workbook.xml");
    EXPECT_EQ(package.relationships[1].source, "/xl/workbook.xml");
    EXPECT_EQ(package.relationships[1].target, "/xl/worksheets/sheet1.xml");
    EXPECT_TRUE(package.duplicateIds.empty());
}

TEST_F(XlsxReaders, ThePackageCheckerNamesEachFaultOfThePackage) {
    const testsupport::ShownPackage package = testsupport::ReadXlsxPackage(faulty_);
    ASSERT_EQ(package.error, "");
    ASSERT_EQ(package.entries.size(), 8u);
    EXPECT_EQ(package.entries[4].name, "xl/styles.xml");
    EXPECT_EQ(package.entries[4].method, 0);
    EXPECT_EQ(package.entries[4].size, package.entries[4].compressed);
    EXPECT_EQ(package.entries[7].name, "xl/worksheets/sheet2.xml");
    EXPECT_EQ(package.entries[7].localExtra, 20);  // the ZIP64 extra field: 4 bytes of head, two 8-byte sizes
    EXPECT_TRUE(package.zip64);
    EXPECT_EQ(package.contentTypes.at("/xl/sharedStrings.xml"), (std::pair<std::string, std::string>{
                                                                   "application/xml", "Default"}));
    EXPECT_EQ(package.duplicateIds, (std::vector<std::string>{"/xl/workbook.xml rId1"}));
    ASSERT_EQ(package.relationships.size(), 6u);
    EXPECT_EQ(package.relationships.back().target, "/xl/worksheets/sheet3.xml");
    EXPECT_EQ(package.relationships.back().state, "missing");
}

TEST_F(XlsxReaders, EachReaderReportsABrokenWorkbook) {
    struct Case {
        const char* label;
        ShownBook (*read)(const std::string&);
    };
    // SheetJS, Gnumeric and LibreOffice would read text that is no workbook
    // as a sheet of text.
    for (const Case& c : {Case{"openpyxl", testsupport::ReadXlsxAsOpenpyxlShows},
                          Case{"pandas", testsupport::ReadXlsxAsPandasShows},
                          Case{"POI", testsupport::ReadXlsxAsPoiShows},
                          Case{"xlsx2csv", testsupport::ReadXlsxAsXlsx2csvShows}}) {
        for (const std::string& path : {cut_, notABook_}) {
            SCOPED_TRACE(std::string(c.label) + " " + path);
            const ShownBook book = c.read(path);
            EXPECT_NE(book.error, "");
            EXPECT_TRUE(book.sheets.empty());
        }
    }
    const ShownBook cutBySheetJS = testsupport::ReadBookAsSheetJSShows(cut_);
    EXPECT_NE(cutBySheetJS.error, "");
    for (const std::string& path : {cut_, notABook_, dir_->File("missing.xlsx")}) {
        SCOPED_TRACE(path);
        EXPECT_NE(testsupport::ReadXlsxPackage(path).error, "");
        EXPECT_NE(testsupport::CheckXlsxWithXmllint(path).error, "");
    }
}
