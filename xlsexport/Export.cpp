#include "Export.h"

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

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
// runs) and its parameters.
struct TSheetWork {
    String name;
    String query;
    platform::TQueryParams params;
};

std::vector<TSheetWork> SheetsOf(const TArguments& args) {
    std::vector<TSheetWork> work;
    if (args.sheets.empty()) {
        work.push_back({"Sheet1", ReadQuery(args), args.params});
        return work;
    }
    for (const TSheetArguments& sheet : args.sheets) work.push_back({sheet.name, ReadQuery(sheet), sheet.params});
    return work;
}

// The queries of one call: one snapshot when asked and the source's kind
// offers it, else each query opened on its own, read at the moment it is
// opened.
class TQueries {
public:
    TQueries(const String& source, bool snapshot) : source_(source), kind_(SourceFor(source)) {
        if (snapshot && kind_.OpenSnapshot) snapshot_ = kind_.OpenSnapshot(source);
    }
    std::unique_ptr<platform::TDataSet> Open(const String& sql, const platform::TQueryParams& params) {
        lastRead_ = snapshot_ ? snapshot_->Taken() : std::chrono::system_clock::now();
        return snapshot_ ? snapshot_->Query(sql, params) : kind_.Open(source_, sql, params);
    }
    std::chrono::system_clock::time_point LastRead() const { return lastRead_; }
    // Ends the read transaction, once the last query is read.
    void End() { snapshot_.reset(); }

private:
    const String& source_;
    const platform::TSourceKind& kind_;
    std::unique_ptr<platform::TSnapshot> snapshot_;
    std::chrono::system_clock::time_point lastRead_;
};

// Where the sheets go, chosen once: a file of the one query's own
// (DataSetToXLS: one sheet a file in the classic and portable layouts, and a
// workbook's split sheets named Sheet2, Sheet3, ...), or the sheets of one
// workbook, each named, the file taking its name at Commit().
class TSheetSink {
public:
    TSheetSink(const String& output, const std::vector<String>& names, bool workbook) : output_(output) {
        if (!workbook) return;
        book_.emplace(output);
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
    return options;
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
    const std::vector<TSheetWork> work = SheetsOf(args);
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
    TQueries queries(args.source, named);
    TSheetSink sink(args.output, names, named);

    std::vector<TSheetWritten> written;
    std::vector<TQueryRead> read;
    for (const TSheetWork& sheet : work) {
        const String label = named ? sheet.name : String();
        try {
            std::unique_ptr<platform::TDataSet> source = queries.Open(sheet.query, sheet.params);
            // A statement that returns nothing (BEGIN, a PRAGMA, a write a
            // source let through) would replace the file with an empty sheet.
            if (source->FieldCount() == 0)
                throw platform::Exception("The query returns no columns: there is nothing to export");
            progress.Sheet(label);
            TWatchedDataSet watched(*source, progress, rowCap);
            written.push_back({label, sink.Add(sheet.name, watched, options), static_cast<unsigned>(source->FieldCount()),
                               watched.CountStopped()});
            read.push_back({sheet.name, sheet.query, sheet.params, written.back().result.RowsWritten, queries.LastRead()});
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
