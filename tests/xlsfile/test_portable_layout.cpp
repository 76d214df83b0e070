// The portable layout: its bytes, its text in a code page, its dates, its
// limits, and the same table read back by four independent readers (xlrd,
// Gnumeric, LibreOffice, SheetJS), each run once per file.
#include <gtest/gtest.h>

#include "PlatformSupport.h"
#include "Readers.h"
#include "TestSupport.h"
#include "Records.h"
#include "XLSFile.h"
#include "platform/MemDataSet.h"

using namespace xlsfile;
using namespace platform;
using testsupport::Bytes;
using testsupport::CellAddress;
using testsupport::ShownCell;
using testsupport::ShownSheet;

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every cell a reader shows is one we expect, and every cell we expect is shown so.
void ExpectShown(const ShownSheet& sheet, const std::map<CellAddress, ShownCell>& expected) {
    ASSERT_EQ(sheet.error, "");
    for (const auto& [address, cell] : expected) {
        SCOPED_TRACE(testsupport::CellName(address));
        const auto found = sheet.cells.find(address);
        ASSERT_NE(found, sheet.cells.end()) << "not shown";
        EXPECT_EQ(found->second.type, cell.type);
        EXPECT_EQ(found->second.text, cell.text);
    }
    for (const auto& [address, cell] : sheet.cells)
        EXPECT_TRUE(expected.count(address)) << testsupport::CellName(address) << " shows " << cell.type << " "
                                             << cell.text;
}

}  // namespace

TEST(PortableLayout, RecordsInTheOrderEveryReaderNeeds) {
    testsupport::TempDir dir;
    const std::string path = dir.File("p.xls");
    {
        // The writer lives only inside this block, so the file is read back after its destructor
        // has run; the call order of BOF, DIMENSION, cells and EOF is the order the expected
        // records must follow.
        TXLSWriter writer(path, TLayout::Portable(1250));
        writer.WriteBOF();
        writer.WriteDimension();
        writer.CellStr(2, 1, "\xC5\x82");  // U+0142, 0xB3 in code page 1250
        writer.CellDateTime(3, 4, 45292.0, cfDate);
        writer.WriteEOF();
    }
    // The expected bytes put CODEPAGE straight after BOF and every FORMAT, FONT and XF before
    // DIMENSIONS and the cells, so the DIMENSIONS the writer emits is checked to land after those
    // tables even though WriteDimension was called right after WriteBOF.
    const Bytes expected = Concat({
        {0x09, 0x00, 0x04, 0x00, 0x07, 0x00, 0x10, 0x00},           // BOF: version 7, worksheet
        {0x42, 0x00, 0x02, 0x00, 0xE2, 0x04},                       // CODEPAGE 1250
        {0x1E, 0x00, 0x08, 0x00, 0x07}, Text("General"),            // FORMAT 0
        {0x1E, 0x00, 0x0B, 0x00, 0x0A}, Text("yyyy-mm-dd"),         // FORMAT 1
        {0x1E, 0x00, 0x09, 0x00, 0x08}, Text("hh:mm:ss"),           // FORMAT 2
        {0x1E, 0x00, 0x14, 0x00, 0x13}, Text("yyyy-mm-dd hh:mm:ss"),  // FORMAT 3
        {0x31, 0x00, 0x0A, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x05}, Text("Arial"),  // FONT 0: 10 pt
        {0x31, 0x00, 0x0A, 0x00, 0xC8, 0x00, 0x01, 0x00, 0x05}, Text("Arial"),  // FONT 1: 10 pt bold
        {0x43, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},           // XF 0: format 0
        {0x43, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00},           // XF 1: format 1
        {0x43, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00},           // XF 2: format 2
        {0x43, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00},           // XF 3: format 3
        {0x43, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00},           // XF 4: the heading's, font 1
        {0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x04, 0x00, 0x01, 0x00, 0x05, 0x00},  // DIMENSIONS rows 2..3, cols 1..4
        {0x04, 0x00, 0x09, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB3},  // LABEL, XF 0
        {0x03, 0x00, 0x0F, 0x00, 0x03, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00,  // NUMBER, XF 1, format 1
         0x00, 0x00, 0x00, 0x00, 0x80, 0x1D, 0xE6, 0x40},                 // 45292.0
        {0x0A, 0x00, 0x00, 0x00},                                   // EOF, and nothing after it
    });
    // Comparing hex strings rather than raw bytes makes a failure print both files in readable
    // form.
    EXPECT_EQ(testsupport::Hex(testsupport::ReadFileBytes(path)), testsupport::Hex(expected));
}

TEST(PortableLayout, DimensionsAreSetAfterTheBufferWentToDisk) {
    // 16384 x 8 labels are more than one buffer: the bounds go back by pwrite.
    TStringCells grid;
    // Eight columns by 20000 rows: the portable layout keeps only 16384 of the rows, which the
    // expected DIMENSIONS below reflects.
    grid.SetColCount(8);
    grid.SetRowCount(20000);
    // At 12 bytes per cell, 16384 rows of 8 cells outgrow one stream buffer, so DIMENSIONS, which
    // sits near the start, is already on disk when the last bound is known; the assertion keeps
    // this test meaningful if BufferSize grows.
    static_assert(16384 * 8 * 12 > TFileStream::BufferSize);
    testsupport::TempDir dir;
    const std::string path = dir.File("g.xls");
    TExportOptions options;
    options.Layout = TLayout::Portable();
    StringGridToXLS(grid, path, options);
    const auto records = testsupport::ParseRecords(testsupport::ReadFileBytes(path));
    // The first DIMENSIONS record in the file is the one checked.
    const auto dims = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.id == records::IdDimensions; });
    ASSERT_NE(dims, records.end());
    // rows 0..16383 (the layout's limit), columns 0..7
    EXPECT_EQ(testsupport::Hex(dims->data), "00 00 00 40 00 00 08 00");

    // Both exports go to the same path, so the file read back is the one DataSetToXLS wrote, from
    // a data set with no fields.
    TMemDataSet none;
    StringGridToXLS(TStringCells(), path, options);  // a grid of one empty cell
    DataSetToXLS(none, path, options);              // no fields: no cells at all
    const auto empty = testsupport::ParseRecords(testsupport::ReadFileBytes(path));
    EXPECT_EQ(testsupport::Hex(std::find_if(empty.begin(), empty.end(), [](const auto& r) {
                                   return r.id == records::IdDimensions;
                               })->data),
              "00 00 00 00 00 00 00 00");
}

// Each case writes one cell and checks the stored bytes, which must stop at 255 and never split a
// double-byte character.
TEST(PortableLayout, TextIsCutAfterTheLastWholeCharacterOfItsCodePage) {
    testsupport::TempDir dir;
    const std::string path = dir.File("t.xls");
    std::string chinese;
    // 200 characters give 400 GBK bytes; 127 of them fill 254 bytes, and a 128th would need 256,
    // so 127 are kept.
    for (int i = 0; i < 200; ++i) chinese += "\xE4\xB8\xAD";  // U+4E2D, two bytes in GBK: D6 D0
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // U+00E9, one byte in 1252: E9
    const struct {
        const char* name;
        std::uint16_t codePage;
        std::string text;
        Bytes stored;
    } cases[] = {
        {"ASCII, 300 bytes", 1252, std::string(300, 'a'), Bytes(255, 'a')},
        {"ASCII, exactly 255", 1252, std::string(255, 'b'), Bytes(255, 'b')},
        {"1252: 300 characters of 2 UTF-8 bytes", 1252, accents, Bytes(255, 0xE9)},
        {"936: 200 double-byte characters keep 127 (254 bytes)", 936, chinese,
         [] { Bytes b; for (int i = 0; i < 127; ++i) { b.push_back(0xD6); b.push_back(0xD0); } return b; }()},
        {"936: an odd byte before them", 936, "x" + chinese,
         [] { Bytes b{'x'}; for (int i = 0; i < 127; ++i) { b.push_back(0xD6); b.push_back(0xD0); } return b; }()},
        {"empty", 1252, "", Bytes()},
    };
    // Every case rewrites the same path, so each check reads only the cell just written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The code page given to Portable decides both how the UTF-8 text is converted and
            // where it may be cut.
            TXLSWriter writer(path, TLayout::Portable(c.codePage));
            writer.WriteBOF();
            writer.WriteDimension();
            writer.CellStr(0, 0, c.text);
            writer.WriteEOF();
        }
        const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path)));
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(testsupport::Hex(Bytes(cells[0].text.begin(), cells[0].text.end())), testsupport::Hex(c.stored));
    }
}

// Starts from a file of 100 bytes of 0x42: each failing export must throw and leave those bytes as
// they were.
TEST(PortableLayout, TextTheCodePageCannotHoldFailsTheExportAndKeepsTheEarlierFile) {
    testsupport::TempDir dir;
    const std::string path = dir.File("kept.xls");
    testsupport::WriteFileBytes(path, Bytes(100, 0x42));
    const struct {
        const char* name;
        std::uint16_t codePage;
        std::string text;
        std::string message;
    } cases[] = {
        {"Chinese in 1252", 1252, "ab\xE4\xB8\xAD",
         "The text at row 3, column 2 holds U+4E2D \"\xE4\xB8\xAD\", which code page 1252 has no character for"},
        {"Greek in 1251", 1251, "\xCE\xA9",
         "The text at row 3, column 2 holds U+03A9 \"\xCE\xA9\", which code page 1251 has no character for"},
        {"an emoji in 936", 936, "\xF0\x9F\x98\x80",
         "The text at row 3, column 2 holds U+1F600 \"\xF0\x9F\x98\x80\", which code page 936 has no character for"},
        {"Latin-1 bytes, not UTF-8", 1252, "caf\xE9", "The text at row 3, column 2 is not UTF-8: byte 0xE9 at byte 4"},
        {"a cut-off sequence", 1252, "x\xC3", "The text at row 3, column 2 is not UTF-8: byte 0xC3 at byte 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data set each pass: a "fine" first record, then the case's text in the second
        // record's second field.
        TMemDataSet data;
        data.AddField("a", ftString);
        data.AddField("b", ftString);
        data.AppendRecord({String("fine"), String("fine")});
        data.AppendRecord({String("fine"), c.text});
        TExportOptions options;
        options.Layout = TLayout::Portable(c.codePage);
        try {
            DataSetToXLS(data, path, options);
            // Reached only when the export returns without throwing.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The earlier file must survive byte for byte, whatever the export failed on.
        EXPECT_EQ(testsupport::ReadFileBytes(path), Bytes(100, 0x42));
    }
    // After all five failures, the folder holds only the original file, with no partial or
    // temporary file left beside it.
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});

    try {
        // An unsupported code page is refused by the writer's constructor, before any file is
        // made, as the check on new.xls confirms.
        TXLSWriter writer(dir.File("new.xls"), TLayout::Portable(65001));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Code page 65001 is not supported (supported: 874, 932, 936, 949, 950, 1250, 1251, 1252, "
                  "1253, 1254, 1255, 1256, 1257, 1258)");
    }
    EXPECT_FALSE(testsupport::PathExists(dir.File("new.xls")));
}

// Decomposed text is composed before it is converted; a character the code
// page lacks is '?' when asked; every text cut to 255 bytes is counted.
TEST(PortableLayout, TextIsComposedReplacedOnRequestAndItsCutsCounted) {
    testsupport::TempDir dir;
    TMemDataSet data;
    data.AddField("S", ftString);
    data.AddField("T", ftString);
    // "cafe" plus a combining acute accent composes to one character that code page 1252 holds, so
    // it is stored as "caf" plus one byte.
    data.AppendRecord({String("cafe\xCC\x81"), String("ok")});           // e + U+0301
    // Row 2 (counted from 0 below the heading) holds one unmappable character and the first text
    // over 255 bytes.
    data.AppendRecord({String("x\xE4\xB8\xAD" "y"), String(300, 'a')});  // U+4E2D; 300 bytes
    // Two more unmappable characters, making Replaced 3, and a 256-byte text, making Cut 2.
    data.AppendRecord({String("\xE4\xB8\xAD\xE4\xB8\xAD"), String(256, 'b')});
    TExportOptions options;
    options.Layout = TLayout::Portable(1252);
    // With ReplaceUnmappable set, each character the code page lacks becomes '?' instead of
    // failing the export.
    options.Layout.ReplaceUnmappable = true;
    const std::string path = dir.File("t.xls");
    const TExportResult result = DataSetToXLS(data, path, options);
    // Cut and Replaced are totals, while the First fields keep only the earliest cell, counted
    // from 0 with the heading as row 0.
    EXPECT_EQ(result.Text.Cut, 2u);
    EXPECT_EQ(result.Text.FirstCutRow, 2);
    EXPECT_EQ(result.Text.FirstCutCol, 1);
    EXPECT_EQ(result.Text.Replaced, 3u);
    EXPECT_EQ(result.Text.FirstReplacedRow, 2);
    EXPECT_EQ(result.Text.FirstReplacedCol, 0);
    // Cells are keyed by row and column so each one can be checked wherever it falls in the record
    // order.
    std::map<std::pair<int, int>, std::string> texts;
    for (const testsupport::Cell& c : testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path))))
        texts[{c.row, c.col}] = c.text;
    // Row keys here count from 0 with the heading at 0, matching the First fields above.
    EXPECT_EQ(texts[std::make_pair(1, 0)], "caf\xE9");  // one byte of code page 1252
    EXPECT_EQ(texts[std::make_pair(2, 0)], "x?y");
    EXPECT_EQ(texts[std::make_pair(3, 0)], "??");
    EXPECT_EQ(texts[std::make_pair(2, 1)], std::string(255, 'a'));

    // Without the option, the composed text still fits; the character the code page lacks fails.
    options.Layout.ReplaceUnmappable = false;
    // The error names the first unmappable cell, counted from 1: row 2 from 0 becomes row 3 here,
    // and the composed "café" in the row before it raises no error.
    EXPECT_EQ(testsupport::MessageOf([&] { DataSetToXLS(data, dir.File("u.xls"), options); }),
              "The text at row 3, column 1 holds U+4E2D \"\xE4\xB8\xAD\", which code page 1252 has no character for");
}

// A portable writer refuses a cell that readers would not read, before writing it.
TEST(PortableLayout, ACellPastTheLayoutIsRefused) {
    testsupport::TempDir dir;
    // Portable() with no code page still accepts ASCII text.
    TXLSWriter writer(dir.File("p.xls"), TLayout::Portable());
    writer.WriteBOF();
    writer.WriteDimension();
    // The stream position taken here proves that a refused cell writes nothing at all.
    const std::uint64_t before = writer.Stream->Position();
    // Row 16384 counted from 0 is one past the last row and is reported from 1 as row 16385.
    EXPECT_EQ(testsupport::MessageOf([&] { writer.CellStr(16384, 0, "x"); }),
              "Cell row 16385, column 1 is outside the worksheet, which holds rows 1..16384 and columns 1..256");
    EXPECT_EQ(testsupport::MessageOf([&] { writer.CellWord(0, 256, 1); }),
              "Cell row 1, column 257 is outside the worksheet, which holds rows 1..16384 and columns 1..256");
    EXPECT_EQ(writer.Stream->Position(), before);
    // The last row and column the layout holds are accepted: an empty message means no exception.
    EXPECT_EQ(testsupport::MessageOf([&] { writer.CellDouble(16383, 255, 1.0); }), "");
}

// Each case exports one field of a date, time or stamp type and checks whether the portable layout
// stores a day count or keeps the text.
TEST(PortableLayout, DatesAndTimesAreDayCountsWhenValidAndTextOtherwise) {
    const struct {
        TFieldType kind;
        const char* text;
        // Cases with a negative day count expect a LABEL record holding the original text.
        double days;          // < 0: written as the text
        std::uint8_t format;  // XF and FORMAT index
    } cases[] = {
        {ftDate, "2024-01-01", 45292, cfDate},
        {ftDate, "1900-03-01", 61, cfDate},            // the first day every reader agrees on
        {ftDate, "1900-02-28", -1, 0},                 // before it, readers disagree: text
        {ftDate, "2023-02-29", -1, 0},                 // no such day
        {ftDate, "2024-02-29", 45351, cfDate},
        {ftDate, "9999-12-31", 2958465, cfDate},
        {ftDate, "2024-1-1", -1, 0},
        {ftDate, "tomorrow", -1, 0},
        {ftDateTime, "2024-01-01 12:00:00", 45292.5, cfDateTime},
        {ftDateTime, "2024-01-01T06:00:00.5Z", 45292.25 + 0.5 / 86400, cfDateTime},
        {ftDateTime, "2024-01-01 18:00:00+05:30", 45292.75, cfDateTime},  // the wall-clock time
        {ftDateTime, "2024-01-01", 45292, cfDateTime},
        {ftDateTime, "2024-01-01 25:00:00", -1, 0},
        {ftTime, "18:00:00", 0.75, cfTime},
        {ftTime, "06:00", 0.25, cfTime},
        {ftTime, "23:59:60", -1, 0},
        {ftTime, "2024-01-01 10:00:00", -1, 0},
        {ftTime, "", -1, 0},
    };
    testsupport::TempDir dir;
    const std::string path = dir.File("d.xls");
    // All cases share one path, so each pass reads only what it just exported.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FieldTypeName(c.kind)) + " " + c.text);
        TMemDataSet one;
        one.AddField("when", c.kind);
        one.AppendRecord({String(c.text)});
        TExportOptions options;
        options.Layout = TLayout::Portable();
        // The heading row comes first, so cells[0] is the field name and cells[1] the value.
        DataSetToXLS(one, path, options);
        const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path)));
        ASSERT_EQ(cells.size(), 2u);
        const auto& cell = cells[1];
        if (c.days < 0) {
            EXPECT_EQ(cell.id, records::IdLabel);
            EXPECT_EQ(cell.text, c.text);
            // A text kept as text carries XF 0, the general format.
            EXPECT_EQ(testsupport::Hex(cell.attributes), "00 00 00");
        } else {
            EXPECT_EQ(cell.id, records::IdNumber);
            EXPECT_DOUBLE_EQ(cell.number, c.days);
            // A written day count carries the case's format index in both XF-related attribute
            // bytes, as the NUMBER record in the byte-level test does.
            EXPECT_EQ(cell.attributes, (Bytes{c.format, c.format, 0}));
        }
        // The classic layout keeps every date as its text.
        DataSetToXLS(one, path);
        EXPECT_EQ(testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path)))[1].text, c.text);
    }
}

TEST(PortableLayout, RowsAndColumnsPastTheLimitsAreLeftOutAndCounted) {
    testsupport::TempDir dir;
    const std::string path = dir.File("big.xls");
    TExportOptions options;
    options.Layout = TLayout::Portable();

    // 16385 rows are one more than the layout holds; only the cell in the last row, 16384 counted
    // from 0, should be dropped.
    TStringCells tall;
    tall.SetColCount(2);
    tall.SetRowCount(16385);
    // SetCells takes the column first, then the row.
    tall.SetCells(1, 16383, "last kept");
    tall.SetCells(1, 16384, "left out");
    TExportResult r = StringGridToXLS(tall, path, options);
    EXPECT_EQ(r.RowsWritten, 16384u);
    EXPECT_EQ(r.RowsLeftOut, 1u);
    EXPECT_EQ(r.ColsLeftOut, 0u);
    // xlrd refuses a file with a row past 16383: this one it reads.
    const std::vector<std::string> lines = testsupport::ReadWithXlrd(path);
    ASSERT_FALSE(lines.empty());
    // The last line xlrd prints is the cell in the last kept row.
    EXPECT_EQ(lines[0], "SHEET\t1\t16384\t2");
    EXPECT_EQ(lines.back(), testsupport::XlrdText(16383, 1, "last kept"));

    // 257 columns are one more than the 256 the layout holds.
    TStringCells wide;
    wide.SetColCount(257);
    wide.SetRowCount(2);
    wide.SetCells(255, 1, "last kept");
    wide.SetCells(256, 1, "left out");
    r = StringGridToXLS(wide, path, options);
    EXPECT_EQ(r.RowsWritten, 2u);
    EXPECT_EQ(r.RowsLeftOut, 0u);
    EXPECT_EQ(r.ColsLeftOut, 1u);
    auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path)));
    // Every kept position is written, empty ones included: 2 rows of 256 cells.
    EXPECT_EQ(cells.size(), 2u * 256u);
    EXPECT_EQ(cells.back().text, "last kept");

    TMemDataSet records;  // with the heading row, one row too many
    records.AddField("n", ftInteger);
    // 16384 records plus the heading row make 16385 rows, one past the limit.
    for (int row = 0; row < 16384; ++row) records.AppendRecord({std::int64_t{row}});
    // With CountRowsLeftOut set, the data-set export reports the records it had to drop.
    options.CountRowsLeftOut = true;
    r = DataSetToXLS(records, path, options);
    EXPECT_EQ(r.RowsWritten, 16383u);  // below the heading row
    EXPECT_EQ(r.RowsLeftOut, 1u);
    EXPECT_EQ(r.ColsLeftOut, 0u);
    cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path)));
    // The heading cell plus 16383 value cells; the last written record is 16382, in row 16383.
    EXPECT_EQ(cells.size(), 16384u);
    EXPECT_EQ(cells.back().row, 16383);
    EXPECT_EQ(cells.back().word, 16382);

    TMemDataSet fields;
    // 257 integer fields: the last one falls outside the 256 columns.
    for (int c = 0; c < 257; ++c) fields.AddField("f" + std::to_string(c), ftInteger);
    fields.AppendRecord(std::vector<TFieldValue>(257, std::int64_t{7}));
    r = DataSetToXLS(fields, path, options);
    EXPECT_EQ(r.RowsWritten, 1u);
    EXPECT_EQ(r.ColsLeftOut, 1u);
    cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(path)));
    // A heading row and a value row of 256 cells each, the last in column 255.
    EXPECT_EQ(cells.size(), 2u * 256u);
    EXPECT_EQ(cells.back().col, 255);
}

// The same small table of every kind of value, read back by all four readers.
class FourReaders : public ::testing::Test {
protected:
    // Runs once for the suite: both files are written here and shared by the four reader tests, so
    // each reader opens the same bytes.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        TMemDataSet data;
        const struct {
            const char* name;
            TFieldType kind;
            TFieldValue value;
        } columns[] = {
            {"text", ftString, String("Gr\xC3\xB6\xC3\x9F" "e caf\xC3\xA9")},
            {"zero", ftInteger, std::int64_t{0}},
            {"max", ftInteger, std::int64_t{65535}},
            {"past", ftInteger, std::int64_t{65536}},
            {"minus", ftInteger, std::int64_t{-1}},
            {"double", ftFloat, -0.125},
            {"date", ftDate, String("2024-01-01")},
            {"time", ftTime, String("18:00:00")},
            {"stamp", ftDateTime, String("2024-01-01 12:00:00")},
            {"flag", ftBoolean, String("True")},
            {"none", ftString, std::monostate{}},
        };
        std::vector<TFieldValue> record;
        for (const auto& c : columns) {
            data.AddField(c.name, c.kind);
            record.push_back(c.value);
        }
        data.AppendRecord(record);
        TExportOptions options;
        options.Layout = TLayout::Portable();
        // Exported in the default portable code page; the text column must come back unchanged
        // from each reader.
        DataSetToXLS(data, File(), options);

        TMemDataSet chinese;
        chinese.AddField("\xE5\x90\x8D\xE7\xA7\xB0", ftString);  // 名称
        chinese.AddField("n", ftInteger);
        chinese.AppendRecord({String("\xE4\xB8\xAD\xE6\x96\x87"), std::int64_t{42}});  // 中文
        // The Chinese file uses code page 936 so its headings and text are stored as GBK
        // double-byte characters.
        options.Layout = TLayout::Portable(936);
        DataSetToXLS(chinese, GbkFile(), options);
    }
    static void TearDownTestSuite() {
        // Deleting the TempDir, and resetting the pointer, happen once after every test of the
        // suite has run.
        delete dir;
        dir = nullptr;
    }
    static std::string File() { return dir->File("table.xls"); }
    static std::string GbkFile() { return dir->File("gbk.xls"); }

    // Row 0: the field names, shown as text by every reader.
    static std::map<CellAddress, ShownCell> Headings(const std::string& type) {
        const char* names[] = {"text", "zero", "max", "past", "minus", "double",
                               "date", "time", "stamp", "flag", "none"};
        std::map<CellAddress, ShownCell> cells;
        for (int c = 0; c < 11; ++c) cells[{0, c}] = ShownCell{type, names[c]};
        return cells;
    }
    static std::map<CellAddress, ShownCell> Row1(std::map<CellAddress, ShownCell> cells,
                                                 const std::vector<ShownCell>& values) {
        // Row 1 gets one expected cell per value given; a column given no value must not be shown
        // at all.
        for (std::size_t c = 0; c < values.size(); ++c) cells[{1, static_cast<int>(c)}] = values[c];
        return cells;
    }

    static const std::string Text;  // Größe café
    static testsupport::TempDir* dir;
};

// The same UTF-8 text as the first column's value, so each reader must return it byte for byte.
const std::string FourReaders::Text = "Gr\xC3\xB6\xC3\x9F" "e caf\xC3\xA9";
testsupport::TempDir* FourReaders::dir = nullptr;

TEST_F(FourReaders, Xlrd) {
    // xlrd reports dates and times by type "date" with the raw day count as text, and every number
    // as a float; the null column is not given, so xlrd must show no cell there.
    ExpectShown(testsupport::ReadAsXlrdShows(File()),
                Row1(Headings("text"), {{"text", Text}, {"number", "0.0"}, {"number", "65535.0"},
                                        {"number", "65536.0"}, {"number", "-1.0"}, {"number", "-0.125"},
                                        {"date", "45292.0"}, {"date", "0.75"}, {"date", "45292.5"},
                                        {"text", "True"}}));
    ExpectShown(testsupport::ReadAsXlrdShows(GbkFile()),
                {{{0, 0}, {"text", "\xE5\x90\x8D\xE7\xA7\xB0"}}, {{0, 1}, {"text", "n"}},
                 {{1, 0}, {"text", "\xE4\xB8\xAD\xE6\x96\x87"}}, {{1, 1}, {"number", "42.0"}}});
}

TEST_F(FourReaders, Gnumeric) {
    // Gnumeric gives no type and shows dates with slashes; the null column again must show
    // nothing.
    ExpectShown(testsupport::ReadAsGnumericShows(File()),
                Row1(Headings(""), {{"", Text}, {"", "0"}, {"", "65535"}, {"", "65536"}, {"", "-1"},
                                    {"", "-0.125"}, {"", "2024/01/01"}, {"", "18:00:00"},
                                    {"", "2024/01/01 12:00:00"}, {"", "True"}}));
    // Gnumeric reads every BIFF2 sheet's text as Windows-1252, whatever its
    // CODEPAGE says: the file opens, and its numbers are right.
    const ShownSheet gbk = testsupport::ReadAsGnumericShows(GbkFile());
    // The GBK file must open without error even though its text is not checked.
    ASSERT_EQ(gbk.error, "");
    // Only the number cell is compared, and the count of four proves no cell was added or lost.
    EXPECT_EQ(gbk.cells.at({1, 1}), (ShownCell{"", "42"}));
    EXPECT_EQ(gbk.cells.size(), 4u);
}

TEST_F(FourReaders, LibreOffice) {
    // LibreOffice shows dates with dashes, and the GBK file's text must come back as the original
    // Chinese.
    ExpectShown(testsupport::ReadAsLibreOfficeShows(File()),
                Row1(Headings(""), {{"", Text}, {"", "0"}, {"", "65535"}, {"", "65536"}, {"", "-1"},
                                    {"", "-0.125"}, {"", "2024-01-01"}, {"", "18:00:00"},
                                    {"", "2024-01-01 12:00:00"}, {"", "True"}}));
    ExpectShown(testsupport::ReadAsLibreOfficeShows(GbkFile()),
                {{{0, 0}, {"", "\xE5\x90\x8D\xE7\xA7\xB0"}}, {{0, 1}, {"", "n"}},
                 {{1, 0}, {"", "\xE4\xB8\xAD\xE6\x96\x87"}}, {{1, 1}, {"", "42"}}});
}

TEST_F(FourReaders, SheetJS) {
    // SheetJS reports types "s", "n" and "d"; unlike the other readers it lists the null column,
    // so an eleventh value is expected.
    ExpectShown(testsupport::ReadAsSheetJSShows(File()),
                Row1(Headings("s"), {{"s", Text}, {"n", "0"}, {"n", "65535"}, {"n", "65536"}, {"n", "-1"},
                                     {"n", "-0.125"}, {"d", "2024-01-01"}, {"d", "18:00:00"},
                                     {"d", "2024-01-01 12:00:00"}, {"s", "True"},
                                     {"s", ""}}));  // NULL: an empty text cell, which SheetJS lists
    ExpectShown(testsupport::ReadAsSheetJSShows(GbkFile()),
                {{{0, 0}, {"s", "\xE5\x90\x8D\xE7\xA7\xB0"}}, {{0, 1}, {"s", "n"}},
                 {{1, 0}, {"s", "\xE4\xB8\xAD\xE6\x96\x87"}}, {{1, 1}, {"n", "42"}}});
}
