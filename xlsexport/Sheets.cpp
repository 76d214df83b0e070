#include "Sheets.h"

#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <limits>
#include <memory>

#include "Messages.h"
#include "Sources.h"
#include "WatchedDataSet.h"
#include "XLSWorkbook.h"
#include "platform/MemDataSet.h"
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

// What was written for one query: its sheets, and when its rows were read.
struct TSheetDone {
    xlsfile::TExportResult result;
    std::chrono::system_clock::time_point readAt;
    bool countStopped = false;
};

// The queries of one call: one snapshot when the source's kind offers it,
// else each query opened on its own, read at the moment it is opened.
class TQueries {
public:
    explicit TQueries(const String& source) : source_(source), kind_(SourceFor(source)) {
        if (kind_.OpenSnapshot) snapshot_ = kind_.OpenSnapshot(source);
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

// The warnings on what one sheet's texts lost, naming its first cell.
void WarnOfText(const xlsfile::TExportResult& result) {
    std::uint64_t cut = 0, nonFinite = 0;
    const xlsfile::TExportPart* firstCut = nullptr;
    const xlsfile::TExportPart* firstNonFinite = nullptr;
    for (const xlsfile::TExportPart& part : result.Files) {
        if (part.Text.Cut && !firstCut) firstCut = &part;
        if (part.Text.NonFinite && !firstNonFinite) firstNonFinite = &part;
        cut += part.Text.Cut;
        nonFinite += part.Text.NonFinite;
    }
    if (firstCut)
        std::fprintf(stderr, "xlsexport: warning: %s: %llu %s cut to 32767 characters, the first at row %u, column %u\n",
                     ("sheet " + SheetNamed(firstCut->Sheet)).c_str(), static_cast<unsigned long long>(cut),
                     cut == 1 ? "text" : "texts", firstCut->Text.FirstCutRow + 1u, firstCut->Text.FirstCutCol + 1u);
    if (firstNonFinite)
        std::fprintf(stderr,
                     "xlsexport: warning: %s: %llu %s that no reader shows (inf, -inf, NaN) written as text, the first "
                     "at row %u, column %u\n",
                     ("sheet " + SheetNamed(firstNonFinite->Sheet)).c_str(), static_cast<unsigned long long>(nonFinite),
                     nonFinite == 1 ? "number" : "numbers", firstNonFinite->Text.FirstNonFiniteRow + 1u,
                     firstNonFinite->Text.FirstNonFiniteCol + 1u);
}

// The sheet "Queries": a row per query with its sheet, its text, its
// parameters, its records and when they were read.
std::unique_ptr<platform::TMemDataSet> QueriesTable(const std::vector<TSheetWork>& work,
                                                    const std::vector<TSheetDone>& done) {
    auto table = std::make_unique<platform::TMemDataSet>();
    table->AddField("Sheet", platform::ftString);
    table->AddField("Query", platform::ftString);
    table->AddField("Parameters", platform::ftString);
    table->AddField("Rows", platform::ftInteger);
    table->AddField("Read at", platform::ftDateTime);
    for (std::size_t i = 0; i < work.size(); ++i) {
        const String parameters = ParametersText(work[i].params);
        table->AppendRecord({work[i].name, work[i].query,
                             parameters.empty() ? platform::TFieldValue() : platform::TFieldValue(parameters),
                             static_cast<std::int64_t>(done[i].result.RowsWritten), LocalDateTimeText(done[i].readAt)});
    }
    return table;
}

// A sheet's failure, named, as the kind of failure it was (caught by the
// caller's handler): a file written in place or left behind is what the exit
// status and the message must tell.
[[noreturn]] void FailSheet(const String& sheet, const std::exception& failed) {
    platform::detail::Reraise(failed, SheetFailure(sheet, failed.what()));
}

}  // namespace

String ParametersText(const platform::TQueryParams& params) {
    String text;
    for (const String& param : params) {
        if (!text.empty()) text += ", ";
        text += '"';
        for (const char c : param) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

String LocalDateTimeText(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

int ExportSheets(const TArguments& args) {
    // Every query is read (standard input too) before the source is asked.
    const std::vector<TSheetWork> work = SheetsOf(args);
    std::vector<String> names;
    for (const TSheetWork& sheet : work) names.push_back(sheet.name);
    if (args.queriesSheet) names.emplace_back(QueriesSheetName);

    // The workbook's file is made once the first query is open and is known
    // not to read from it (its lock would be in the source's way).
    std::unique_ptr<xlsfile::TWorkbookExport> book;
    xlsfile::TExportOptions options;
    options.CountRowsLeftOut = true;
    options.Heading = args.heading;
    options.NullText = args.nullText;
    options.Split = args.split;
    options.SplitEvery = args.splitEvery;
    const std::uint64_t cap = xlsfile::RecordCap(args.layout, args.heading);
    const std::uint64_t rowCap = args.split ? std::numeric_limits<std::uint64_t>::max() : cap;
    TProgressLine progress(!args.quiet && ::isatty(STDERR_FILENO), rowCap);

    std::vector<TSheetDone> done;
    TQueries queries(args.source);
    for (const TSheetWork& sheet : work) {
        try {
            std::unique_ptr<platform::TDataSet> source = queries.Open(sheet.query, sheet.params);
            if (source->FieldCount() == 0)
                throw platform::Exception("The query returns no columns: there is nothing to export");
            if (!book) {
                for (const String& input : source->InputFiles())
                    if (platform::SameFile(input, args.output))
                        throw platform::Exception("Cannot export to " + args.output +
                                                  ": it is the file the data is read from");
                book = std::make_unique<xlsfile::TWorkbookExport>(args.output);
                book->ReserveSheetNames(names);
            }
            progress.Sheet(sheet.name);
            TWatchedDataSet watched(*source, progress, rowCap);
            done.push_back({book->AddDataSet(sheet.name, watched, options), queries.LastRead(), watched.CountStopped()});
        } catch (const std::exception& failed) {
            progress.Clear();
            FailSheet(sheet.name, failed);
        }
    }
    queries.End();
    progress.Clear();
    xlsfile::TExportResult queriesResult;
    if (args.queriesSheet) {
        std::unique_ptr<platform::TMemDataSet> table = QueriesTable(work, done);
        xlsfile::TExportOptions plain;
        try {
            queriesResult = book->AddDataSet(QueriesSheetName, *table, plain);
        } catch (const std::exception& failed) {
            FailSheet(QueriesSheetName, failed);
        }
    }
    book->Commit();
    if (args.quiet) return 0;

    std::size_t sheets = queriesResult.Files.size();
    for (const TSheetDone& d : done) sheets += d.result.Files.size();
    std::fprintf(stderr, "xlsexport: %s\n", WorkbookReportLine(args.output, sheets).c_str());
    for (const TSheetDone& d : done)
        for (const xlsfile::TExportPart& part : d.result.Files)
            std::fprintf(stderr, "xlsexport: %s\n",
                         SheetReportLine(part.Sheet, part.Records,
                                         &part == &d.result.Files.front() ? std::string_view() : d.result.Files.front().Sheet)
                             .c_str());
    for (const xlsfile::TExportPart& part : queriesResult.Files)
        std::fprintf(stderr, "xlsexport: %s\n", SheetReportLine(part.Sheet, part.Records).c_str());
    for (std::size_t i = 0; i < done.size(); ++i) {
        const xlsfile::TExportResult& result = done[i].result;
        const String sheet = "sheet " + SheetNamed(work[i].name);
        if (result.RowsLeftOut > 0)
            std::fprintf(stderr, "xlsexport: warning: %s: %s%llu rows left out: the sheet holds the first %llu\n",
                         sheet.c_str(), done[i].countStopped ? "at least " : "",
                         static_cast<unsigned long long>(result.RowsLeftOut),
                         static_cast<unsigned long long>(result.RowsWritten));
        WarnOfText(result);
        if (result.ColsLeftOut > 0)
            std::fprintf(stderr, "xlsexport: warning: %s: %u columns left out: the sheet holds the first 256\n",
                         sheet.c_str(), result.ColsLeftOut);
    }
    return 0;
}

}  // namespace xlsexport
