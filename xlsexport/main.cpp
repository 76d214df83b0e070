// xlsexport: the result of one read-only query, from an SQLite database file or
// a PostgreSQL server, as a worksheet file.
//
// Exit status: 0 when written, 1 on an error (one line on standard error),
// 2 on a wrong command line, 130 after Ctrl-C and 143 after SIGTERM (the
// earlier file at OUTPUT then stays as it was).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "WatchedDataSet.h"
#include "XLSFile.h"
#include "platform/PostgreSQLDataSet.h"
#include "platform/SQLiteDataSet.h"

namespace {

using platform::String;

const char Usage[] =
    "Usage: xlsexport [OPTIONS] SOURCE QUERY OUTPUT [PARAMETER ...]\n"
    "Writes the result of one read-only query to a worksheet file (.xls).\n"
    "\n"
    "  SOURCE     an SQLite database file, or a PostgreSQL connection URI\n"
    "             (postgresql://... or postgres://...; the password from the URI,\n"
    "             PGPASSWORD, ~/.pgpass or a service file)\n"
    "  QUERY      one statement that only reads; placeholders ? (SQLite) or\n"
    "             $1, $2, ... (PostgreSQL)\n"
    "  OUTPUT     the worksheet file; an earlier file is replaced only once the\n"
    "             new one is complete\n"
    "  PARAMETER  bound as text to the query's next placeholder, never pasted into it\n"
    "\n"
    "The first row holds the column names; at most 65535 rows follow, and the\n"
    "number of rows left out is reported.\n"
    "\n"
    "Options (before SOURCE; -- ends them):\n"
    "  -q, --quiet    no warnings and no progress line\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

struct Arguments {
    bool quiet = false;
    String source, query, output;
    std::vector<String> params;
};

enum class Parsed { Run, Help, Version, Wrong };

Parsed Parse(int argc, char** argv, Arguments& args) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const String option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "-h" || option == "--help") return Parsed::Help;
        if (option == "--version") return Parsed::Version;
        if (option == "-q" || option == "--quiet") {
            args.quiet = true;
            continue;
        }
        std::fprintf(stderr, "xlsexport: unknown option %s\n", option.c_str());
        return Parsed::Wrong;
    }
    if (argc - i < 3) return Parsed::Wrong;
    args.source = argv[i];
    args.query = argv[i + 1];
    args.output = argv[i + 2];
    for (int k = i + 3; k < argc; ++k) args.params.emplace_back(argv[k]);
    return Parsed::Run;
}

void OnStopSignal(int signal) {
    xlsexport::StopSignal = signal;
    // A read that waits on the server would not see the signal until a row came.
    platform::TPostgreSQLDataSet::CancelRunning();
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::unique_ptr<platform::TDataSet> OpenSource(const Arguments& args) {
    if (platform::TPostgreSQLDataSet::IsConnectionURI(args.source))
        return std::make_unique<platform::TPostgreSQLDataSet>(args.source, args.query, args.params);
    std::vector<platform::TFieldValue> params(args.params.begin(), args.params.end());
    return std::make_unique<platform::TSQLiteDataSet>(args.source, args.query, params);
}

int Export(const Arguments& args) {
    std::unique_ptr<platform::TDataSet> source = OpenSource(args);
    const std::uint64_t rowCap = xlsfile::TXLSWriter::DefaultMaxRows;
    xlsexport::TProgressLine progress(!args.quiet && ::isatty(STDERR_FILENO), rowCap);
    xlsexport::TWatchedDataSet watched(*source, progress);
    xlsfile::TExportOptions options;
    options.CountRowsLeftOut = true;
    const xlsfile::TExportResult result = xlsfile::DataSetToXLS(watched, args.output, options);
    progress.Clear();
    if (!args.quiet && result.RowsLeftOut > 0)
        std::fprintf(stderr, "xlsexport: warning: %llu rows left out: the worksheet holds the first %llu\n",
                     static_cast<unsigned long long>(result.RowsLeftOut),
                     static_cast<unsigned long long>(result.RowsWritten));
    if (!args.quiet && result.ColsLeftOut > 0)
        std::fprintf(stderr, "xlsexport: warning: %u columns left out: the worksheet holds the first 65536\n",
                     result.ColsLeftOut);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    switch (Parse(argc, argv, args)) {
    case Parsed::Help:
        std::fputs(Usage, stdout);
        return 0;
    case Parsed::Version:
        std::printf("xlsexport %s\n", XLSEXPORT_VERSION);
        return 0;
    case Parsed::Wrong:
        std::fputs(Usage, stderr);
        return 2;
    case Parsed::Run:
        break;
    }
    CatchStopSignals();
    try {
        return Export(args);
    } catch (const xlsexport::TStopped& stopped) {
        return 128 + stopped.Signal;
    } catch (const std::exception& error) {
        // A cancelled PostgreSQL read reports the cancel; the signal is the news.
        if (xlsexport::StopSignal) return 128 + xlsexport::StopSignal;
        std::fprintf(stderr, "xlsexport: %s\n", error.what());
        return 1;
    }
}
