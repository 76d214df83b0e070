#include "CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Sources.h"

namespace xlsexport {

using platform::String;

namespace {

const char Usage[] =
    "Usage: xlsexport [OPTIONS] SOURCE QUERY OUTPUT [PARAMETER ...]\n"
    "       xlsexport [OPTIONS] -f FILE SOURCE OUTPUT [PARAMETER ...]\n"
    "Writes the result of one read-only query to a workbook or worksheet file (.xls).\n"
    "\n"
    "  SOURCE     where the rows come from, one of\n"
    "@SOURCES@"
    "  QUERY      one statement that only reads, with the source's placeholders;\n"
    "             - reads it from standard input\n"
    "  OUTPUT     the worksheet file; an earlier file is replaced only once the\n"
    "             new one is complete\n"
    "  PARAMETER  bound as text to the query's next placeholder, never pasted in\n"
    "\n"
    "The first row holds the column names; the records follow, and the number\n"
    "of rows and columns left out is reported.\n"
    "\n"
    "Options (before SOURCE; -- ends them):\n"
    "  --layout workbook  (the default) the .xls of Excel 97-2003, which Excel,\n"
    "                     LibreOffice, Gnumeric, Apache POI, xlrd, pandas and\n"
    "                     SheetJS read: any Unicode text, numbers, dates and\n"
    "                     booleans as what they are; 65535 records and 256\n"
    "                     columns a sheet\n"
    "  --layout portable  an older worksheet (BIFF2) that xlrd, Gnumeric,\n"
    "                     LibreOffice, SheetJS and pandas read, but not Excel's\n"
    "                     default settings nor POI: text in a Windows code page,\n"
    "                     dates as dates; at most 16383 records and 256 columns\n"
    "  --layout classic   the bare record layout: text bytes as they come (UTF-8),\n"
    "                     dates as text; up to 65535 records, but only LibreOffice\n"
    "                     and SheetJS read past row 16384, and Gnumeric shows no text\n"
    "  --codepage N       the portable layout's code page (without --layout, it\n"
    "                     chooses the portable layout), one of\n"
    "                     @CODEPAGES@;\n"
    "                     a character it cannot hold is an error, unless replaced\n"
    "  --replace-unmappable  write ? for a character the code page has none for\n"
    "                     (counted in a warning) instead of stopping\n"
    "  --split            when the records pass a sheet's cap, go on: in the\n"
    "                     workbook in its next sheet (Sheet2, Sheet3, ...); in the\n"
    "                     other layouts in OUTPUT-2.xls, OUTPUT-3.xls, ..., which\n"
    "                     take their names once every one is complete; each with\n"
    "                     the heading\n"
    "  --split=N          the same, a new sheet (or file) every N records\n"
    "  -f, --query-file FILE  the query from FILE (- for standard input)\n"
    "  --null TEXT        write NULL as TEXT instead of an empty cell\n"
    "  --no-heading       no row of column names: the records from the first row\n"
    "  -q, --quiet        no warnings, no list of files and no progress line\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 an error, the earlier OUTPUT kept; 2 a wrong\n"
    "command line; 3 written and in place, but its folder could not be synced\n"
    "(the file may not survive a power cut); 4 an error after OUTPUT itself had\n"
    "to be rewritten (its folder takes no new files): the earlier OUTPUT is\n"
    "lost, and the message says whether OUTPUT is now empty or incomplete;\n"
    "130 after Ctrl-C and 143 after SIGTERM, the earlier OUTPUT kept.\n";

// The long options' codes, past every short option's letter.
enum : int { OptLayout = 256, OptCodePage, OptReplace, OptSplit, OptNull, OptNoHeading, OptVersion };

const option LongOptions[] = {
    {"layout", required_argument, nullptr, OptLayout},
    {"codepage", required_argument, nullptr, OptCodePage},
    {"replace-unmappable", no_argument, nullptr, OptReplace},
    {"split", optional_argument, nullptr, OptSplit},
    {"query-file", required_argument, nullptr, 'f'},
    {"null", required_argument, nullptr, OptNull},
    {"no-heading", no_argument, nullptr, OptNoHeading},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

bool ParseNumber(const char* text, unsigned long max, unsigned long& value) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 6 || std::strspn(text, "0123456789") != length) return false;
    value = std::stoul(text);
    return value <= max;
}

bool ParseCodePage(const char* text, std::uint16_t& codePage) {
    unsigned long value = 0;
    if (!ParseNumber(text, 0xFFFF, value) || !xlsfile::CodePageSupported(static_cast<std::uint16_t>(value)))
        return false;
    codePage = static_cast<std::uint16_t>(value);
    return true;
}

TParsed Wrong(const String& why) {
    std::fprintf(stderr, "xlsexport: %s\n", why.c_str());
    return TParsed::Wrong;
}

}  // namespace

TParsed ParseCommandLine(int argc, char** argv, TArguments& args) {
    bool codePageGiven = false, layoutGiven = false;
    String splitText;
    opterr = 0;  // the messages are the tool's own
    optind = 0;  // from the start, and GNU's full reinitialisation
    // '+': options stop at the first argument, so that a PARAMETER such as
    // "-1" is a value; ':': a missing value is told apart.
    for (int c; (c = getopt_long(argc, argv, "+:f:qh", LongOptions, nullptr)) != -1;) {
        switch (c) {
        case OptLayout:
            layoutGiven = true;
            if (std::strcmp(optarg, "workbook") == 0) args.layout.Kind = xlsfile::TLayoutKind::Workbook;
            else if (std::strcmp(optarg, "portable") == 0) args.layout.Kind = xlsfile::TLayoutKind::Portable;
            else if (std::strcmp(optarg, "classic") == 0) args.layout.Kind = xlsfile::TLayoutKind::Classic;
            else return Wrong("unknown layout " + String(optarg) + " (workbook, portable or classic)");
            break;
        case OptCodePage:
            if (!ParseCodePage(optarg, args.layout.CodePage)) return Wrong("unsupported code page " + String(optarg));
            codePageGiven = true;
            break;
        case OptReplace: args.layout.ReplaceUnmappable = true; break;
        case OptSplit:
            args.split = true;
            splitText = optarg ? optarg : "";
            if (optarg && splitText.empty()) return Wrong("--split= needs a number of records");
            break;
        case 'f': args.queryFile = optarg; break;
        case OptNull: args.nullText = optarg; break;
        case OptNoHeading: args.heading = false; break;
        case 'q': args.quiet = true; break;
        case 'h': return TParsed::Help;
        case OptVersion: return TParsed::Version;
        case ':': return Wrong(String(argv[optind - 1]).substr(0, String(argv[optind - 1]).find('=')) + " needs a value");
        default: {
            const String given = argv[optind - 1];
            // An unknown short option inside a cluster ("-qx") is named by itself.
            return Wrong("unknown option " + (optopt && given.rfind("--", 0) != 0 ? String("-") + char(optopt) : given));
        }
        }
    }
    // A code page is the portable layout's: asked for without a layout, it
    // chooses that layout (as it did when the portable layout was the default).
    if ((codePageGiven || args.layout.ReplaceUnmappable) && !layoutGiven) args.layout.Kind = xlsfile::TLayoutKind::Portable;
    if (codePageGiven && !args.layout.IsPortable()) return Wrong("--codepage applies to the portable layout only");
    if (args.layout.ReplaceUnmappable && !args.layout.IsPortable())
        return Wrong("--replace-unmappable applies to the portable layout only");
    if (!splitText.empty()) {
        const unsigned long cap = xlsfile::RecordCap(args.layout, args.heading);
        unsigned long every = 0;
        if (!ParseNumber(splitText.c_str(), cap, every) || every == 0)
            return Wrong("--split=N takes a number of records from 1 to " + std::to_string(cap) + " for the " +
                         LayoutName(args.layout) + " layout, not " + splitText);
        args.splitEvery = static_cast<std::uint32_t>(every);
    }

    int i = optind;
    const int needed = args.queryFile.empty() ? 3 : 2;
    if (argc - i < needed) return TParsed::Wrong;
    args.source = argv[i++];
    if (args.queryFile.empty()) args.query = argv[i++];
    args.output = argv[i++];
    if (args.output.empty()) return Wrong("OUTPUT is empty: name the worksheet file to write");
    for (; i < argc; ++i) args.params.emplace_back(argv[i]);
    return TParsed::Run;
}

const char* LayoutName(const xlsfile::TLayout& layout) {
    return layout.IsWorkbook() ? "workbook" : layout.IsPortable() ? "portable" : "classic";
}

String ReadQuery(const TArguments& args) {
    const String from = args.queryFile.empty() ? args.query : args.queryFile;
    if (!args.queryFile.empty() || args.query == "-") {
        if (from == "-") return String(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        std::ifstream file(from, std::ios::binary);
        std::ostringstream text;
        if (file) text << file.rdbuf();
        if (!file || file.bad())
            throw platform::Exception("Cannot read the query from " + from + ": " + std::strerror(errno));
        return text.str();
    }
    return args.query;
}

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
    usage.replace(usage.find("@SOURCES@"), 9, SourceHelp());
    return usage;
}

}  // namespace xlsexport
