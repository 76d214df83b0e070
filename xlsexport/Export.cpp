#include "Export.h"

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "ColumnChoice.h"
#include "Messages.h"
#include "QueriesSheet.h"
#include "Sources.h"
#include "WatchedDataSet.h"
#include "XLSWorkbook.h"
#include "platform/detail/SaveSet.h"

namespace xlsexport {

using platform::String;

namespace {

// One sheet to write: its name, its query's text (read before anything
// runs) and its parameters; or a table's SOURCE of its own.
struct TSheetWork {
    String name;
    String query;
    platform::TQueryParams params;
    String table;  // a CSV or TSV SOURCE, read whole; empty: the query's
};

std::vector<TSheetWork> SheetsOf(const TArguments& args, bool table) {
    std::vector<TSheetWork> work;
    if (args.sheets.empty()) {
        if (table) work.push_back({"Sheet1", String(), {}, args.source});
        else work.push_back({"Sheet1", ReadQuery(args), args.params, String()});
        return work;
    }
    for (const TSheetArguments& sheet : args.sheets) {
        if (!sheet.source.empty()) work.push_back({sheet.name, String(), {}, sheet.source});
        else work.push_back({sheet.name, ReadQuery(sheet), sheet.params, String()});
    }
    return work;
}

// The queries of one call: one snapshot when asked and the source's kind
// offers it, else each query opened on its own, read at the moment it is
// opened. A table is opened by its own kind, with the table options.
class TQueries {
public:
    TQueries(const String& source, bool snapshot, const platform::TTableOptions& table)
        : source_(source), table_(table) {
        if (source.empty()) return;  // the tables' form: each sheet names its own
        kind_ = &SourceFor(source);
        if (snapshot && kind_->OpenSnapshot) snapshot_ = kind_->OpenSnapshot(source);
    }
    std::unique_ptr<platform::TDataSet> Open(const TSheetWork& sheet) {
        lastRead_ = snapshot_ ? snapshot_->Taken() : std::chrono::system_clock::now();
        if (!sheet.table.empty()) return SourceFor(sheet.table).OpenTable(sheet.table, table_);
        return snapshot_ ? snapshot_->Query(sheet.query, sheet.params) : kind_->Open(source_, sheet.query, sheet.params);
    }
    std::chrono::system_clock::time_point LastRead() const { return lastRead_; }
    // Ends the read transaction, once the last query is read.
    void End() { snapshot_.reset(); }

private:
    String source_;
    const platform::TTableOptions& table_;
    const platform::TSourceKind* kind_ = nullptr;
    std::unique_ptr<platform::TSnapshot> snapshot_;
    std::chrono::system_clock::time_point lastRead_;
};

// Where the sheets go, chosen once: a file of the one query's own
// (DataSetToXLS: one sheet a file in the classic and portable layouts, and a
// workbook's or an xlsx's split sheets named Sheet2, Sheet3, ...), or the
// sheets of one file of the layout (the workbook or the xlsx), each named,
// the file taking its name at Commit().
class TSheetSink {
public:
    TSheetSink(const String& output, const std::vector<String>& names, bool named, const xlsfile::TLayout& layout)
        : output_(output) {
        if (!named) return;
        book_.emplace(output, layout);
        book_->ReserveSheetNames(names);
    }
    TSheetSink(const TSheetSink&) = delete;
    TSheetSink& operator=(const TSheetSink&) = delete;

    // Writes the data set from its first record; the one query's file is
    // complete and in place on return.
    xlsfile::TExportResult Add(const String& name, platform::TDataSet& dataSet, const xlsfile::TExportOptions& options) {
        return book_ ? book_->AddDataSet(name, dataSet, options) : xlsfile::DataSetToXLS(dataSet, output_, options);
    }
    void Commit() {
        if (book_) book_->Commit();
    }

private:
    const String& output_;
    std::optional<xlsfile::TWorkbookExport> book_;
};

xlsfile::TExportOptions OptionsOf(const TArguments& args) {
    xlsfile::TExportOptions options;
    options.Layout = args.layout;
    options.CountRowsLeftOut = true;
    options.Heading = args.heading;
    options.NullText = args.nullText;
    options.Split = args.split;
    options.SplitEvery = args.splitEvery;
    options.Formats = args.formats;
    options.Links = args.links;
    options.Filter = args.filter;
    return options;
}

// The columns the options name, to be found in some sheet.
TColumnsNamed ColumnsNamedBy(const TArguments& args) {
    TColumnsNamed named;
    std::vector<TColumnChoice> columns;
    std::vector<String> given;
    for (const TColumnFormat& format : args.formats) {
        columns.push_back(format.column);
        given.push_back(ColumnText(format.column) + "=" + format.code);
    }
    named.Add("--format", columns, given);
    std::vector<String> linkGiven;
    for (const TColumnChoice& link : args.links) linkGiven.push_back(ColumnText(link));
    named.Add("--link", args.links, linkGiven);
    return named;
}

// A data set's fields, as the columns are chosen among them.
std::vector<platform::TField*> FieldsOf(platform::TDataSet& dataSet) {
    std::vector<platform::TField*> fields;
    for (int i = 0; i < dataSet.FieldCount(); ++i) fields.push_back(&dataSet.Fields(i));
    return fields;
}

// A sheet's failure, named, as the kind of failure it was (caught by the
// caller's handler): a file written in place or left behind is what the exit
// status and the message must tell.
[[noreturn]] void FailSheet(const String& sheet, const std::exception& failed) {
    platform::detail::Reraise(failed, SheetFailure(sheet, failed.what()));
}

}  // namespace

int Export(const TArguments& args) {
    // Every query is read (standard input too) before the source is asked.
    const bool table = !args.source.empty() && SourceFor(args.source).OpenTable;
    const std::vector<TSheetWork> work = SheetsOf(args, table);
    // The several-sheet form names its sheets in every line and reads them
    // in one snapshot; the one-query form's lines name none.
    const bool named = !args.sheets.empty() || args.queriesSheet;
    std::vector<String> names;
    for (const TSheetWork& sheet : work) names.push_back(sheet.name);
    if (args.queriesSheet) names.emplace_back(QueriesSheetName);

    const xlsfile::TExportOptions options = OptionsOf(args);
    // Split, every row is written: none is only counted.
    const std::uint64_t rowCap =
        args.split ? std::numeric_limits<std::uint64_t>::max() : xlsfile::RecordCap(args.layout, args.heading);
    TProgressLine progress(!args.quiet && ::isatty(STDERR_FILENO), rowCap);
    TQueries queries(table ? String() : args.source, named, args.table);
    TSheetSink sink(args.output, names, named, args.layout);
    TColumnsNamed columnsNamed = ColumnsNamedBy(args);

    std::vector<TSheetWritten> written;
    std::vector<TQueryRead> read;
    for (const TSheetWork& sheet : work) {
        const String label = named ? sheet.name : String();
        std::unique_ptr<platform::TDataSet> source;
        try {
            source = queries.Open(sheet);
            // A statement that returns nothing (BEGIN, a PRAGMA, a write a
            // source let through) would replace the file with an empty sheet.
            if (source->FieldCount() == 0)
                throw platform::Exception("The query returns no columns: there is nothing to export");
            // Every sheet's columns known once the last one opens: a column
            // no sheet has is refused before that sheet is written.
            columnsNamed.Note(FieldsOf(*source));
            if (&sheet == &work.back()) columnsNamed.RefuseMissing();
            progress.Sheet(label);
            TWatchedDataSet watched(*source, progress, rowCap);
            written.push_back({label, sink.Add(sheet.name, watched, options), static_cast<unsigned>(source->FieldCount()),
                               watched.CountStopped()});
            if (const auto* misfits = dynamic_cast<const platform::TReportsMisfits*>(source.get()))
                written.back().misfits = misfits->Misfits();
            read.push_back({sheet.name, sheet.table.empty() ? sheet.query : sheet.table, sheet.params,
                            written.back().result.RowsWritten, queries.LastRead()});
        } catch (const EWrongCommandLine&) {
            progress.Clear();
            throw;  // the command line's, not the sheet's
        } catch (const std::exception& failed) {
            progress.Clear();
            if (!named) throw;
            FailSheet(sheet.name, failed);
        }
    }
    queries.End();
    progress.Clear();
    if (args.queriesSheet) {
        const std::unique_ptr<platform::TMemDataSet> table = QueriesTable(read);
        try {
            written.push_back({QueriesSheetName, sink.Add(QueriesSheetName, *table, xlsfile::TExportOptions()),
                               static_cast<unsigned>(table->FieldCount()), false});
        } catch (const std::exception& failed) {
            FailSheet(QueriesSheetName, failed);
        }
    }
    sink.Commit();
    if (args.quiet) return 0;
    for (const String& line : ReportLines(args.output, args.layout, written))
        std::fprintf(stderr, "xlsexport: %s\n", line.c_str());
    return 0;
}

}  // namespace xlsexport
