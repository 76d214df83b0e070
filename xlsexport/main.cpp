// xlsexport: the result of one read-only query, from a database file or
// server (Sources.cpp lists them), as a worksheet file.
//
// Exit status: 0 when written, 1 on an error (one line on standard error; the
// earlier file at OUTPUT stays as it was), 2 on a wrong command line, 3 when
// the file was written and took its name but its folder could not be synced
// (the earlier file is gone), 130 after Ctrl-C and 143 after SIGTERM (the
// earlier file stays).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Messages.h"
#include "Sources.h"
#include "WatchedDataSet.h"
#include "XLSFile.h"

namespace {

using platform::String;

const char Usage[] =
    "Usage: xlsexport [OPTIONS] SOURCE QUERY OUTPUT [PARAMETER ...]\n"
    "Writes the result of one read-only query to a worksheet file (.xls).\n"
    "\n"
    "  SOURCE     where the rows come from, one of\n"
    "@SOURCES@"
    "  QUERY      one statement that only reads, with the source's placeholders\n"
    "  OUTPUT     the worksheet file; an earlier file is replaced only once the\n"
    "             new one is complete\n"
    "  PARAMETER  bound as text to the query's next placeholder, never pasted into it\n"
    "\n"
    "The first row holds the column names; the records follow, and the number\n"
    "of rows and columns left out is reported.\n"
    "\n"
    "Options (before SOURCE; -- ends them):\n"
    "  --layout portable  (the default) a file that xlrd, Gnumeric, LibreOffice\n"
    "                     and SheetJS all read right: text in a Windows code page,\n"
    "                     dates as dates; at most 16383 records and 256 columns\n"
    "  --layout classic   the bare record layout: text bytes as they come (UTF-8),\n"
    "                     dates as text; up to 65535 records, but only LibreOffice\n"
    "                     and SheetJS read past row 16384, and Gnumeric shows no text\n"
    "  --codepage N       the portable layout's code page, one of\n"
    "                     @CODEPAGES@;\n"
    "                     a character it cannot hold is an error, unless replaced\n"
    "  --replace-unmappable  write ? for a character the code page has none for\n"
    "                     (counted in a warning) instead of stopping\n"
    "  -q, --quiet        no warnings and no progress line\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 an error, the earlier OUTPUT kept; 2 a wrong\n"
    "command line; 3 written and in place, but its folder could not be synced\n"
    "(the file may not survive a power cut); 130 after Ctrl-C and 143 after\n"
    "SIGTERM, the earlier OUTPUT kept.\n";

// The usage text, with the code pages the worksheet module writes.
String UsageText() {
    String pages;
    for (const xlsfile::TCodePageInfo& p : xlsfile::SupportedCodePages()) {
        if (!pages.empty()) pages += ", ";
        pages += std::to_string(p.CodePage) + " " + p.Script;
        if (p.CodePage == xlsfile::TLayout().CodePage) pages += " (the default)";
    }
    // Wrapped at 78 columns, under the option's text.
    String wrapped, line;
    for (std::size_t start = 0; start < pages.size();) {
        std::size_t end = pages.find(", ", start);
        end = end == String::npos ? pages.size() : end + 1;
        const String word = pages.substr(start, end - start);
        if (!line.empty() && 21 + line.size() + 1 + word.size() > 78) {
            wrapped += line + "\n                     ";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + (end < pages.size() ? 1 : 0);
    }
    wrapped += line;
    String usage = Usage;
    usage.replace(usage.find("@CODEPAGES@"), 11, wrapped);
    usage.replace(usage.find("@SOURCES@"), 9, xlsexport::SourceHelp());
    return usage;
}

struct Arguments {
    bool quiet = false;
    bool codePageGiven = false;
    xlsfile::TLayout layout = xlsfile::TLayout::Portable();
    String source, query, output;
    platform::TQueryParams params;
};

enum class Parsed { Run, Help, Version, Wrong };

// The value of an option given as "--name value" or "--name=value"; false
// (with a message) when it is missing.
bool OptionValue(int argc, char** argv, int& i, const String& name, String& value) {
    const String option = argv[i];
    if (option.size() > name.size() && option.compare(0, name.size() + 1, name + "=") == 0) {
        value = option.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "xlsexport: %s needs a value\n", name.c_str());
        return false;
    }
    value = argv[++i];
    return true;
}

bool IsOption(const String& option, const String& name) {
    return option == name || option.compare(0, name.size() + 1, name + "=") == 0;
}

bool ParseCodePage(const String& text, std::uint16_t& codePage) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != String::npos)
        return false;
    const unsigned long value = std::stoul(text);
    if (value > 0xFFFF || !xlsfile::CodePageSupported(static_cast<std::uint16_t>(value))) return false;
    codePage = static_cast<std::uint16_t>(value);
    return true;
}

Parsed Parse(int argc, char** argv, Arguments& args) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const String option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        String value;
        if (IsOption(option, "--layout")) {
            if (!OptionValue(argc, argv, i, "--layout", value)) return Parsed::Wrong;
            if (value == "portable") {
                args.layout.Kind = xlsfile::TLayoutKind::Portable;
            } else if (value == "classic") {
                args.layout.Kind = xlsfile::TLayoutKind::Classic;
            } else {
                std::fprintf(stderr, "xlsexport: unknown layout %s (portable or classic)\n", value.c_str());
                return Parsed::Wrong;
            }
            continue;
        }
        if (IsOption(option, "--codepage")) {
            if (!OptionValue(argc, argv, i, "--codepage", value)) return Parsed::Wrong;
            if (!ParseCodePage(value, args.layout.CodePage)) {
                std::fprintf(stderr, "xlsexport: unsupported code page %s\n", value.c_str());
                return Parsed::Wrong;
            }
            args.codePageGiven = true;
            continue;
        }
        if (option == "--replace-unmappable") {
            args.layout.ReplaceUnmappable = true;
            continue;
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
    if (args.codePageGiven && !args.layout.IsPortable()) {
        std::fputs("xlsexport: --codepage applies to the portable layout only\n", stderr);
        return Parsed::Wrong;
    }
    if (args.layout.ReplaceUnmappable && !args.layout.IsPortable()) {
        std::fputs("xlsexport: --replace-unmappable applies to the portable layout only\n", stderr);
        return Parsed::Wrong;
    }
    if (argc - i < 3) return Parsed::Wrong;
    args.source = argv[i];
    args.query = argv[i + 1];
    args.output = argv[i + 2];
    if (args.output.empty()) {
        std::fputs("xlsexport: OUTPUT is empty: name the worksheet file to write\n", stderr);
        return Parsed::Wrong;
    }
    for (int k = i + 3; k < argc; ++k) args.params.emplace_back(argv[k]);
    return Parsed::Run;
}

// A read that waits on a server would not see the signal until a row came:
// the handler wakes a thread of the tool's own, which asks the sources to
// cancel (which may take a connection, not something a handler may do).
int cancelPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
    xlsexport::StopSignal = signal;
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(cancelPipe[1], &wake, 1);
}

void CatchStopSignals() {
    if (::pipe2(cancelPipe, O_CLOEXEC) != 0) throw platform::Exception("Cannot make a pipe: " + String(std::strerror(errno)));
    std::thread([] {
        for (char wake;;) {
            const ssize_t n = ::read(cancelPipe[0], &wake, 1);
            if (n > 0) xlsexport::CancelRunningQueries();
            else if (n == 0 || errno != EINTR) return;
        }
    }).detach();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Export(const Arguments& args) {
    std::unique_ptr<platform::TDataSet> source =
        xlsexport::SourceFor(args.source).Open(args.source, args.query, args.params);
    // A statement that returns nothing (BEGIN, a PRAGMA, a write a source let
    // through) would replace the file with an empty worksheet.
    if (source->FieldCount() == 0) throw platform::Exception("The query returns no columns: there is nothing to export");
    const std::uint64_t rowCap = args.layout.IsPortable() ? xlsfile::TXLSWriter::PortableMaxRows
                                                          : xlsfile::TXLSWriter::DefaultMaxRows;
    xlsexport::TProgressLine progress(!args.quiet && ::isatty(STDERR_FILENO), rowCap);
    xlsexport::TWatchedDataSet watched(*source, progress, rowCap);
    xlsfile::TExportOptions options;
    options.Layout = args.layout;
    options.CountRowsLeftOut = true;
    const xlsfile::TExportResult result = xlsfile::DataSetToXLS(watched, args.output, options);
    progress.Clear();
    if (!args.quiet && result.RowsLeftOut > 0)
        std::fprintf(stderr, "xlsexport: warning: %s%llu rows left out: the worksheet holds the first %llu\n",
                     watched.CountStopped() ? "at least " : "", static_cast<unsigned long long>(result.RowsLeftOut),
                     static_cast<unsigned long long>(result.RowsWritten));
    // Rows and columns as a reader shows them, from 1.
    const xlsfile::TXLSWriter::TTextReport& text = result.Text;
    if (!args.quiet && text.Cut > 0)
        std::fprintf(stderr, "xlsexport: warning: %llu %s cut to 255 bytes, the first at row %u, column %u\n",
                     static_cast<unsigned long long>(text.Cut), text.Cut == 1 ? "text" : "texts",
                     text.FirstCutRow + 1u, text.FirstCutCol + 1u);
    if (!args.quiet && text.Replaced > 0)
        std::fprintf(stderr,
                     "xlsexport: warning: %llu %s that code page %u has none for written as ?, the first at row "
                     "%u, column %u\n",
                     static_cast<unsigned long long>(text.Replaced), text.Replaced == 1 ? "character" : "characters",
                     static_cast<unsigned>(args.layout.CodePage), text.FirstReplacedRow + 1u,
                     text.FirstReplacedCol + 1u);
    if (!args.quiet && text.NonFinite > 0)
        std::fprintf(stderr,
                     "xlsexport: warning: %llu %s that no reader shows (inf, -inf, NaN) written as text, the first "
                     "at row %u, column %u\n",
                     static_cast<unsigned long long>(text.NonFinite), text.NonFinite == 1 ? "number" : "numbers",
                     text.FirstNonFiniteRow + 1u, text.FirstNonFiniteCol + 1u);
    if (!args.quiet && result.ColsLeftOut > 0)
        std::fprintf(stderr, "xlsexport: warning: %u columns left out: the worksheet holds the first %u\n",
                     result.ColsLeftOut,
                     static_cast<unsigned>(source->FieldCount()) - result.ColsLeftOut);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    switch (Parse(argc, argv, args)) {
    case Parsed::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case Parsed::Version:
        std::printf("xlsexport %s\n", XLSEXPORT_VERSION);
        return 0;
    case Parsed::Wrong:
        std::fputs(UsageText().c_str(), stderr);
        return 2;
    case Parsed::Run:
        break;
    }
    try {
        CatchStopSignals();
        return Export(args);
    } catch (const xlsexport::TStopped& stopped) {
        return 128 + stopped.Signal;
    } catch (const platform::ENotSyncedError& error) {
        // The new file is in place and the earlier one gone: not the failure
        // that keeps the earlier file, so not its status.
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 3;
    } catch (const std::exception& error) {
        // A cancelled read reports the cancel; the signal is the news.
        if (xlsexport::StopSignal) return 128 + xlsexport::StopSignal;
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return 1;
    }
}
