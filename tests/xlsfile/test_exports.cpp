// Whole-table exports: StringGridToXLS, DataSetToXLS and WriteField.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "PlatformSupport.h"
#include "TestSupport.h"
#include "Records.h"
#include "XLSFile.h"
#include "platform/MemDataSet.h"

using namespace xlsfile;
using namespace platform;
using testsupport::Bytes;
using testsupport::Cell;
using testsupport::ParseCells;
using testsupport::ParseRecords;
using testsupport::Record;

namespace {

// Exports grid to grid.xls inside dir and returns the file parsed into records.
std::vector<Record> ExportGrid(const TStringCells& grid, const testsupport::TempDir& dir) {
    const std::string path = dir.File("grid.xls");
    StringGridToXLS(grid, path);
    return ParseRecords(testsupport::ReadFileBytes(path));
}

std::vector<Record> ExportDataSet(TDataSet& data, const testsupport::TempDir& dir) {
    const std::string path = dir.File("data.xls");
    DataSetToXLS(data, path);
    return ParseRecords(testsupport::ReadFileBytes(path));
}

// Reads a little-endian 16-bit value from bytes 6 and 7 of the second record, which ExpectFramed
// checks is DIMENSIONS. The tests treat it as the column bound, which stays 100 while few columns
// are used.
std::uint16_t ColumnBound(const std::vector<Record>& records) {
    const Bytes& d = records.at(1).data;
    return static_cast<std::uint16_t>(d.at(6) | (d.at(7) << 8));
}

// Reads the same way from bytes 2 and 3; the main-window grid test expects 65535 here for a
// 110-row grid.
std::uint16_t RowBound(const std::vector<Record>& records) {
    const Bytes& d = records.at(1).data;
    return static_cast<std::uint16_t>(d.at(2) | (d.at(3) << 8));
}

// A fatal failure here returns from this helper only, and the calling test carries on with its own
// checks.
void ExpectFramed(const std::vector<Record>& records) {
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front().id, records::IdBOF);
    EXPECT_EQ(records[1].id, records::IdDimensions);
    EXPECT_EQ(records.back().id, records::IdEOF);
}

// A field whose kind and values the test sets.
class StubField : public TField {
public:
    // Each accessor returns the constructor's value whatever the type, and the values differ per
    // accessor ("text", 7, 2.5), so the record written shows which accessor WriteField read.
    StubField(TFieldType type, String text, std::int64_t integer, double number, bool null = false)
        : type_(type), text_(std::move(text)), integer_(integer), number_(number), null_(null) {}
    // The name is always F, since the WriteField tests do not look at headings.
    const String& FieldName() const override { return name_; }
    TFieldType DataType() const override { return type_; }
    bool IsNull() const override { return null_; }
    String AsString() const override { return text_; }
    std::int64_t AsInteger() const override { return integer_; }
    double AsFloat() const override { return number_; }

private:
    String name_ = "F";
    TFieldType type_;
    String text_;
    std::int64_t integer_;
    double number_;
    bool null_;
};

// Writes field at row 3, column 4 with no BOF or EOF around it, so the file must hold exactly that
// one record.
Cell WriteOneField(TField& field, const TLayout& layout = TLayout()) {
    testsupport::TempDir dir;
    const std::string path = dir.File("field.xls");
    {
        TXLSWriter writer(path, layout);
        writer.WriteField(3, 4, field);
        // Commit keeps the file although no EOF was written; a writer destroyed before its EOF
        // otherwise leaves no file.
        writer.Stream->Commit();
    }
    const Bytes bytes = testsupport::ReadFileBytes(path);
    const auto records = ParseRecords(bytes);
    // This throws instead of using ASSERT_EQ, because gtest's fatal assertions only work in
    // functions returning void.
    if (records.size() != 1) throw std::runtime_error("expected one record");
    Cell cell = testsupport::ParseCell(records[0]);
    EXPECT_EQ(cell.row, 3);
    EXPECT_EQ(cell.col, 4);
    // Every cell WriteField writes here has all three attribute bytes zero.
    EXPECT_EQ(testsupport::Hex(cell.attributes), "00 00 00");
    return cell;
}

}  // namespace

TEST(StringGridToXLS, MainWindowGridIsWrittenColumnByColumn) {
    const TStringCells grid = testsupport::SampleGrid();
    testsupport::TempDir dir;
    const std::string path = dir.File("grid.xls");
    StringGridToXLS(grid, path);

    const Bytes bytes = testsupport::ReadFileBytes(path);
    // The file is 3052 bytes. 386 is the label text: "0" to "100" are 10 + 180 + 3 = 193
    // characters in each of two columns. 220 × 12 is the fixed part of the 220 labels, and the
    // rest is the framing records, so one stray byte anywhere fails this.
    EXPECT_EQ(bytes.size(), 10u + 12u + 220u * 12u + 386u + 4u);
    const auto records = ParseRecords(bytes);
    ExpectFramed(records);
    // The row bound is 65535 though the grid has 110 rows, and the column bound keeps its initial
    // 100 for two columns.
    EXPECT_EQ(RowBound(records), 65535);
    EXPECT_EQ(ColumnBound(records), 100);

    const auto cells = ParseCells(records);
    ASSERT_EQ(cells.size(), 220u);
    // That is 220 labels plus BOF, DIMENSIONS and EOF.
    ASSERT_EQ(records.size(), 223u);
    // Cells go column by column, 110 to a column: k = 115 is column 1, row 5, holding "4". Row 0
    // and rows 102 to 109 are written too, as empty labels.
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const int col = static_cast<int>(k / 110);
        const int row = static_cast<int>(k % 110);
        SCOPED_TRACE("cell " + std::to_string(k));
        EXPECT_EQ(cells[k].id, records::IdLabel);
        EXPECT_EQ(cells[k].col, col);
        EXPECT_EQ(cells[k].row, row);
        EXPECT_EQ(cells[k].text, row >= 1 && row <= 101 ? std::to_string(row - 1) : "");
    }
}

TEST(StringGridToXLS, ColumnBoundGrowsAndSaturates) {
    struct Case {
        int cols;
        std::uint16_t bound;
        std::size_t labels;
    };
    // Above 100 the bound is the column count plus one (101 gives 102, 150 gives 151) until it
    // stops at 65535. For 70000 columns, 65536 labels cover columns 0 to 65535, and "last", at
    // column 69999, is lost.
    const Case cases[] = {
        {100, 100, 100},       // not greater than the initial bound: unchanged
        {101, 102, 101},
        {150, 151, 150},
        {65535, 65535, 65535},
        {70000, 65535, 65536},  // columns 0..65535 fit; the rest are left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " columns");
        TStringCells grid;
        grid.SetColCount(c.cols);
        grid.SetRowCount(1);
        // Only the last column has text, so the final label shows whether that column was written.
        grid.SetCells(c.cols - 1, 0, "last");
        testsupport::TempDir dir;
        const auto records = ExportGrid(grid, dir);
        EXPECT_EQ(ColumnBound(records), c.bound);
        const auto cells = ParseCells(records);
        ASSERT_EQ(cells.size(), c.labels);
        // With 65536 labels the last column is 65535; the check shows the column index did not
        // wrap past 16 bits.
        EXPECT_EQ(cells.back().col, static_cast<std::uint16_t>(c.labels - 1));  // never wraps to 0
        EXPECT_EQ(cells.back().text, c.labels == static_cast<std::size_t>(c.cols) ? "last" : "");
    }
}

// A grid keeps rows 0 to 65534 of each column, 65535 rows. Row 65535 and beyond are dropped, which
// gives 2 × 65535 labels.
TEST(StringGridToXLS, RowsPastTheRowCapAreLeftOut) {
    TStringCells grid;
    grid.SetColCount(2);
    grid.SetRowCount(70000);
    grid.SetCells(0, 65534, "kept");
    grid.SetCells(0, 65535, "dropped");
    testsupport::TempDir dir;
    const auto cells = ParseCells(ExportGrid(grid, dir));
    ASSERT_EQ(cells.size(), 2u * 65535u);
    // cells[65534] is the last label of column 0.
    EXPECT_EQ(cells[65534].row, 65534);
    EXPECT_EQ(cells[65534].text, "kept");
    EXPECT_EQ(cells[65535].col, 1);  // column 1 starts right after row 65534 of column 0
    EXPECT_EQ(cells[65535].row, 0);
}

TEST(StringGridToXLS, OverwritingKeepsOnlyTheNewBytesAndThePermissions) {
    testsupport::TempDir dir;
    const std::string path = dir.File("old.xls");
    // These 10000 bytes are more than the 3052 the export writes, so any old tail left behind
    // would show.
    testsupport::WriteFileBytes(path, Bytes(10000, 0xEE));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    const TStringCells grid = testsupport::SampleGrid();
    StringGridToXLS(grid, path);
    const Bytes first = testsupport::ReadFileBytes(path);
    EXPECT_EQ(first.size(), 3052u);
    std::size_t consumed = 0;
    ParseRecords(first, &consumed);
    // consumed equals the size, so parsing reaches EOF exactly at the end of the file.
    EXPECT_EQ(consumed, first.size());  // nothing after EOF

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The rewrite keeps the file's 0640 permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    StringGridToXLS(grid, path);  // saving again gives the same bytes
    EXPECT_EQ(testsupport::ReadFileBytes(path), first);
}

// With no records the heading row is the only row, and the export leaves the data set at Eof.
TEST(DataSetToXLS, NoRecordsGiveTheHeadingRowOnly) {
    TMemDataSet data;
    data.AddField("Name", ftString);
    data.AddField("Count", ftInteger);
    testsupport::TempDir dir;
    const auto records = ExportDataSet(data, dir);
    ExpectFramed(records);
    const auto cells = ParseCells(records);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].text, "Name");
    EXPECT_EQ(cells[1].text, "Count");
    EXPECT_EQ(cells[1].row, 0);
    EXPECT_EQ(cells[1].col, 1);
    EXPECT_TRUE(data.Eof());
}

TEST(DataSetToXLS, HeadingRowThenOneRowPerRecord) {
    TMemDataSet data;
    data.AddField("Id", ftAutoInc);
    data.AddField("Price", ftFloat);
    data.AddField("Title", ftString);
    data.AppendRecord({std::int64_t{1}, 9.5, String("pen")});
    data.AppendRecord({std::int64_t{2}, 0.25, String("ink")});
    data.Next();  // the export starts from the first record wherever the data set is
    testsupport::TempDir dir;
    const auto records = ExportDataSet(data, dir);
    ExpectFramed(records);
    // Three fields stay under the initial column bound of 100.
    EXPECT_EQ(ColumnBound(records), 100);
    const auto cells = ParseCells(records);
    // There are 3 headings in row 0 plus 3 cells for each of the 2 records.
    ASSERT_EQ(cells.size(), 9u);
    const char* headings[] = {"Id", "Price", "Title"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cells[i].id, records::IdLabel);
        EXPECT_EQ(cells[i].row, 0);
        EXPECT_EQ(cells[i].col, i);
        EXPECT_EQ(cells[i].text, headings[i]);
    }
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        // Record r fills cells 3 + 3r to 5 + 3r, all in row r + 1.
        const Cell* row = &cells[3 + 3 * r];
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(row[j].row, r + 1);
            EXPECT_EQ(row[j].col, j);
        }
        // An auto-increment id is an INTEGER record, a float a NUMBER record and a string a LABEL.
        EXPECT_EQ(row[0].id, records::IdInteger);
        EXPECT_EQ(row[0].word, r + 1);
        EXPECT_EQ(row[1].id, records::IdNumber);
        EXPECT_EQ(row[1].number, r == 0 ? 9.5 : 0.25);
        EXPECT_EQ(row[2].id, records::IdLabel);
        EXPECT_EQ(row[2].text, r == 0 ? "pen" : "ink");
    }
    EXPECT_TRUE(data.Eof());
}

// The heading takes row 0 and records take rows 1 to 65535, so the 65536th record is never
// written.
TEST(DataSetToXLS, StopsAfterRow65535AndLeavesTheDataSetThere) {
    TMemDataSet data;
    data.AddField("N", ftInteger);
    // Values i % 60000 stay below 65536, so each fits an INTEGER record and its word can be
    // compared.
    for (std::int64_t i = 1; i <= 70000; ++i) data.AppendRecord({i % 60000});
    testsupport::TempDir dir;
    const auto cells = ParseCells(ExportDataSet(data, dir));
    ASSERT_EQ(cells.size(), 1u + 65535u);
    EXPECT_EQ(cells.back().row, 65535);
    EXPECT_EQ(cells.back().word, 5535);  // record 65535 holds 65535 % 60000
    EXPECT_EQ(data.RecNo(), 65535u);     // on the record after the cap
    EXPECT_FALSE(data.Eof());
}

// 150 fields lift the bound to 151, as 150 grid columns do.
TEST(DataSetToXLS, ManyFieldsRaiseTheColumnBound) {
    TMemDataSet data;
    for (int i = 0; i < 150; ++i) data.AddField("F" + std::to_string(i), ftString);
    testsupport::TempDir dir;
    const auto records = ExportDataSet(data, dir);
    EXPECT_EQ(ColumnBound(records), 151);
    EXPECT_EQ(ParseCells(records).back().text, "F149");
}

// Classic: the kind table the window's files have always had. Portable: every
// kind writes its value; only the binary kinds stay empty.
TEST(WriteField, EachKindGivesItsRecordInEachLayout) {
    // Each value names what the cell should hold for the stub's values: Text is a LABEL "text",
    // Word an INTEGER 7, Number a NUMBER 2.5, and Empty a LABEL with no text.
    enum Expect { Text, Word, Number, Empty };
    struct Case {
        TFieldType kind;
        Expect classic, portable;
    };
    const Case cases[] = {
        {ftUnknown, Empty, Text},       {ftString, Text, Text},         {ftSmallInt, Word, Word},
        {ftInteger, Word, Word},        {ftWord, Word, Word},           {ftBoolean, Text, Text},
        {ftFloat, Number, Number},      {ftCurrency, Empty, Number},    {ftBCD, Number, Number},
        {ftDate, Text, Text},           {ftTime, Text, Text},           {ftDateTime, Text, Text},
        {ftBytes, Empty, Empty},        {ftVarBytes, Empty, Empty},     {ftAutoInc, Word, Word},
        {ftBlob, Empty, Empty},         {ftMemo, Empty, Text},          {ftGraphic, Empty, Empty},
        {ftFmtMemo, Empty, Text},       {ftParadoxOle, Empty, Empty},   {ftDBaseOle, Empty, Empty},
        {ftTypedBinary, Empty, Empty},  {ftCursor, Empty, Text},        {ftFixedChar, Empty, Text},
        {ftWideString, Text, Text},     {ftLargeInt, Empty, Word},      {ftADT, Empty, Text},
        {ftArray, Empty, Text},         {ftReference, Empty, Text},     {ftDataSet, Empty, Text},
        {ftHugeBlob, Empty, Empty},     {ftHugeClob, Empty, Text},      {ftVariant, Empty, Text},
        {ftInterface, Empty, Text},     {ftDispatch, Empty, Text},      {ftGuid, Empty, Text},
        {ftSQLTimeStamp, Empty, Text},  {ftFMTBcd, Empty, Number},
    };
    // The table has one row per field kind, so adding a kind fails here until the table has it.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(FieldTypeCount));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Row i must be kind i, so the table reads in enum order.
        ASSERT_EQ(c.kind, static_cast<TFieldType>(i)) << "table out of order";
        for (const bool portable : {false, true}) {
            SCOPED_TRACE(std::string(FieldTypeName(c.kind)) + " (" + std::to_string(i) + "), " +
                         (portable ? "portable" : "classic"));
            // Dates and times whose text is no date are their text in both layouts.
            StubField field(c.kind, "text", 7, 2.5);
            // Each kind is written once in the classic and once in the portable layout;
            // ftCurrency, for one, is empty in classic and NUMBER 2.5 in portable.
            const Cell cell = WriteOneField(field, portable ? TLayout::Portable() : TLayout::Classic());
            switch (portable ? c.portable : c.classic) {
            case Text:
                EXPECT_EQ(cell.id, records::IdLabel);
                EXPECT_EQ(cell.text, "text");
                break;
            case Word:
                EXPECT_EQ(cell.id, records::IdInteger);
                EXPECT_EQ(cell.word, 7);
                break;
            case Number:
                EXPECT_EQ(cell.id, records::IdNumber);
                EXPECT_EQ(cell.number, 2.5);
                break;
            case Empty:
                EXPECT_EQ(cell.id, records::IdLabel);
                EXPECT_EQ(cell.text, "");
                break;
            }
        }
    }
}

// INTEGER holds 0 to 65535. Negatives and larger values go to NUMBER as long as a double holds
// them exactly, up to ±2^53, and past that the value is written as decimal text.
TEST(WriteField, IntegersOutsideSixteenBitsDoNotWrap) {
    struct Case {
        std::int64_t value;
        std::uint16_t id;
        double number;      // NUMBER
        std::string text;   // LABEL
    };
    // 2^53 = 9007199254740992; up to this magnitude every integer is exactly a double.
    const std::int64_t exact = std::int64_t{1} << 53;
    const Case cases[] = {
        {0, records::IdInteger, 0, ""},
        {65535, records::IdInteger, 65535, ""},
        {65536, records::IdNumber, 65536, ""},
        {-1, records::IdNumber, -1, ""},
        {-40000, records::IdNumber, -40000, ""},
        {exact, records::IdNumber, 9007199254740992.0, ""},
        {-exact, records::IdNumber, -9007199254740992.0, ""},
        {exact + 1, records::IdLabel, 0, "9007199254740993"},  // a double would round it
        {INT64_MIN, records::IdLabel, 0, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        // The text is "ignored", so a LABEL carrying it would fail; the large values must come
        // from AsInteger.
        StubField field(ftInteger, "ignored", c.value, 0);
        const Cell cell = WriteOneField(field);
        EXPECT_EQ(cell.id, c.id);
        // Only the member for the expected record is checked.
        if (c.id == records::IdInteger) {
            EXPECT_EQ(cell.word, c.value);
        } else if (c.id == records::IdNumber) {
            EXPECT_EQ(cell.number, c.number);
        } else {
            EXPECT_EQ(cell.text, c.text);
        }
    }
}

// A null field is an empty LABEL, even where its text is "0" and its kind would otherwise give
// INTEGER, NUMBER or a date.
TEST(WriteField, NullIsAnEmptyCellWhateverTheKind) {
    for (TFieldType kind : {ftString, ftInteger, ftFloat, ftBoolean, ftDate}) {
        SCOPED_TRACE(FieldTypeName(kind));
        StubField field(kind, "0", 0, 0.0, /*null=*/true);
        const Cell cell = WriteOneField(field);
        EXPECT_EQ(cell.id, records::IdLabel);
        EXPECT_EQ(cell.text, "");
    }
}
