// XLSWorkbook: writes a workbook, the .xls that Excel 97-2003 writes: BIFF8
// records in one "Workbook" stream of a compound file, any number of
// worksheets of up to 65,536 rows and 256 columns each, text in Unicode.
//
// The rows stream, blocks of 32 rows at a time, so memory stays flat however
// many rows and texts there are. In a regular file the first sheet's cells go
// straight into the file as they come, and so do the shared strings' records
// after the first, in whole sectors between them; the later sheets' cells go
// to a temporary file, made only once its buffer fills. A device or a FIFO,
// which cannot go back, gets everything through temporary files. Commit()
// then writes the rest (the globals, the first SST record, the sheets' heads
// and tails, the compound file's tables) and puts the file in place of
// FileName, as TXLSWriter's WriteEOF() does: until then FileName keeps its
// bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "SheetNames.h"
#include "XLSFile.h"

namespace xlsfile {

namespace detail {
class TWorkbookState;
struct TWorkbookAccess;
class TBookFile;
class TWorkbookExportState;
}

// Writes one workbook. Expected order: construct; then for each sheet
// AddSheet, its cells row by row (rows in ascending order, the cells of a row
// in ascending columns), ColWidth and FreezeRows at any time before its end,
// EndSheet (or the next AddSheet); Commit; destroy.
// A cell outside the sheet (row 65535, column 255 are the last), before a
// row already passed or before a cell already written in its row raises
// "Cell row R, column C ..." and writes nothing; so does a cell before AddSheet.
class XLSFILE_API TWorkbookWriter : public platform::TObject {
public:
    // Starts a new file that takes FileName's place only when Commit() has
    // made it complete and durable (see TXLSWriter). Writes nothing.
    // Raises "Cannot open file <name>" / "Cannot create file <name>".
    explicit TWorkbookWriter(const platform::String& FileName);
    // Without a successful Commit(), removes the new file: FileName keeps its
    // earlier bytes, or stays absent. Never raises.
    ~TWorkbookWriter() override;

    TWorkbookWriter(const TWorkbookWriter&) = delete;
    TWorkbookWriter& operator=(const TWorkbookWriter&) = delete;

    static constexpr std::uint16_t LastRow = 65535;
    static constexpr std::uint32_t ColumnLimit = 256;
    // A text holds at most this many UTF-16 code units, as Excel counts characters.
    static constexpr std::size_t MaxTextUnits = 32767;
    // A sheet's name: 1 to 31 characters, none of : \ / ? * [ ], not
    // starting or ending with ', unique in the workbook (ignoring case).
    static constexpr std::size_t MaxSheetName = 31;

    // Ends the sheet being written, if any, and starts one named name (UTF-8).
    // Raises for a name that is not allowed, saying why.
    void AddSheet(std::string_view name);
    // Ends the sheet being written: its rows are complete.
    void EndSheet();
    // How many sheets were added.
    std::size_t SheetCount() const;

    // Text (UTF-8, brought to its composed form, NFC) as a shared string: in
    // 8 bits a character when every one is below U+0100, else UTF-16; cut
    // after the last whole character within MaxTextUnits (counted in
    // TextReport().Cut). Raises, naming the cell, for text that is no UTF-8.
    void CellStr(std::uint16_t row, std::uint16_t col, std::string_view text);
    // Text in the heading's style: bold.
    void CellHeading(std::uint16_t row, std::uint16_t col, std::string_view text);
    // A number: RK where that holds it exactly, else NUMBER.
    void CellDouble(std::uint16_t row, std::uint16_t col, double value);
    // An integer: a number within +-2^53, else the text of its digits (a
    // double would round it).
    void CellInteger(std::uint16_t row, std::uint16_t col, std::int64_t value);
    // A boolean (BOOLERR), which readers show as TRUE or FALSE.
    void CellBoolean(std::uint16_t row, std::uint16_t col, bool value);
    // A moment (days since 1899-12-30) as a NUMBER in a date format:
    // cfDate "yyyy-mm-dd", cfTime "hh:mm:ss", cfDateTime "yyyy-mm-dd hh:mm:ss".
    void CellDateTime(std::uint16_t row, std::uint16_t col, platform::TDateTime value, TCellFormat format);
    // A cell with no value (BLANK).
    void CellBlank(std::uint16_t row, std::uint16_t col);
    // One field of the current record, by the kind of its value: text as
    // text, integers and numbers as numbers (an infinity or NaN as the text
    // "inf", "-inf" or "NaN", counted), booleans as booleans, dates and times
    // from 1900-03-01 on in their format (earlier ones as text), binary
    // kinds and NULL as no cell at all.
    void WriteField(std::uint16_t row, std::uint16_t col, platform::TField& field);
    // The same for a value of a record held as values (TDataSet::CurrentValues)
    // in a column of kind column, with no call per value; false, with nothing
    // written, when the value is no number where one is due (WriteField then
    // says so, naming the field).
    bool WriteValue(std::uint16_t row, std::uint16_t col, const platform::TValue& value, platform::TFieldType column);

    // The width of a column of the current sheet, in characters.
    void ColWidth(std::uint16_t col, double characters);
    // The most characters a reader shows of any value written in column col
    // of the current sheet (dates by their format, numbers as General shows them).
    double WidestValue(std::uint16_t col) const;
    // The current sheet's first rows stay in view when it scrolls.
    void FreezeRows(std::uint16_t rows);

    // What the texts of the current sheet lost (and the non-finite numbers
    // written as text); AddSheet starts it anew.
    const TXLSWriter::TTextReport& TextReport() const;

    // Ends the last sheet and writes the file: globals, shared strings, then
    // each sheet; complete, synced to disk and put in place of FileName.
    // Raises on any failure, FileName then untouched. A workbook needs at
    // least one sheet.
    void Commit();
    // Commit for a file saved together with others: complete and synced
    // under its temporary name; Stream().Publish() later puts it in place.
    void CommitUnpublished();

    platform::TFileStream& Stream();

private:
    friend struct detail::TWorkbookAccess;  // the exports' cells, decided by the cell model
    std::unique_ptr<detail::TWorkbookState> state_;
};

// Several tables as the sheets of one workbook, for a program of one's own:
//   TWorkbookExport book("report.xls");
//   book.AddDataSet("Orders", orders, options);
//   book.AddDataSet("Customers", customers, options);
//   book.Commit();
// Each table gets its sheet (and, with options.Split, as many more as its
// records take, named by TSheetNames::AddPart: "Orders (2)", ...); the file
// takes its name at Commit(). The file is opened by the first table added,
// not before: the constructor touches nothing.
class XLSFILE_API TWorkbookExport {
public:
    // layout: the format of the file, one that holds sheets (Workbook).
    explicit TWorkbookExport(const platform::String& FileName, const TLayout& layout = TLayout::Workbook());
    ~TWorkbookExport();

    // The names of sheets to be added later, in any order: the further sheets
    // of a split one pass them over ("Orders (2)" is not taken when a later
    // table asks for it). Raises, as TSheetNames::Add, for a name refused or
    // taken already; nothing is written.
    void ReserveSheetNames(const std::vector<platform::String>& names);
    TWorkbookExport(const TWorkbookExport&) = delete;
    TWorkbookExport& operator=(const TWorkbookExport&) = delete;

    // Writes the data set from its first record into a sheet named sheetName
    // (options.Layout is not used: this is a workbook). Refuses a file that
    // is one of the data set's InputFiles before the file is opened (or,
    // opened by an earlier table, before anything of this one is written).
    TExportResult AddDataSet(std::string_view sheetName, platform::TDataSet& dataSet,
                             const TExportOptions& options = TExportOptions());
    // The grid into a sheet named sheetName.
    TExportResult AddStringGrid(std::string_view sheetName, const platform::TStringCells& grid,
                                const TExportOptions& options = TExportOptions());
    // Writes the file and puts it in place; raises as a save of one file
    // does: EStreamError (the earlier file kept),
    // ENotSyncedError, EInPlaceError.
    void Commit();

private:
    // The file's name and layout, its writer once opened, the sheets' names.
    std::unique_ptr<detail::TWorkbookExportState> state_;
};

}  // namespace xlsfile
