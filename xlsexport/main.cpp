// xlsexport: the result of one read-only query, from a database file or
// server (Sources.cpp lists them), as a worksheet file, or as several when
// asked to split.
//
// Exit status: 0 when written, 1 on an error (one line on standard error; the
// earlier file at OUTPUT stays as it was), 2 on a wrong command line, 3 when
// the file was written and took its name but its folder could not be synced
// (the earlier file is gone), 4 on an error after OUTPUT had to be written in
// place (its folder takes no new file: the earlier file is gone, the message
// says what OUTPUT holds), 5 when the parts of a split were left mixed (a
// later part's rename failed after an earlier one's: the message names what
// each holds), 130 after Ctrl-C and 143 after SIGTERM (the earlier file
// stays).
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Messages.h"
#include "Sheets.h"
#include "Sources.h"
#include "StopSignals.h"
#include "WatchedDataSet.h"
#include "XLSFile.h"

namespace {

using platform::String;
using xlsexport::TArguments;

// " of out-2.xls" when the export made several files, " of sheet Sheet2"
// when it made several sheets, for the part index.
String OfPart(const xlsfile::TExportResult& result, std::size_t part) {
    if (result.Files.size() <= 1) return String();
    const xlsfile::TExportPart& p = result.Files[part];
    return p.Sheet.empty() ? " of " + p.FileName : " of sheet " + p.Sheet;
}

// The warnings on what was written otherwise than asked, summed over the
// parts, each naming its first cell (rows and columns as a reader shows them).
void WarnOfText(const xlsfile::TExportResult& result, const xlsfile::TLayout& layout) {
    using Report = xlsfile::TXLSWriter::TTextReport;
    struct Kind {
        std::uint64_t Report::*count;
        std::uint16_t Report::*row;
        std::uint16_t Report::*col;
        const char* one;
        String many;  // the words after the count
    };
    const Kind kinds[] = {
        {&Report::Cut, &Report::FirstCutRow, &Report::FirstCutCol, "text",
         layout.IsWorkbook() ? "texts cut to 32767 characters" : "texts cut to 255 bytes"},
        {&Report::Replaced, &Report::FirstReplacedRow, &Report::FirstReplacedCol, "character",
         "characters that code page " + std::to_string(layout.CodePage) + " has none for written as ?"},
        {&Report::NonFinite, &Report::FirstNonFiniteRow, &Report::FirstNonFiniteCol, "number",
         "numbers that no reader shows (inf, -inf, NaN) written as text"},
    };
    for (const Kind& kind : kinds) {
        std::uint64_t total = 0;
        std::size_t first = 0;
        for (std::size_t i = result.Files.size(); i-- > 0;)
            if (const std::uint64_t n = result.Files[i].Text.*kind.count) total += n, first = i;
        if (total == 0) continue;
        // "1 text cut ...", "2 texts cut ...": the noun of the words agrees with the count.
        String what = kind.many;
        if (total == 1) what.replace(0, what.find(' '), kind.one);
        const Report& t = result.Files[first].Text;
        std::fprintf(stderr, "xlsexport: warning: %llu %s, the first at row %u, column %u%s\n",
                     static_cast<unsigned long long>(total), what.c_str(), t.*kind.row + 1u, t.*kind.col + 1u,
                     OfPart(result, first).c_str());
    }
}

int Export(const TArguments& args) {
    const String query = xlsexport::ReadQuery(args);
    std::unique_ptr<platform::TDataSet> source = xlsexport::SourceFor(args.source).Open(args.source, query, args.params);
    // A statement that returns nothing (BEGIN, a PRAGMA, a write a source let
    // through) would replace the file with an empty worksheet.
    if (source->FieldCount() == 0) throw platform::Exception("The query returns no columns: there is nothing to export");
    const std::uint64_t cap = xlsfile::RecordCap(args.layout, args.heading);
    // Split, every row is written: none is only counted.
    const std::uint64_t rowCap = args.split ? std::numeric_limits<std::uint64_t>::max() : cap;
    xlsexport::TProgressLine progress(!args.quiet && ::isatty(STDERR_FILENO), rowCap);
    xlsexport::TWatchedDataSet watched(*source, progress, rowCap);
    xlsfile::TExportOptions options;
    options.Layout = args.layout;
    options.CountRowsLeftOut = true;
    options.Heading = args.heading;
    options.NullText = args.nullText;
    options.Split = args.split;
    options.SplitEvery = args.splitEvery;
    const xlsfile::TExportResult result = xlsfile::DataSetToXLS(watched, args.output, options);
    progress.Clear();
    if (args.quiet) return 0;
    // What was written, as the form of several sheets says it: the file and
    // its records ("wrote out.xls (101 records)"), or each part of a split.
    const auto records = [](const xlsfile::TExportPart& part) {
        return " (" + std::to_string(part.Records) + (part.Records == 1 ? " record)" : " records)");
    };
    String files;
    if (result.Files.size() == 1) {
        files = args.output + records(result.Files.front());
    } else {
        for (const xlsfile::TExportPart& part : result.Files)
            files += (files.empty() ? "" : ", ") + (part.Sheet.empty() ? part.FileName : "sheet " + part.Sheet) +
                     records(part);
        if (!result.Files.empty() && !result.Files.front().Sheet.empty()) files = result.Files.front().FileName + ": " + files;
    }
    std::fprintf(stderr, "xlsexport: wrote %s\n", xlsexport::PrintableLine(files).c_str());
    for (const String& earlier : result.EarlierParts)
        std::fprintf(stderr, "xlsexport: warning: %s is not a part of this export and was left as it was\n",
                     xlsexport::PrintableLine(earlier).c_str());
    if (result.RowsLeftOut > 0)
        std::fprintf(stderr, "xlsexport: warning: %s%llu rows left out: the %s holds the first %llu\n",
                     watched.CountStopped() ? "at least " : "", static_cast<unsigned long long>(result.RowsLeftOut),
                     args.layout.IsWorkbook() ? "sheet" : "worksheet",
                     static_cast<unsigned long long>(result.RowsWritten));
    WarnOfText(result, args.layout);
    if (result.ColsLeftOut > 0)
        std::fprintf(stderr, "xlsexport: warning: %u columns left out: the worksheet holds the first %u\n",
                     result.ColsLeftOut, static_cast<unsigned>(source->FieldCount()) - result.ColsLeftOut);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    TArguments args;
    switch (xlsexport::ParseCommandLine(argc, argv, args)) {
    case xlsexport::TParsed::Help:
        std::fputs(xlsexport::UsageText().c_str(), stdout);
        return 0;
    case xlsexport::TParsed::Version:
        std::printf("xlsexport %s\n", XLSEXPORT_VERSION);
        return 0;
    case xlsexport::TParsed::Wrong:
        // The one line that says what is wrong stays in view: the help is for --help.
        std::fputs("Try 'xlsexport --help' for more information.\n", stderr);
        return 2;
    case xlsexport::TParsed::Run:
        break;
    }
    std::optional<xlsexport::TStopWatcher> watcher;  // its threads joined before main returns
    try {
        watcher.emplace();
        if (!args.sheets.empty() || args.queriesSheet) return xlsexport::ExportSheets(args);
        return Export(args);
    } catch (const xlsexport::TStopped& stopped) {
        return 128 + stopped.Signal;
    } catch (const platform::EInPlaceError& error) {
        // The folder took no new file, so OUTPUT itself was written, and the
        // export failed: the earlier file is gone, which status 1 would deny.
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 4;
    } catch (const platform::EMixedSetError& error) {
        // Some files of the set are new, the rest as they were: neither the
        // status that says written nor the one that says kept.
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 5;
    } catch (const platform::ENotSyncedError& error) {
        // The new file is in place and the earlier one gone: not the failure
        // that keeps the earlier file, so not its status.
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 3;
    } catch (const platform::EStreamError& error) {
        // A file's failure; after a stop, one that left a file behind, which
        // is then the news (the signal's status would say nothing stayed).
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 1;
    } catch (const std::exception& error) {
        // A cancelled read reports the cancel; the signal is the news.
        if (const int signal = xlsexport::StopSignal.load()) return 128 + signal;
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 1;
    }
}
