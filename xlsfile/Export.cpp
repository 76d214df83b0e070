// The whole-table exports: one loop that opens the file, applies the layout's
// caps, walks the table and counts what it left out; a grid and a data set
// differ only in how they walk and how a value becomes a cell.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Layout.h"
#include "XLSFile.h"
#include "platform/detail/Utf8.h"

namespace xlsfile {

using platform::String;
using platform::TField;

namespace {

// What a column shows before its values are known: about a reader's default.
constexpr double DefaultWidth = 8;

// A grid of strings, walked column by column (the order its files have always
// had), every cell a LABEL.
class TGridTable {
public:
    explicit TGridTable(const platform::TStringCells& grid) : grid_(grid) {}

    int ColumnCount() const { return grid_.ColCount(); }
    std::uint64_t RowCount() const { return static_cast<std::uint64_t>(std::max(grid_.RowCount(), 0)); }
    // The classic grid keeps rows 0 .. MaxRows - 1, as its files always had;
    // the portable one every row up to its last, MaxRows.
    static std::uint32_t RowSlots(const TXLSWriter& writer) {
        return writer.Layout().IsPortable() ? writer.MaxRows + 1u : writer.MaxRows;
    }

    // The fixed rows are the grid's headings.
    std::uint32_t HeadingRows() const { return static_cast<std::uint32_t>(std::max(grid_.FixedRows, 0)); }
    double FirstWidth(int) const { return DefaultWidth; }

    // Writes the first columns of as many rows as there are slots for (the
    // heading rows in the heading's style when asked); returns the rows written.
    std::uint32_t Write(TXLSWriter& writer, int columns, std::uint32_t slots, bool headings) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(RowCount(), slots));
        const std::uint32_t headingRows = headings ? std::min(HeadingRows(), rows) : 0;
        for (int col = 0; col < columns; ++col) {
            const auto c = static_cast<std::uint16_t>(col);
            std::uint32_t row = 0;
            for (; row < headingRows; ++row)
                writer.CellHeading(static_cast<std::uint16_t>(row), c, grid_.Cells(col, static_cast<int>(row)));
            for (; row < rows; ++row)
                writer.CellStr(static_cast<std::uint16_t>(row), c, grid_.Cells(col, static_cast<int>(row)));
        }
        return rows;
    }
    std::uint64_t RowsLeftOut(std::uint32_t written) const { return RowCount() - written; }

private:
    const platform::TStringCells& grid_;
};

// "At row 15001, column 3 'amount': <what>" (rows and columns from 1, the
// heading row being row 1), or "At row 15001: <what>" when the data set
// failed to move there.
String SourceErrorAt(std::uint32_t row, int col, const std::vector<TField*>& fields, const char* what) {
    String where = "At row " + std::to_string(row + 1);
    if (col >= 0)
        where += ", column " + std::to_string(col + 1) + " " +
                 platform::QuotedExcerpt(fields[static_cast<std::size_t>(col)]->FieldName());
    return where + ": " + what;
}

// A data set, walked record by record below a heading row of field names
// (unless told not to), each value by WriteField (a NULL as the text asked
// for, when one is). Across the parts of a split export the walk goes on
// where the last part stopped.
class TDataSetTable {
public:
    TDataSetTable(platform::TDataSet& dataSet, const TExportOptions& options)
        : dataSet_(dataSet), countRest_(options.CountRowsLeftOut && !options.Split), heading_(options.Heading),
          nullText_(options.NullText) {}

    int ColumnCount() const { return dataSet_.FieldCount(); }
    // The heading row and the records up to row MaxRows (or, without a
    // heading, the records from row 0).
    static std::uint32_t RowSlots(const TXLSWriter& writer) { return writer.MaxRows + 1u; }
    // The records a worksheet holds.
    std::uint32_t RecordCap(const TXLSWriter& writer) const { return RowSlots(writer) - HeadingRows(); }
    // At most this many records in the next file (0: as many as fit).
    void LimitRecords(std::uint32_t records) { limit_ = records; }
    bool Done() const { return started_ && dataSet_.Eof(); }

    std::uint32_t HeadingRows() const { return heading_ ? 1 : 0; }
    // Before any record: the heading, and what the field's kind shows.
    double FirstWidth(int col) {
        TField& field = dataSet_.Fields(col);
        const double heading =
            heading_ ? detail::HeadingWidth(platform::detail::Utf8CharacterCount(field.FieldName())) : 0.0;
        double kind = DefaultWidth;
        switch (field.DataType()) {
        case platform::ftDate: kind = 10; break;
        case platform::ftTime: kind = 8; break;
        case platform::ftDateTime:
        case platform::ftSQLTimeStamp: kind = 19; break;
        default: break;
        }
        return std::max(heading, kind);
    }

    // Writes the heading row (in the heading's style when asked) and up to
    // slots - 1 records below it; returns the records written. The data set
    // is left where the loop stopped.
    std::uint32_t Write(TXLSWriter& writer, int columns, std::uint32_t slots, bool headings) {
        // A data set's fields are the same objects at every record.
        std::vector<TField*> fields;
        std::vector<platform::TFieldType> types;
        for (int i = 0; i < columns; ++i) fields.push_back(&dataSet_.Fields(i)), types.push_back(fields[i]->DataType());
        const std::uint32_t first = HeadingRows();
        if (heading_)
            for (int i = 0; i < columns; ++i) {
                if (headings) writer.CellHeading(0, static_cast<std::uint16_t>(i), fields[i]->FieldName());
                else writer.CellStr(0, static_cast<std::uint16_t>(i), fields[i]->FieldName());
            }
        if (limit_ > 0) slots = std::min(slots, first + limit_);

        std::uint32_t row = first, reading = first;  // the row being written, the one being read
        int col = -1;  // the field being read, or -1 while the data set moves
        try {
            if (!started_) dataSet_.First();
            started_ = true;
            for (; !dataSet_.Eof() && row < slots; ++row) {
                // A record held as values is read with no call per value.
                const platform::TValue* values = dataSet_.CurrentValues();
                for (col = 0; col < columns; ++col) {
                    const auto r = static_cast<std::uint16_t>(row), c = static_cast<std::uint16_t>(col);
                    const bool isNull = values ? values[col].Form == platform::TValueForm::Null : fields[col]->IsNull();
                    if (!nullText_.empty() && isNull) writer.CellStr(r, c, nullText_);
                    else if (!values || !writer.WriteValue(r, c, values[col], types[col])) writer.WriteField(r, c, *fields[col]);
                }
                col = -1;
                reading = row + 1;
                dataSet_.Next();
            }
        } catch (const platform::EStreamError&) {
            throw;  // the file's own errors name the file
        } catch (const detail::ECellError&) {
            throw;  // and the writer's refusals their cell
        } catch (const platform::Exception& e) {
            // The source's error, at the row (and field) where it came, as a reader numbers them.
            throw platform::Exception(SourceErrorAt(col < 0 ? reading : row, col, fields, e.what()));
        }
        return row - first;
    }

    // The records past the cap, when asked to count them (before the file is
    // complete, so that an error or an interruption while counting still
    // leaves the earlier file as it was).
    std::uint64_t RowsLeftOut(std::uint32_t written) {
        std::uint64_t rest = 0;
        if (!countRest_) return rest;
        try {
            for (; !dataSet_.Eof(); dataSet_.Next()) ++rest;
        } catch (const platform::EStreamError&) {
            throw;
        } catch (const platform::Exception& e) {
            throw platform::Exception("While counting the rows left out, at row " +
                                      std::to_string(written + rest + HeadingRows() + 1) + ": " + e.what());
        }
        return rest;
    }

private:
    platform::TDataSet& dataSet_;
    bool countRest_;
    bool heading_;
    String nullText_;
    std::uint32_t limit_ = 0;
    bool started_ = false;
};

// A column's width: its widest value with a little room, within a floor and a
// ceiling (a long note must not make a column three screens wide).
double FittedWidth(double characters) { return std::clamp(characters + 2.0, 6.0, 60.0); }

// The number of columns an export writes of count, and the classic layout's
// column bound raised to cover them.
int ColumnsToWrite(TXLSWriter& writer, int count) {
    const int columns = static_cast<int>(
        std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(count, 0)), writer.ColumnLimit()));
    if (count > writer.MaxCols) writer.MaxCols = static_cast<std::uint16_t>(std::min(count, 0xFFFE) + 1);
    return columns;
}

template <typename Table>
TExportResult WriteTable(TXLSWriter& writer, Table& table, const TExportOptions& options);

// The export, and on any failure the unfinished file removed at once, so that
// a removal that fails too is said in the message.
template <typename Table>
TExportResult ExportTable(Table& table, const String& FileName, const TExportOptions& options) {
    TXLSWriter writer(FileName, options.Layout);
    try {
        TExportResult result = WriteTable(writer, table, options);
        writer.WriteEOF();
        result.Files.push_back({FileName, result.RowsWritten, result.Text});
        return result;
    } catch (const std::exception& e) {
        const String leftover = writer.Stream ? writer.Stream->Discard() : String();
        if (leftover.empty()) throw;
        throw platform::EStreamError(String(e.what()) + "; " + leftover);
    }
}

template <typename Table>
TExportResult WriteTable(TXLSWriter& writer, Table& table, const TExportOptions& options) {
    const int columnCount = table.ColumnCount();
    const int columns = ColumnsToWrite(writer, columnCount);
    TExportResult result;
    result.ColsLeftOut = static_cast<std::uint32_t>(std::max(columnCount, 0) - columns);

    // The widths stand before DIMENSIONS and are known at the end: they are
    // written first from what is known then and set when the rows are done.
    const bool presentation = options.Presentation && writer.Layout().IsPortable();
    writer.WriteBOF();
    if (presentation)
        for (int col = 0; col < columns; ++col)
            writer.ColWidth(static_cast<std::uint16_t>(col), FittedWidth(table.FirstWidth(col)));
    writer.WriteDimension();
    result.RowsWritten = table.Write(writer, columns, Table::RowSlots(writer), presentation);
    result.RowsLeftOut = table.RowsLeftOut(result.RowsWritten);
    if (presentation) {
        for (int col = 0; col < columns; ++col)
            writer.ColWidth(static_cast<std::uint16_t>(col),
                            FittedWidth(writer.WidestValue(static_cast<std::uint16_t>(col))));
        writer.FreezeRows(static_cast<std::uint16_t>(std::min<std::uint32_t>(table.HeadingRows(), result.RowsWritten + 1u)));
    }
    result.Text = writer.TextReport();
    return result;
}

// "out.xls", then "out-2.xls", "out-3.xls", ...: the number before the
// extension of the file's name (or at its end, when it has none).
String PartName(const String& fileName, std::uint32_t part) {
    if (part == 1) return fileName;
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    const bool hasExtension = dot != String::npos && (slash == String::npos || dot > slash + 1);
    const std::size_t at = hasExtension ? dot : fileName.size();
    return fileName.substr(0, at) + "-" + std::to_string(part) + fileName.substr(at);
}

// A data set in as many files as it takes, saved as one: every part is
// written and synced under a temporary name, and the parts take their names
// only when all of them are complete.
TExportResult ExportParts(TDataSetTable& table, platform::TDataSet& dataSet, const String& FileName,
                          const TExportOptions& options) {
    // The parts are files beside the first: a device or a pipe has no "beside".
    struct stat named {};
    if (::stat(FileName.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        throw platform::Exception("Cannot split into " + FileName + ": it is no regular file");
    std::vector<std::unique_ptr<TXLSWriter>> parts;
    TExportResult result;
    try {
        for (std::uint32_t part = 1;; ++part) {
            const String name = PartName(FileName, part);
            for (const String& input : dataSet.InputFiles())
                if (platform::SameFile(input, name))
                    throw platform::Exception("Cannot export to " + name + ": it is the file the data is read from");
            parts.push_back(std::make_unique<TXLSWriter>(name, options.Layout));
            TXLSWriter& writer = *parts.back();
            const std::uint32_t cap = table.RecordCap(writer);
            table.LimitRecords(options.SplitEvery > 0 ? std::min(options.SplitEvery, cap) : cap);
            const TExportResult written = WriteTable(writer, table, options);
            writer.WriteEOFUnpublished();
            result.RowsWritten += written.RowsWritten;
            result.ColsLeftOut = written.ColsLeftOut;
            if (result.Files.empty()) result.Text = written.Text;
            result.Files.push_back({name, written.RowsWritten, written.Text});
            if (table.Done()) break;
        }
    } catch (const std::exception& e) {
        String leftovers;
        for (auto& writer : parts)
            if (const String note = writer->Stream->Discard(); !note.empty()) leftovers += "; " + note;
        if (leftovers.empty()) throw;
        throw platform::EStreamError(String(e.what()) + leftovers);
    }
    // Every part is complete: they take their names, in order.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        try {
            parts[i]->Stream->Publish();
        } catch (const platform::ENotSyncedError&) {
            throw;
        } catch (const std::exception& e) {
            if (i == 0) throw;
            String done;
            for (std::size_t k = 0; k < i; ++k) done += (k ? ", " : "") + result.Files[k].FileName;
            throw platform::EStreamError(String(e.what()) + "; " + done + (i == 1 ? " was" : " were") +
                                         " already replaced");
        }
    }
    // A part of an earlier, longer export that this one did not rewrite.
    for (auto part = static_cast<std::uint32_t>(parts.size()) + 1;; ++part) {
        const String name = PartName(FileName, part);
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) break;
        result.EarlierParts.push_back(name);
    }
    return result;
}

}  // namespace

void StringGridToXLS(const platform::TStringCells& grid, const String& FileName) {
    StringGridToXLS(grid, FileName, TExportOptions());
}

TExportResult StringGridToXLS(const platform::TStringCells& grid, const String& FileName,
                              const TExportOptions& options) {
    TGridTable table(grid);
    return ExportTable(table, FileName, options);
}

void DataSetToXLS(platform::TDataSet& dataSet, const String& FileName) {
    DataSetToXLS(dataSet, FileName, TExportOptions());
}

TExportResult DataSetToXLS(platform::TDataSet& dataSet, const String& FileName, const TExportOptions& options) {
    // Replacing the file the records come from would destroy the source.
    for (const String& input : dataSet.InputFiles())
        if (platform::SameFile(input, FileName))
            throw platform::Exception("Cannot export to " + FileName + ": it is the file the data is read from");
    TDataSetTable table(dataSet, options);
    if (options.Split) return ExportParts(table, dataSet, FileName, options);
    return ExportTable(table, FileName, options);
}

}  // namespace xlsfile
