// XLSFile: TXLSWriter writes one worksheet as a file of BIFF2 records
// (.XLS); the exports below write such files or a workbook (BIFF8 in a
// compound file: TLayout::Workbook(), XLSWorkbook.h).
//
// Every record is a 16-bit id, a 16-bit count of the data bytes that follow,
// and those bytes; every integer is little-endian; rows and columns count from
// 0 and the row comes first. Two layouts of these records (TLayout):
//   classic:  BOF (0x0809), DIMENSIONS, cells (INTEGER, NUMBER, LABEL) in the
//             order written, EOF. Text bytes go out as given; rows 0..65535.
//   portable: BOF (0x0009, version 7), CODEPAGE, four FORMATs, FONT, four XFs, DIMENSIONS
//             of the cells written, cells, EOF. Text is converted from UTF-8 to
//             the layout's Windows code page, dates are numbers with a date
//             format; rows 0..16383, columns 0..255. Every common reader
//             (xlrd, Gnumeric, LibreOffice, SheetJS) reads it right.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/DB.h"
#include "platform/StringCells.h"

// The module's public operations stand by name in the export table of the
// library and of the program; nothing else of the module does.
#define XLSFILE_API __attribute__((visibility("default")))

namespace xlsfile {

namespace detail {
// The writer's state and its cells, defined inside the library only: a
// change there changes no class of this header.
class TWorksheetCells;
}  // namespace detail

// Which arrangement of the records a writer makes. Workbook: BIFF8 in a
// compound file, written by TWorkbookWriter (XLSWorkbook.h); Xlsx: the
// Office Open XML workbook (.xlsx); the exports write them when their
// options ask for them.
enum class TLayoutKind { Classic, Portable, Workbook, Xlsx };

// The layout of a worksheet file, chosen when the writer is made.
struct TLayout {
    TLayoutKind Kind = TLayoutKind::Classic;
    // Portable: the Windows code page that text is written in and that the
    // CODEPAGE record names, one of SupportedCodePages().
    std::uint16_t CodePage = 1252;
    // Portable: a character the code page has none for is written as '?'
    // (and counted) instead of failing the export.
    bool ReplaceUnmappable = false;

    static TLayout Classic() { return {}; }
    static TLayout Portable(std::uint16_t codePage = 1252) { return {TLayoutKind::Portable, codePage, false}; }
    // Every value as what it is, any Unicode text, 65,536 rows and 256
    // columns a sheet, as many sheets as the records take.
    static TLayout Workbook() { return {TLayoutKind::Workbook, 1252, false}; }
    // The .xlsx of Excel 2007 and later: the same values, 1,048,576 rows
    // and 16,384 columns a sheet.
    static TLayout Xlsx() { return {TLayoutKind::Xlsx, 1252, false}; }
    bool IsPortable() const { return Kind == TLayoutKind::Portable; }
    bool IsWorkbook() const { return Kind == TLayoutKind::Workbook; }
    // A file of sheets (TWorkbookExport), not one worksheet.
    bool HoldsSheets() const { return Kind == TLayoutKind::Workbook || Kind == TLayoutKind::Xlsx; }
    bool IsXlsx() const { return Kind == TLayoutKind::Xlsx; }
};

// A Windows code page that the portable layout writes, and the script it is for.
struct TCodePageInfo {
    std::uint16_t CodePage;
    const char* Script;  // "Western", "Cyrillic", ...
};
// Every code page the portable layout writes, by number.
XLSFILE_API const std::vector<TCodePageInfo>& SupportedCodePages();
// True for a code page of SupportedCodePages().
XLSFILE_API bool CodePageSupported(std::uint16_t codePage);

// The number formats of the portable layout, by FORMAT index (and XF index:
// XF n has format n, in FONT 0, Arial 10 pt):
//   0 "General", 1 "yyyy-mm-dd", 2 "hh:mm:ss", 3 "yyyy-mm-dd hh:mm:ss".
// XF 4 is the heading's: FONT 1 (Arial 10 pt bold), format General.
enum TCellFormat : std::uint8_t { cfGeneral, cfDate, cfTime, cfDateTime };

// Cell attributes, by ordinal.
enum TAtributCell : std::uint8_t {
    acHidden, acLocked, acShaded, acBottomBorder, acTopBorder, acRightBorder,
    acLeftBorder, acLeft, acCenter, acRight, acFill,
};

// A set of TAtributCell held as a 16-bit word: bit n for the member of ordinal n.
struct TSetOfAtribut {
    std::uint16_t Bits = 0;

    constexpr TSetOfAtribut() = default;
    constexpr TSetOfAtribut(std::initializer_list<TAtributCell> members) {
        for (TAtributCell m : members) Bits = static_cast<std::uint16_t>(Bits | (1u << m));
    }
    constexpr bool Contains(TAtributCell member) const { return (Bits >> member) & 1u; }
};

// Sets bytes[0 .. high] to zero, then encodes the attributes into bytes 0 and 2:
//   byte 0: 0x80 hidden, 0x40 locked
//   byte 2: 0x80 shaded, 0x40 bottom, 0x20 top, 0x10 right, 0x08 left border;
//           low 3 bits the alignment: 1 left, else 2 center, else 3 right,
//           else 4 fill, else 0 (general).
// Example: {acShaded, acLeftBorder} gives 00 00 88.
XLSFILE_API void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high);

// What the texts of a sheet lost, and the numbers no reader shows: counts
// and the first cell of each (rows and columns from 0).
struct TTextReport {
    std::uint64_t Cut = 0;  // texts cut to fit the format's longest text
    std::uint32_t FirstCutRow = 0, FirstCutCol = 0;
    std::uint64_t Replaced = 0;  // characters written as '?' (TLayout::ReplaceUnmappable)
    std::uint32_t FirstReplacedRow = 0, FirstReplacedCol = 0;
    // Numbers no reader shows (infinities, NaN), written by WriteField as
    // the texts "inf", "-inf" and "NaN" instead.
    std::uint64_t NonFinite = 0;
    std::uint32_t FirstNonFiniteRow = 0, FirstNonFiniteCol = 0;
    // Addresses of a link column kept as plain text: past the sheet's
    // 65,530 links (Excel's most) or longer than the 2,079 characters Excel opens.
    std::uint64_t LinksLeft = 0;
    std::uint32_t FirstLinkLeftRow = 0, FirstLinkLeftCol = 0;
};

// Writes one worksheet file, a record per call. Expected order: construct, set
// MaxCols / MaxRows, WriteBOF, ColWidth, WriteDimension, cells, WriteEOF, destroy.
// A cell past the layout's last row or column (portable: row 16383, column
// 255) raises "Cell row R, column C is outside the worksheet ..." and writes nothing.
class XLSFILE_API TXLSWriter : public platform::TObject {
public:
    // Starts a new file that takes FileName's place only when WriteEOF has
    // made it complete and durable; an existing file of that name is held
    // with no sharing meanwhile, and keeps its bytes until then (see
    // platform::TFileStream for devices, FIFOs and read-only folders). Writes nothing.
    // Raises "Cannot open file <name>" / "Cannot create file <name>".
    // Raises for a portable layout's code page that is not supported.
    explicit TXLSWriter(const platform::String& FileName, const TLayout& layout = TLayout());
    // Without a successful WriteEOF, removes the new file: FileName keeps its
    // earlier bytes, or stays absent. Never raises.
    ~TXLSWriter() override;

    TXLSWriter(const TXLSWriter&) = delete;
    TXLSWriter& operator=(const TXLSWriter&) = delete;

    static constexpr std::uint16_t DefaultMaxCols = 100;
    static constexpr std::uint16_t DefaultMaxRows = 65535;
    // The last row and the column count that the portable layout keeps.
    static constexpr std::uint16_t PortableMaxRows = 16383;
    static constexpr std::uint32_t PortableColumnLimit = 256;

    // The new file, made by the constructor; the writer writes into this
    // stream for as long as it lives (it is not to be replaced).
    std::unique_ptr<platform::TFileStream> Stream;
    std::uint16_t MaxCols = DefaultMaxCols;  // classic: column bound in DIMENSIONS
    // The exports' last row (DefaultMaxRows, or PortableMaxRows); classic:
    // the row bound in DIMENSIONS.
    std::uint16_t MaxRows = DefaultMaxRows;

    const TLayout& Layout() const;
    // How many columns the exports write at most: 65536, or 256 (portable).
    std::uint32_t ColumnLimit() const;

    // Two bytes, low byte first: 0x1234 gives 34 12.
    void WriteWord(std::uint16_t value);
    // Classic: 09 08 06 00 | 00 00 10 00 00 00: version 0, a worksheet.
    // Portable: 09 00 04 00 | 07 00 10 00, then CODEPAGE 42 00 02 00 | code page,
    // the FORMATs 1E 00, n + 1 00 | n, text ("General" ...), FONT
    // 31 00 0A 00 | C8 00 00 00 05 "Arial" (10 pt), and XF n 43 00 04 00 | 00 00 n 00.
    void WriteBOF();
    // Classic: 00 00 08 00 | 00 00, MaxRows, 00 00, MaxCols. Initially ... FF FF 00 00 64 00.
    // Portable: first row, last row + 1, first column, last column + 1 of the
    // cells written, set by WriteEOF (all 0 for none).
    void WriteDimension();
    // INTEGER: 02 00 09 00 | row, col, 3 attribute bytes, value.
    // (1, 0, 5, {}) gives 02 00 09 00 01 00 00 00 00 00 00 05 00.
    void CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue,
                  TSetOfAtribut vatribut = {});
    // NUMBER: 03 00 0F 00 | row, col, 3 attribute bytes, IEEE double (LSB first).
    // (0, 0, 1.0, {}) ends in 00 00 00 00 00 00 F0 3F.
    void CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue,
                    TSetOfAtribut vatribut = {});
    // A moment (days since 1899-12-30) as a NUMBER that readers show as a
    // date or time. Portable: attribute bytes 0 and 1 name the format's XF and
    // FORMAT; (1, 0, 45292.0, cfDate) is 03 00 0F 00 01 00 00 00 01 01 00 ...
    // Classic: a plain NUMBER (that layout has no formats).
    void CellDateTime(std::uint16_t vrow, std::uint16_t vcol, platform::TDateTime avalue,
                      TCellFormat format, TSetOfAtribut vatribut = {});
    // LABEL: 04 00, 8 + n | row, col, 3 attribute bytes, n, n text bytes.
    // (0, 1, "abc", {}) gives 04 00 0B 00 00 00 01 00 00 00 00 03 61 62 63.
    // Classic: the bytes as given; text over 255 bytes is cut to 255, or fewer
    // so as not to split a UTF-8 sequence.
    // Portable: UTF-8 text in the layout's code page, cut after the last whole
    // character within 255 bytes. Raises, naming the row and column (from 1,
    // as a reader shows them) and the character, for text that is no UTF-8
    // or holds a character the code page has none for.
    void CellStr(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue,
                 TSetOfAtribut vatribut = {});
    // A LABEL in the heading's style. Portable: bold (XF 4, FONT 1);
    // (0, 0, "id") is 04 00 0A 00 00 00 00 00 04 40 00 02 69 64. Classic: as CellStr.
    void CellHeading(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue);
    // 0A 00 00 00; then the file is complete: synced to disk and put in place
    // of FileName. Raises on any failure, FileName then untouched.
    // Portable: first sets the DIMENSIONS to the cells written (a FIFO or a
    // device that is past them keeps the layout's bounds: 16384 rows, 256
    // columns), then writes WINDOW2 and PANE when rows are frozen.
    void WriteEOF();
    // WriteEOF for a file saved together with others: the same records, and
    // the file complete and synced under its temporary name; Stream->Publish()
    // later puts it in place of FileName.
    void WriteEOFUnpublished();

    // Portable: the width of column vcol, in characters (of the default
    // font's digits), as both width records: COLWIDTH 24 00 04 00 | col, col,
    // width in 1/256, and COLINFO 7D 00 0C 00 | col, col, width, XF 0, 0, 0 (u16
    // each); LibreOffice reads the first, Gnumeric and SheetJS the second.
    // The first call for a column writes them (before WriteDimension); a later
    // one sets them anew where the file can still go back (a pipe past them
    // keeps the first). Classic: nothing (that layout has no widths).
    void ColWidth(std::uint16_t vcol, double characters);
    // Portable: the most characters a reader shows of any value written in
    // column vcol so far (dates by their format, numbers as General shows
    // them). Classic: 0.
    double WidestValue(std::uint16_t vcol) const;
    // Portable: the first rows stay in view when the sheet scrolls (WINDOW2
    // 3E 00 0E 00 with its frozen byte set, and the 10-byte PANE 41 00 0A 00 |
    // 0, rows, rows, 0, 2, 0, written by WriteEOF). Classic: nothing.
    void FreezeRows(std::uint16_t rows);

    // What the text of the labels written so far lost (xlsfile::TTextReport).
    using TTextReport = xlsfile::TTextReport;
    const TTextReport& TextReport() const;
    // One field of the current record as a cell, chosen by the kind of its
    // value (TField::ValueKind, which is the field's kind but where a source
    // holds values of any type in a column):
    //   String, Boolean, WideString: LABEL of its text;
    //   Date, Time, DateTime: portable, a valid date from 1900-03-01 on (or a
    //     time of day) by CellDateTime with the kind's format; else LABEL of its text;
    //   SmallInt, Integer, Word, AutoInc: INTEGER, or NUMBER outside 0..65535,
    //     or beyond +-2^53 (where a double would round it) the text of its digits;
    //   Float, BCD: NUMBER (an infinity or NaN: LABEL "inf", "-inf" or "NaN",
    //     counted in TextReport().NonFinite); every other kind: an empty LABEL.
    // A NULL value is an empty LABEL whatever the kind.
    void WriteField(std::uint16_t vrow, std::uint16_t vcol, platform::TField& field);
    // The same for a value of a record held as values (TDataSet::CurrentValues)
    // in a column of kind column, read by the one table of values with no
    // call per value; false, with nothing written, when the value is no
    // number where one is due (WriteField then says so, naming the field).
    bool WriteValue(std::uint16_t vrow, std::uint16_t vcol, const platform::TValue& value, platform::TFieldType column);

private:
    // Everything else the writer keeps, behind one pointer: its layout, the
    // cells' bounds, the widths, the report.
    std::unique_ptr<detail::TWorksheetCells> cells_;
};

// The most records of a data set that one worksheet of the layout holds:
// every row up to the layout's last (TXLSWriter::DefaultMaxRows for the
// classic layout and a workbook's sheet, PortableMaxRows, an .xlsx sheet's 1048575) below a heading
// row, or one more from row 0 without it. The exports cap a worksheet (and
// split) there.
inline std::uint32_t RecordCap(const TLayout& layout, bool heading) {
    const std::uint32_t lastRow = layout.IsXlsx()       ? 1048575u
                                  : layout.IsPortable() ? TXLSWriter::PortableMaxRows
                                                        : TXLSWriter::DefaultMaxRows;
    return lastRow + (heading ? 0u : 1u);
}

// A column of a table: by the name its heading shows (in every sheet that
// has it) or by its number, from 1.
struct TColumnRef {
    platform::String name;     // empty when by number
    std::uint32_t number = 0;  // 0 when by name
};

// A column's cells shown by an Excel number format code ("#,##0.00",
// "0.0%", "dd.mm.yyyy", ...).
struct TColumnFormat {
    TColumnRef column;
    platform::String code;
};

// What a caller may ask of an export beyond the file.
struct TExportOptions {
    TLayout Layout;
    // Data sets: read on past the row cap to count the records left out
    // (before the file is put in place), instead of stopping at the cap.
    bool CountRowsLeftOut = false;
    // Portable: each column as wide as its widest value (the heading
    // included), the heading rows bold and kept in view. Classic: no effect.
    bool Presentation = true;
    // Data sets: a heading row of field names above the records (false: the
    // records start at row 0, and a worksheet holds one more of them).
    bool Heading = true;
    // Data sets: a NULL as this text (LABEL) instead of an empty cell; empty:
    // an empty cell.
    platform::String NullText;
    // Data sets: never a record left out. Workbook: when the records pass a
    // sheet's cap (65,535 below the heading), they go on in the next sheet
    // of the same file, "Sheet2", "Sheet3", ... (SplitEvery > 0: a new sheet
    // every SplitEvery records), each with the heading row.
    // Classic and portable: when the records pass a
    // worksheet's cap, the export goes on in "out-2.xls", "out-3.xls", ...
    // (the number before the extension), each with the heading row; with
    // SplitEvery > 0, a new file every SplitEvery records (at most the cap).
    // Saved as one: the parts take their names only when every part is
    // complete, so a failure before that leaves every earlier file as it was
    // and no part behind. A FileName that names a device or a pipe is refused.
    bool Split = false;
    std::uint32_t SplitEvery = 0;
    // Data sets, files of sheets (workbook, xlsx): a column's number format
    // code, over the one its declared decimal scale gives
    // (TField::DecimalScale() >= 0: "0.00" for 2, at most 30 decimals),
    // else General. A column by name or number in every sheet that has it
    // (a sheet without it is written as without the option). Its numbers
    // take the code, its dates and times too, its texts when the code shows
    // texts (@, a fourth section). A code that is none raises before the
    // sheet's cells; at most 207 codes a workbook. Classic and portable:
    // refused (raises before the file is opened), and a declared scale
    // keeps General there.
    std::vector<TColumnFormat> Formats;
    // Data sets, files of sheets: the values of these columns that are
    // absolute http, https, mailto or ftp addresses become links (in the
    // Hyperlink cell style), shown as their text; any other value stays
    // text. Past a sheet's 65,530th link, or longer than Excel opens, an
    // address stays text, counted in the sheet's TTextReport (LinksLeft). A
    // column no sheet has is no column to make links of: nothing happens.
    std::vector<TColumnRef> Links;
    // Data sets with a heading, files of sheets: filter buttons on the
    // heading row of every sheet, the filter over the heading to the sheet's
    // last row. The classic and portable layouts have neither links nor
    // filters: DataSetToXLS refuses either in them, before the file is
    // opened, and a filter without a heading; a grid is written without them.
    bool Filter = false;
};

// One file (or, in a workbook, one sheet) an export wrote.
struct TExportPart {
    platform::String FileName;
    std::uint32_t Records = 0;  // below its heading row
    TXLSWriter::TTextReport Text;
    platform::String Sheet;  // the workbook's sheet; empty for a worksheet file
};

// What an export wrote and left out.
struct TExportResult {
    std::uint32_t RowsWritten = 0;  // grid rows; data set records, below the heading row (all parts)
    std::uint64_t RowsLeftOut = 0;  // past the row cap (data sets: counted when asked)
    std::uint32_t ColsLeftOut = 0;  // past the layout's column limit
    // Texts cut to 255 bytes and characters written as '?', with where the
    // first of each was (rows and columns from 0, as in the file; of the
    // first part, when split: see Files for each part's).
    TXLSWriter::TTextReport Text;
    // The files written, in order: FileName alone, or every part; a
    // workbook's sheets, in order, each with FileName.
    std::vector<TExportPart> Files;
    // Split: files named as later parts ("out-5.xls") that this export did
    // not rewrite, left as they were (from an earlier, longer export).
    std::vector<platform::String> EarlierParts;
};

// Writes the whole grid, column by column, each cell a LABEL (empty cells too);
// workbook: one sheet "Sheet1", row by row, each cell a text.
// Classic: rows 0 .. 65534 at most; the column bound grows to the column
// count + 1 when that exceeds 100 (at most 65535). Portable: rows 0 .. 16383.
// Rows past those and columns past the layout's limit are left out.
XLSFILE_API void StringGridToXLS(const platform::TStringCells& grid, const platform::String& FileName);
XLSFILE_API TExportResult StringGridToXLS(const platform::TStringCells& grid,
                                          const platform::String& FileName,
                                          const TExportOptions& options);

// Writes a heading row of field names, then one row per record from the first,
// up to row MaxRows. The data set is left where the loop stopped. Refuses,
// before anything is written, a FileName that is one of the data set's
// InputFiles (through any name or link).
XLSFILE_API void DataSetToXLS(platform::TDataSet& dataSet, const platform::String& FileName);
// The same in the options' layout, telling what it wrote and, when asked, how
// many records it left out.
XLSFILE_API TExportResult DataSetToXLS(platform::TDataSet& dataSet, const platform::String& FileName,
                                       const TExportOptions& options);

}  // namespace xlsfile
