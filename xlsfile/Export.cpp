// The whole-table exports: one loop that opens the file, applies the layout's
// caps, walks the table and counts what it left out; a grid and a data set
// differ only in how they walk and how a value becomes a cell.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "Books.h"
#include "ColumnChoice.h"
#include "ExportSinks.h"
#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/detail/SaveSet.h"
#include "platform/detail/Utf8.h"

namespace xlsfile {

using platform::String;
using platform::TField;

namespace {

using platform::detail::TSaveSet;

// What a column shows before its values are known: about a reader's default.
constexpr double DefaultWidth = 8;

// Replacing the file the records come from would destroy the source, and
// one written in place would be emptied at once: refused before it is opened.
void RefuseInputs(platform::TDataSet& dataSet, const String& fileName) {
    for (const String& input : dataSet.InputFiles())
        if (platform::SameFile(input, fileName))
            throw platform::Exception("Cannot export to " + fileName + ": it is the file the data is read from");
}

using detail::TCell;

// Links and filters are records of a file of sheets; a filter's buttons
// stand on the heading.
void RefuseLinksAndFilter(const TExportOptions& options) {
    if (!options.Layout.HoldsSheets() && (!options.Links.empty() || options.Filter))
        throw platform::Exception(String(options.Filter ? "A filter needs" : "Links need") +
                                  " a file of sheets: the classic and portable layouts have none");
    if (options.Filter && !options.Heading)
        throw platform::Exception("A filter's buttons stand on the heading row, and the export has none");
}
using detail::TWorkbookSink;
using detail::TWorksheetSink;

// A grid of strings, walked column by column (the order its files have always
// had) or, into a workbook, row by row; every cell a text.
class TGridTable {
public:
    explicit TGridTable(const platform::TStringCells& grid) : grid_(grid) {}

    int ColumnCount() const { return grid_.ColCount(); }
    std::uint64_t RowCount() const { return static_cast<std::uint64_t>(std::max(grid_.RowCount(), 0)); }
    template <typename Sink>
    static std::uint32_t RowSlots(const Sink& sink) { return sink.GridRowSlots(); }
    // Every cell a text in General.
    const detail::TFormatTable& FormatTable() const { return formats_; }
    double FormattedWidth(int, double widest) const { return widest; }

    // The fixed rows are the grid's headings.
    std::uint32_t HeadingRows() const { return static_cast<std::uint32_t>(std::max(grid_.FixedRows, 0)); }
    double FirstWidth(int) const { return DefaultWidth; }
    // A grid has no filter.
    bool Filtered() const { return false; }

    // Writes the first columns of as many rows as there are slots for (the
    // heading rows in the heading's style when asked); returns the rows
    // written. Column by column, or row by row where the sink streams rows.
    template <typename Sink>
    std::uint32_t Write(Sink& sink, int columns, std::uint32_t slots, bool headings) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(RowCount(), slots));
        const std::uint32_t headingRows = headings ? std::min(HeadingRows(), rows) : 0;
        const auto put = [&](std::uint32_t row, int col) {
            sink.Put(row, static_cast<std::uint16_t>(col),
                     TCell::Text(grid_.Cells(col, static_cast<int>(row)), row < headingRows));
        };
        if constexpr (Sink::RowMajor) {
            for (std::uint32_t row = 0; row < rows; ++row)
                for (int col = 0; col < columns; ++col) put(row, col);
        } else {
            for (int col = 0; col < columns; ++col)
                for (std::uint32_t row = 0; row < rows; ++row) put(row, col);
        }
        return rows;
    }
    std::uint64_t RowsLeftOut(std::uint32_t written) const { return RowCount() - written; }

private:
    const platform::TStringCells& grid_;
    detail::TFormatTable formats_;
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

// A field decided through its own reading (it raises, naming itself, for a
// value its kind cannot read), out of the loop's way.
// With links, a text of a link column may become one.
template <typename Sink>
[[gnu::noinline]] void PutField(Sink& sink, std::uint32_t row, std::uint16_t col, TField& field,
                                const detail::TColumnLook& look, detail::TSheetLinks& links) {
    detail::DecideCell(detail::TFieldSource{field}, sink.Kinds(), row, col, sink.Report(), look,
                       [&](const TCell& cell) __attribute__((always_inline)) {
                           if (links.Chosen(col) && cell.type == detail::TCellType::Text) {
                               TCell linked = cell;
                               links.Decide(linked, row, col, sink.Report());
                               sink.Put(row, col, linked);
                               return;
                           }
                           sink.Put(row, col, cell);
                       });
}

// A data set, walked record by record below a heading row of field names
// (unless told not to), each value decided by the cell model (a NULL as the text asked
// for, when one is) in its column's formats. Across the parts of a split export the walk goes on
// where the last part stopped.
class TDataSetTable {
public:
    TDataSetTable(platform::TDataSet& dataSet, const TExportOptions& options)
        : dataSet_(dataSet), countRest_(options.CountRowsLeftOut && !options.Split), heading_(options.Heading),
          filter_(options.Filter && options.Heading), nullText_(options.NullText), links_(options.Links) {
        if (options.Layout.HoldsSheets()) ChooseFormats(options.Formats);
    }
    const detail::TFormatTable& FormatTable() const { return formats_; }
    // A column's width fitted to its widest value as General shows it, and
    // to what its format adds (decimals padded, a percent sign) or shows (a date).
    double FormattedWidth(int col, double widest) const {
        const std::uint16_t format = looks_.empty() ? std::uint16_t{cfGeneral} : looks_[static_cast<std::size_t>(col)].number;
        if (format < std::size(detail::Formats)) return widest;
        const detail::TFormatTable::TRow& row = formats_[format];
        return std::max(widest + row.pad, static_cast<double>(row.shown));
    }

    int ColumnCount() const { return dataSet_.FieldCount(); }
    // The heading row and the records up to the last row (or, without a
    // heading, the records from row 0).
    template <typename Sink>
    static std::uint32_t RowSlots(const Sink& sink) { return sink.LastRow() + 1u; }
    // The records a worksheet holds.
    template <typename Sink>
    std::uint32_t RecordCap(const Sink& sink) const { return RowSlots(sink) - HeadingRows(); }
    // At most this many records in the next file (0: as many as fit).
    void LimitRecords(std::uint32_t records) { limit_ = records; }
    bool Done() const { return started_ && dataSet_.Eof(); }

    std::uint32_t HeadingRows() const { return heading_ ? 1 : 0; }
    // Filter buttons on the heading.
    bool Filtered() const { return filter_; }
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
    template <typename Sink>
    std::uint32_t Write(Sink& sink, int columns, std::uint32_t slots, bool headings) {
        // A data set's fields are the same objects at every record.
        std::vector<TField*> fields;
        std::vector<platform::TFieldType> types;
        for (int i = 0; i < columns; ++i) fields.push_back(&dataSet_.Fields(i)), types.push_back(fields[i]->DataType());
        const std::uint32_t first = HeadingRows();
        if (heading_)
            for (int i = 0; i < columns; ++i) sink.Put(0, static_cast<std::uint16_t>(i), TCell::Text(fields[i]->FieldName(), headings));
        if (limit_ > 0) slots = std::min(slots, first + limit_);
        // Each sheet's links counted on their own, up to its most.
        detail::TSheetLinks links(links_.empty() ? std::vector<bool>() : LinkColumns(fields));

        const detail::TKindTable& kinds = sink.Kinds();
        TTextReport& report = sink.Report();
        std::vector<detail::TColumnLook> lookOf = looks_;
        lookOf.resize(static_cast<std::size_t>(columns));
        const detail::TColumnLook* const looks = lookOf.data();
        // Without a format of its own in any column and without links, the
        // loop is compiled with every look General and no link: no cell pays
        // for them.
        const bool dressed = links.Any() || std::any_of(lookOf.begin(), lookOf.end(), [](const detail::TColumnLook& look) {
            return look.number != cfGeneral || look.text != cfGeneral;
        });
        const TCell nullCell = TCell::Text(nullText_);
        const bool nullAsText = !nullText_.empty();
        std::uint32_t row = first, reading = first;  // the row being written, the one being read
        int col = -1;  // the field being read, or -1 while the data set moves
        const auto records = [&](auto dressing) __attribute__((always_inline)) {
            constexpr bool Dressed = decltype(dressing)::value;
            for (; !dataSet_.Eof() && row < slots; ++row) {
                // A record held as values is read with no call per value.
                const platform::TValue* values = dataSet_.CurrentValues();
                for (col = 0; col < columns; ++col) {
                    const auto c = static_cast<std::uint16_t>(col);
                    const detail::TColumnLook& look = Dressed ? looks[col] : detail::GeneralLook;
                    if (values) {
                        const detail::TValueSource value{values[col], types[col], {}};
                        if (nullAsText && value.IsNull()) sink.Put(row, c, nullCell);
                        else if (!detail::DecideCell(value, kinds, row, c, report, look,
                                                     [&](const TCell& cell) __attribute__((always_inline)) {
                                                         if constexpr (Dressed) {
                                                             if (links.Chosen(c) && cell.type == detail::TCellType::Text) {
                                                                 TCell linked = cell;
                                                                 links.Decide(linked, row, c, report);
                                                                 sink.Put(row, c, linked);
                                                                 return;
                                                             }
                                                         }
                                                         sink.Put(row, c, cell);
                                                     }))
                            PutField(sink, row, c, *fields[col], look, links);
                    } else if (nullAsText && fields[col]->IsNull()) {
                        sink.Put(row, c, nullCell);
                    } else {
                        PutField(sink, row, c, *fields[col], look, links);
                    }
                }
                col = -1;
                reading = row + 1;
                dataSet_.Next();
            }
        };
        try {
            if (!started_) dataSet_.First();
            started_ = true;
            if (dressed) records(std::true_type{});
            else records(std::false_type{});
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

    // Per field, whether its values may become links.
    std::vector<bool> LinkColumns(const std::vector<TField*>& fields) const {
        std::vector<bool> chosen(fields.size(), false);
        for (const int index : ColumnsChosen(links_, fields))
            if (index >= 0) chosen[static_cast<std::size_t>(index)] = true;
        return chosen;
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
    // Each column's formats: the code asked for it (formats, by heading name
    // or number), else the decimals its declared scale gives, else General.
    void ChooseFormats(const std::vector<TColumnFormat>& formats) {
        std::vector<TField*> fields;
        for (int i = 0; i < dataSet_.FieldCount(); ++i) fields.push_back(&dataSet_.Fields(i));
        looks_.assign(fields.size(), {});
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string scaled = detail::DecimalsCode(fields[i]->DecimalScale());
            if (!scaled.empty()) looks_[i].number = formats_.Add(scaled);
        }
        std::vector<TColumnRef> refs;
        for (const TColumnFormat& format : formats) refs.push_back(format.column);
        const std::vector<int> chosen = ColumnsChosen(refs, fields);
        for (std::size_t k = 0; k < formats.size(); ++k) {
            if (chosen[k] < 0) continue;  // a column of another sheet
            detail::TColumnLook& look = looks_[static_cast<std::size_t>(chosen[k])];
            look.number = formats_.Add(formats[k].code);
            look.text = formats_[look.number].text ? look.number : std::uint16_t{cfGeneral};
        }
    }

    platform::TDataSet& dataSet_;
    detail::TFormatTable formats_;
    std::vector<detail::TColumnLook> looks_;  // by column; empty: every one General
    bool countRest_;
    bool heading_;
    bool filter_;
    String nullText_;
    std::vector<TColumnRef> links_;
    std::uint32_t limit_ = 0;
    bool started_ = false;
};

// A column's width: its widest value with a little room, within a floor and a
// ceiling (a long note must not make a column three screens wide).
double FittedWidth(double characters) { return std::clamp(characters + 2.0, 6.0, 60.0); }

// The number of columns an export writes of count, and the classic layout's
// column bound raised to cover them.
template <typename Sink>
int ColumnsToWrite(Sink& sink, int count) {
    const int columns = static_cast<int>(
        std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(count, 0)), sink.ColumnLimit()));
    sink.CoverColumns(count);
    return columns;
}

template <detail::CellSink Sink, typename Table>
TExportResult WriteTable(Sink&& writer, Table& table, const TExportOptions& options);

// The export as a save of one file: on any failure the file is given up at
// once, so that what that leaves is said in the message.
template <typename Table>
TExportResult ExportTable(Table& table, const String& FileName, const TExportOptions& options) {
    detail::TWorksheetFile file(FileName, options.Layout);
    TSaveSet save;
    save.Add(*file.stream);
    TExportResult result;
    try {
        result = WriteTable(TWorksheetSink(file), table, options);
        file.WriteEOFUnpublished();
    } catch (const std::exception& e) {
        save.Fail(e);
    }
    save.Publish();
    result.Files.push_back({FileName, result.RowsWritten, result.Text, String()});
    return result;
}

template <detail::CellSink Sink, typename Table>
TExportResult WriteTable(Sink&& writer, Table& table, const TExportOptions& options) {
    writer.UseFormats(table.FormatTable());
    const int columnCount = table.ColumnCount();
    const int columns = ColumnsToWrite(writer, columnCount);
    TExportResult result;
    result.ColsLeftOut = static_cast<std::uint32_t>(std::max(columnCount, 0) - columns);

    // The widths stand before DIMENSIONS and are known at the end: they are
    // written first from what is known then and set when the rows are done.
    const bool presentation = options.Presentation && writer.Presents();
    writer.Open();
    if (presentation)
        for (int col = 0; col < columns; ++col)
            writer.ColWidth(static_cast<std::uint16_t>(col), FittedWidth(table.FirstWidth(col)));
    writer.OpenCells();
    result.RowsWritten = table.Write(writer, columns, Table::RowSlots(writer), presentation);
    result.RowsLeftOut = table.RowsLeftOut(result.RowsWritten);
    if (presentation) {
        for (int col = 0; col < columns; ++col)
            writer.ColWidth(static_cast<std::uint16_t>(col),
                            FittedWidth(table.FormattedWidth(col, writer.WidestValue(static_cast<std::uint16_t>(col)))));
        writer.FreezeRows(std::min<std::uint32_t>(table.HeadingRows(), result.RowsWritten + 1u));
    }
    if (table.Filtered() && columns > 0) writer.Filter(static_cast<std::uint16_t>(columns));
    result.Text = writer.Report();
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

// A data set in as many files as it takes, saved as one set: every part is
// written and synced under a temporary name, and the parts take their names
// only when all of them are complete.
TExportResult ExportParts(TDataSetTable& table, platform::TDataSet& dataSet, const String& FileName,
                          const TExportOptions& options) {
    // The parts are files beside the first: a device or a pipe has no "beside".
    struct stat named {};
    if (::stat(FileName.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        throw platform::Exception("Cannot split into " + FileName + ": it is no regular file");
    std::vector<std::unique_ptr<detail::TWorksheetFile>> parts;
    TSaveSet save;  // after the parts: done with their streams before they go
    TExportResult result;
    try {
        for (std::uint32_t part = 1;; ++part) {
            const String name = PartName(FileName, part);
            RefuseInputs(dataSet, name);
            parts.push_back(std::make_unique<detail::TWorksheetFile>(name, options.Layout));
            detail::TWorksheetFile& file = *parts.back();
            save.Add(*file.stream);
            const std::uint32_t cap = table.RecordCap(TWorksheetSink(file));
            table.LimitRecords(options.SplitEvery > 0 ? std::min(options.SplitEvery, cap) : cap);
            const TExportResult written = WriteTable(TWorksheetSink(file), table, options);
            file.WriteEOFUnpublished();
            result.RowsWritten += written.RowsWritten;
            result.ColsLeftOut = written.ColsLeftOut;
            if (result.Files.empty()) result.Text = written.Text;
            result.Files.push_back({name, written.RowsWritten, written.Text, String()});
            if (table.Done()) break;
        }
    } catch (const std::exception& e) {
        save.Fail(e);
    }
    // Every part is complete: they take their names, in order.
    save.Publish();
    // A part of an earlier, longer export that this one did not rewrite.
    for (auto part = static_cast<std::uint32_t>(parts.size()) + 1;; ++part) {
        const String name = PartName(FileName, part);
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) break;
        result.EarlierParts.push_back(name);
    }
    return result;
}

// The name of a sheet no name was asked for: "Sheet1", "Sheet2", ...
String DefaultSheetName(std::uint32_t part) { return "Sheet" + std::to_string(part); }

// The records a data set table puts in the next sheet of a book whose
// sheets end at lastRow; a grid has one sheet.
void LimitSheet(TDataSetTable& table, const TExportOptions& options, std::uint32_t lastRow) {
    const std::uint32_t cap = lastRow + 1u - table.HeadingRows();
    table.LimitRecords(options.SplitEvery > 0 ? std::min(options.SplitEvery, cap) : cap);
}
void LimitSheet(TGridTable&, const TExportOptions&, std::uint32_t) {}
bool MoreSheets(TDataSetTable& table, const TExportOptions& options) { return options.Split && !table.Done(); }
bool MoreSheets(TGridTable&, const TExportOptions&) { return false; }

// A table as one sheet of a workbook or, split, as many as its records take.
// With names (which holds sheetName), the further sheets are named by
// names->AddPart, past every name it holds.
template <typename Book, typename Table>
TExportResult WriteSheets(Book& book, Table& table, const TExportOptions& options, std::string_view sheetName,
                          const String& fileName, TSheetNames* names = nullptr) {
    using Sink = typename detail::TBookFormat<Book>::Sink;
    TExportResult result;
    for (std::uint32_t part = 1;; ++part) {
        const String name = !names ? DefaultSheetName(part) : part == 1 ? String(sheetName) : names->AddPart(sheetName);
        book.AddSheet(name);
        if (options.Split) LimitSheet(table, options, Sink(book).LastRow());
        const TExportResult written = WriteTable(Sink(book), table, options);
        book.EndSheet();
        result.RowsWritten += written.RowsWritten;
        result.RowsLeftOut = written.RowsLeftOut;
        result.ColsLeftOut = written.ColsLeftOut;
        if (result.Files.empty()) result.Text = written.Text;
        result.Files.push_back({fileName, written.RowsWritten, written.Text, name});
        if (!MoreSheets(table, options)) break;
    }
    return result;
}

// A book's file given up on a failure caught by the caller's handler.
[[noreturn]] void FailBook(detail::TBookFile& book, const std::exception& e) {
    TSaveSet save;
    save.Add(book.Stream());
    save.Fail(e);
}

// A book's file complete (or given up, on a failure) and then in place.
void CommitBook(detail::TBookFile& book) {
    TSaveSet save;
    save.Add(book.Stream());
    try {
        book.Visit([](auto& writer) { writer.CommitUnpublished(); });
    } catch (const std::exception& e) {
        save.Fail(e);
    }
    save.Publish();
}

template <typename Table>
TExportResult ExportBook(Table& table, const String& FileName, const TExportOptions& options) {
    detail::TBookFile book(FileName, options.Layout);
    TExportResult result;
    try {
        result = book.Visit([&](auto& writer) { return WriteSheets(writer, table, options, std::string_view(), FileName); });
    } catch (const std::exception& e) {
        FailBook(book, e);
    }
    CommitBook(book);
    return result;
}

}  // namespace

namespace detail {

// The one place a format of sheets is chosen.
TBookFile::TBookFile(const String& fileName, const TLayout& layout) {
    switch (layout.Kind) {
    case TLayoutKind::Workbook: book_ = std::make_unique<TWorkbookWriter>(fileName); return;
    case TLayoutKind::Xlsx: book_ = std::make_unique<TXlsxBook>(fileName); return;
    case TLayoutKind::Classic:
    case TLayoutKind::Portable: break;
    }
    throw platform::Exception("The classic and portable layouts hold one worksheet: they are no book of sheets");
}

}  // namespace detail

void StringGridToXLS(const platform::TStringCells& grid, const String& FileName) {
    StringGridToXLS(grid, FileName, TExportOptions());
}

TExportResult StringGridToXLS(const platform::TStringCells& grid, const String& FileName,
                              const TExportOptions& options) {
    TGridTable table(grid);
    if (options.Layout.HoldsSheets()) return ExportBook(table, FileName, options);
    return ExportTable(table, FileName, options);
}

void DataSetToXLS(platform::TDataSet& dataSet, const String& FileName) {
    DataSetToXLS(dataSet, FileName, TExportOptions());
}

TExportResult DataSetToXLS(platform::TDataSet& dataSet, const String& FileName, const TExportOptions& options) {
    RefuseInputs(dataSet, FileName);
    // Refused before the file is opened rather than left out of it unsaid.
    if (!options.Formats.empty() && !options.Layout.HoldsSheets())
        throw platform::Exception("Number formats of one's own are a file of sheets' (workbook, xlsx): the classic and "
                                  "portable layouts have none");
    RefuseLinksAndFilter(options);
    TDataSetTable table(dataSet, options);
    if (options.Layout.HoldsSheets()) return ExportBook(table, FileName, options);
    if (options.Split) return ExportParts(table, dataSet, FileName, options);
    return ExportTable(table, FileName, options);
}

namespace detail {

// What a TWorkbookExport keeps between its calls. The file is opened with
// the first table, once that table is known not to read from it: a file
// written in place is emptied when it is opened.
class TWorkbookExportState {
public:
    TWorkbookExportState(const String& fileName, const TLayout& layout) : fileName(fileName), layout(layout) {}

    // Raises once an earlier call failed the workbook.
    void RequireNotFailed() const {
        if (failed) throw platform::Exception("The workbook " + fileName + " failed earlier: it is not written");
    }

    // The writer, made (and the file opened) by the first table.
    TBookFile& Usable() {
        RequireNotFailed();
        if (!book) book = std::make_unique<TBookFile>(fileName, layout);
        return *book;
    }

    // A failure caught by the caller's handler: the file given up, the
    // workbook failed, the failure raised with what the file holds.
    [[noreturn]] void Fail(const std::exception& e) {
        failed = true;
        const std::unique_ptr<TBookFile> failedBook = std::move(book);
        if (!failedBook) throw;  // the file was never opened
        FailBook(*failedBook, e);
    }

    // The name sheetName for the next table: a reserved one given up, or taken.
    void TakeName(std::string_view sheetName) {
        for (auto r = reserved.begin(); r != reserved.end(); ++r)
            if (SameSheetName(*r, sheetName)) {
                // Only the very name reserved: another spelling of it is another sheet's.
                if (*r != sheetName) break;
                reserved.erase(r);
                return;
            }
        names.Add(sheetName);
    }

    // The table as the next sheets.
    template <typename Table>
    TExportResult Add(std::string_view sheetName, Table& table, const TExportOptions& options) {
        TBookFile& file = Usable();
        TakeName(sheetName);
        try {
            return file.Visit(
                [&](auto& writer) { return WriteSheets(writer, table, options, sheetName, fileName, &names); });
        } catch (const std::exception& e) {
            Fail(e);
        }
    }

    const String fileName;
    const TLayout layout;
    std::unique_ptr<TBookFile> book;  // none before the first table, nor once failed
    bool failed = false;
    TSheetNames names;                // every sheet's so far, and those reserved
    std::vector<String> reserved;     // reserved, no sheet of theirs added yet
};

}  // namespace detail

TWorkbookExport::TWorkbookExport(const String& FileName, const TLayout& layout) {
    if (!layout.HoldsSheets())
        throw platform::Exception("TWorkbookExport writes a file of sheets: the classic and portable layouts hold one");
    state_ = std::make_unique<detail::TWorkbookExportState>(FileName, layout);
}

TWorkbookExport::~TWorkbookExport() = default;

void TWorkbookExport::ReserveSheetNames(const std::vector<String>& names) {
    for (const String& name : names) {
        state_->names.Add(name);
        state_->reserved.push_back(name);
    }
}

TExportResult TWorkbookExport::AddDataSet(std::string_view sheetName, platform::TDataSet& dataSet,
                                          const TExportOptions& options) {
    state_->RequireNotFailed();
    RefuseInputs(dataSet, state_->fileName);  // before the first table opens the file
    // The book's layout, whatever the options' says (it is not used here).
    TExportOptions sheetOptions = options;
    sheetOptions.Layout = state_->layout;
    RefuseLinksAndFilter(sheetOptions);
    TDataSetTable table(dataSet, sheetOptions);  // its formats checked before the sheet takes its name
    return state_->Add(sheetName, table, sheetOptions);
}

TExportResult TWorkbookExport::AddStringGrid(std::string_view sheetName, const platform::TStringCells& grid,
                                             const TExportOptions& options) {
    TGridTable table(grid);
    return state_->Add(sheetName, table, options);
}

void TWorkbookExport::Commit() {
    detail::TBookFile& book = state_->Usable();
    try {
        CommitBook(book);
    } catch (...) {
        // The file is given up (or, its folder not synced, in place already).
        state_->failed = true;
        state_->book.reset();
        throw;
    }
}

}  // namespace xlsfile
