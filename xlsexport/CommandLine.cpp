/*
 * Turns xlsexport's argument vector into a TArguments and a verdict (run, help, version or wrong).
 * getopt_long reads the options up to the first plain word. ReadCommandLine then checks how the
 * options fit together, once all are known, and sorts the remaining words into one of four forms:
 * OUTPUT --sheet tables, TABLE OUTPUT, SOURCE OUTPUT --sheet queries, or the one-query form.
 * ParseCommandLine adds the check that needs the final layout and the sheet list, and prints any
 * problem. TColumnsNamed follows the --format and --link columns across the sheets as they run, so
 * that one no sheet has can be refused afterwards. ReadQuery and UsageText supply the query text
 * and the help text.
 */
#include "CommandLine.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "ColumnChoice.h"
#include "FormatCode.h"
#include "Messages.h"
#include "SheetNames.h"
#include "Sources.h"

namespace xlsexport {

using platform::String;

namespace {

// The help text, with two placeholders that UsageText replaces: @SOURCES@ and @CODEPAGES@. The
// replace calls there find each by its text and skip it by its length (9 and 11), so renaming a
// placeholder means changing both places.
const char Usage[] =
    "Usage: xlsexport [OPTIONS] SOURCE QUERY OUTPUT [PARAMETER ...]\n"
    "       xlsexport [OPTIONS] -f FILE SOURCE OUTPUT [PARAMETER ...]\n"
    "       xlsexport [OPTIONS] SOURCE OUTPUT --sheet NAME QUERY [PARAMETER ...]\n"
    "                 [--sheet NAME QUERY [PARAMETER ...]] ...\n"
    "       xlsexport [OPTIONS] TABLE OUTPUT\n"
    "       xlsexport [OPTIONS] OUTPUT --sheet NAME TABLE [--sheet NAME TABLE] ...\n"
    "Writes the result of one read-only query to a workbook (.xlsx or .xls) or\n"
    "worksheet file, or of several queries, each a sheet of one workbook file;\n"
    "or a CSV or TSV table (TABLE: a SOURCE that takes no QUERY), or several,\n"
    "each a sheet.\n"
    "\n"
    "  SOURCE     where the rows come from, one of\n"
    "@SOURCES@"
    "  QUERY      one statement that only reads, with the source's placeholders;\n"
    "             - reads it from standard input\n"
    "  OUTPUT     the file to write; a name ending in .xlsx (any case) is written\n"
    "             in the xlsx layout, any other in the workbook layout, unless\n"
    "             --layout (or --codepage) says otherwise; an earlier file is\n"
    "             replaced only once the new one is complete\n"
    "  PARAMETER  bound as text to the query's next placeholder, never pasted in\n"
    "\n"
    "CSV and TSV (TABLE): the first line names the columns. An empty unquoted\n"
    "CSV field is NULL, a quoted empty one (\"\") an empty text; TSV's \\N is NULL.\n"
    "A column's type comes from its first 20000 rows (or 16 MiB of them): a\n"
    "number when every value is an integer (no sign but -, no leading zero but\n"
    "0 itself) or a decimal with a point (0.5, -12.25), a boolean when each is\n"
    "true or false (any case), a date, date-time or time when each is ISO 8601\n"
    "(2026-12-17, 2026-12-17 08:30:00 or with T, 08:30:00.125); else text. So a\n"
    "column that holds 007 is text, whole. A later value that does not fit its\n"
    "column's type is written as the text it is and counted in a warning.\n"
    "A record with more or fewer fields than the heading, a quote never closed,\n"
    "bytes that are not UTF-8, or an input that ends inside a record (from a\n"
    "pipe, any record without its line break) is an error naming its line; the\n"
    "earlier OUTPUT stays. Several tables: OUTPUT, then each\n"
    "  --sheet NAME TABLE  a sheet named NAME with the rows of TABLE (at most\n"
    "             one TABLE can be standard input)\n"
    "  trino --execute '...' --output-format CSV_HEADER | xlsexport csv:- out.xls\n"
    "  xlsexport week.xls --sheet Orders orders.csv --sheet Stock stock.tsv.gz\n"
    "\n"
    "The first row holds the column names; the records follow, and the number\n"
    "of rows and columns left out is reported.\n"
    "\n"
    "Several sheets: after SOURCE OUTPUT, each\n"
    "  --sheet NAME QUERY [PARAMETER ...]\n"
    "             starts the next sheet, named NAME, with the rows of QUERY and\n"
    "             the PARAMETERs up to the next --sheet (so no PARAMETER can be\n"
    "             the word --sheet); at most one QUERY can be -\n"
    "A NAME has 1 to 31 characters as Excel counts them (UTF-16 units), none of\n"
    "[ ] : * ? / \\, and no ' at its start or end; no two NAMEs may be the same\n"
    "when case is ignored (Unicode case: Straße and STRASSE are one name). With\n"
    "--split a sheet goes on in sheets named NAME (2), NAME (3), ..., a number\n"
    "whose name is taken passed over, NAME cut short where the name would pass\n"
    "31. Every NAME is checked before anything runs. The queries read one\n"
    "moment of the database where the source offers it: one read transaction\n"
    "(SQLite), REPEATABLE READ (PostgreSQL), WITH CONSISTENT SNAPSHOT (MySQL,\n"
    "MariaDB), the driver's REPEATABLE READ or SERIALIZABLE (ODBC; a driver\n"
    "without either reads each query at its own moment).\n"
    "All or nothing: when any query fails, nothing is written, the earlier\n"
    "OUTPUT stays and the message names the sheet. Three sheets, for example:\n"
    "  xlsexport shop.db week.xls \\\n"
    "    --sheet Orders 'SELECT * FROM orders WHERE day >= ?' 2026-12-07 \\\n"
    "    --sheet Customers 'SELECT * FROM customers WHERE country = ?' DE \\\n"
    "    --sheet 'Top goods' 'SELECT name FROM goods ORDER BY sold DESC LIMIT ?' 10\n"
    "\n"
    "Options (before SOURCE; -- ends them):\n"
    "  --layout xlsx      (the default for an OUTPUT named .xlsx) the Office Open\n"
    "                     XML workbook of Excel 2007 and later, which Excel,\n"
    "                     LibreOffice, Gnumeric, Apache POI, openpyxl, pandas,\n"
    "                     SheetJS and xlsx2csv read: the values as in the\n"
    "                     workbook layout, texts up to 32767 characters;\n"
    "                     1048575 records and 16384 columns a sheet\n"
    "  --layout workbook  (the default for any other OUTPUT) the .xls of Excel\n"
    "                     97-2003, which Excel, LibreOffice, Gnumeric, Apache\n"
    "                     POI, xlrd, SheetJS and pandas (with xlrd 2.0.1 or\n"
    "                     newer) read: any Unicode text, numbers, dates and\n"
    "                     booleans as what they are; 65535 records and 256\n"
    "                     columns a sheet\n"
    "                     A --layout given wins over OUTPUT's name: --layout\n"
    "                     workbook writes the .xls even to a name.xlsx\n"
    "  --layout portable  an older worksheet (BIFF2) that xlrd, Gnumeric,\n"
    "                     LibreOffice, SheetJS and pandas (with xlrd 2.0.1 or\n"
    "                     newer) read, but not Excel's\n"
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
    "                     workbook and the xlsx in the next sheet of the file\n"
    "                     (Sheet2, Sheet3, ...); in the\n"
    "                     other layouts in OUTPUT-2.xls, OUTPUT-3.xls, ..., which\n"
    "                     take their names once every one is complete; each with\n"
    "                     the heading\n"
    "  --split=N          the same, a new sheet (or file) every N records\n"
    "  -f, --query-file FILE  the query from FILE (- for standard input)\n"
    "  --queries-sheet    end the workbook with a sheet named Queries (no other\n"
    "                     sheet may take the name then): under the heading Sheet,\n"
    "                     Query, Parameters, Rows, Read at, a row a query with its\n"
    "                     sheet's name, its text and parameters as given (each\n"
    "                     parameter in double quotes, a quote doubled, separated\n"
    "                     by \", \"), its records and when they were read (a\n"
    "                     date-time, local time); all of it text, never formulas\n"
    "  --format COLUMN=CODE  show COLUMN's values by the Excel number format CODE:\n"
    "                     '#,##0.00', '0.0%', 'dd.mm.yyyy', '[h]:mm', '@' (text);\n"
    "                     up to four sections (positive;negative;zero;text),\n"
    "                     \"quoted text\", colours and conditions in brackets\n"
    "                     ([Red], [>=100]); COLUMN a heading's name (in every sheet\n"
    "                     that has it; the first = ends it) or a column's number\n"
    "                     from 1; repeatable; over the decimals a column's type\n"
    "                     declares; the workbook and xlsx layouts; a COLUMN that no\n"
    "                     sheet has is refused (status 2). Without it, a decimal\n"
    "                     column shows the decimals its type declares\n"
    "                     (numeric(12,2), DECIMAL(10,2): 0.00), others General\n"
    "  --link COLUMN      COLUMN's absolute http, https, ftp and mailto addresses\n"
    "                     become links that open, in the Hyperlink style; any\n"
    "                     other value (a relative path, file:, javascript:) stays\n"
    "                     text, and so do the links past a sheet's 65530th and\n"
    "                     addresses over 2079 characters (a warning counts them);\n"
    "                     COLUMN as for --format, one that no sheet has refused;\n"
    "                     repeatable; the workbook and xlsx layouts\n"
    "  --filter           filter buttons on every sheet's heading, over the heading\n"
    "                     to the sheet's last row; the workbook and xlsx layouts,\n"
    "                     not with --no-heading\n"
    "  --null TEXT        write NULL as TEXT instead of an empty cell\n"
    "  --delimiter C      a CSV or TSV TABLE's fields are separated by the one\n"
    "                     character C (';', '|'; \\t a tab) instead of , or a tab\n"
    "  --text COLUMN      keep a TABLE's column named COLUMN as text (repeatable)\n"
    "  --no-types         keep every column of a TABLE as text\n"
    "  --input-null TEXT  a TABLE's field that is TEXT (unquoted, unescaped) is\n"
    "                     NULL: --input-null NULL reads the output of\n"
    "                     mariadb --batch (whose NULL is the word NULL)\n"
    "  --no-heading       no row of column names: the records from the first row\n"
    "  -q, --quiet        no warnings, no report of what was written and no\n"
    "                     progress line\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 an error, the earlier OUTPUT kept; 2 a wrong\n"
    "command line; 3 written and in place, but its folder could not be synced\n"
    "(the file may not survive a power cut); 4 an error after OUTPUT itself had\n"
    "to be rewritten (its folder takes no new files): the earlier OUTPUT is\n"
    "lost, and the message says whether OUTPUT is now empty or incomplete;\n"
    "5 the files of a --split export left mixed, some new and the rest as they\n"
    "were (a rename failed after another had succeeded): the message names each;\n"
    "130 after Ctrl-C and 143 after SIGTERM, the earlier OUTPUT kept.\n";

// The long options' codes, past every short option's letter.
enum : int {
    // Starting at 256 keeps every code outside the range of a char. So no long option's code can
    // equal 'f', 'q' or 'h', nor the ':' and '?' that getopt_long returns for errors. The
    // enumerators after this one count up from it.
    OptLayout = 256, OptCodePage, OptReplace, OptSplit, OptNull, OptNoHeading, OptVersion, OptQueriesSheet,
    OptFormat, OptLink, OptFilter,
    OptDelimiter, OptText, OptNoTypes, OptInputNull,
};

// getopt_long's table, ended by the all-null entry it needs. IsOption also walks it to spot a
// misplaced option, so an entry added here is recognised there too. --split takes an optional
// argument, so only --split=N gives it a value; in "--split 5" the 5 stays a separate word.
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
    {"queries-sheet", no_argument, nullptr, OptQueriesSheet},
    {"format", required_argument, nullptr, OptFormat},
    {"link", required_argument, nullptr, OptLink},
    {"filter", no_argument, nullptr, OptFilter},
    {"delimiter", required_argument, nullptr, OptDelimiter},
    {"text", required_argument, nullptr, OptText},
    {"no-types", no_argument, nullptr, OptNoTypes},
    {"input-null", required_argument, nullptr, OptInputNull},
    {nullptr, 0, nullptr, 0},
};

// Takes only plain decimal digits: no sign, no space, not empty. At most six of them, so stoul
// never overflows. For example, "65001" gives 65001, accepted under a max of 0xFFFF; "070000"
// gives 70000, over that max, so false; "1234567" is refused before any conversion. value is
// written even when false is returned.
bool ParseNumber(const char* text, unsigned long max, unsigned long& value) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 6 || std::strspn(text, "0123456789") != length) return false;
    value = std::stoul(text);
    return value <= max;
}

// The number must be within 16 bits and also pass CodePageSupported. codePage is left untouched
// whenever false is returned.
bool ParseCodePage(const char* text, std::uint16_t& codePage) {
    unsigned long value = 0;
    if (!ParseNumber(text, 0xFFFF, value) || !xlsfile::CodePageSupported(static_cast<std::uint16_t>(value)))
        return false;
    codePage = static_cast<std::uint16_t>(value);
    return true;
}

// True for one of the tool's options as written on a command line
// ("--layout", "--split=5", "-q"): a word after SOURCE that is one was
// meant to come before it.
bool IsOption(const String& word) {
    // Only these three short options exist. A cluster such as "-qh" is not recognised here.
    if (word == "-q" || word == "-h" || word == "-f") return true;
    if (word.rfind("--", 0) != 0) return false;
    // The name is the text between "--" and the first '=', or the whole rest when there is no '='.
    // So "--split=5" gives "split", and "--sheet" matches no entry of LongOptions.
    const String name = word.substr(2, word.find('=') == String::npos ? String::npos : word.find('=') - 2);
    for (const option* o = LongOptions; o->name; ++o)
        if (name == o->name) return true;
    return false;
}

// "'Orders'": a sheet's name in a message.
String Named(const String& name) { return platform::QuotedExcerpt(name); }

// COLUMN of --format or --link (option, its argument given): digits are a
// column's number from 1, anything else a heading's name; empty when
// right, else why not.
String ReadColumn(const char* option, const String& given, const String& text, TColumnChoice& column) {
    // where prefixes every refusal with the option and its whole argument quoted. So a message
    // from --format shows COLUMN=CODE as given, not just COLUMN.
    const String where = String(option) + " " + Named(given);
    if (text.empty()) return where + " names no COLUMN";
    // Any character other than a digit makes the text a heading's name. So "2a", "-1" and "1.0"
    // are names, not numbers.
    if (text.find_first_not_of("0123456789") != String::npos) {
        column.name = text;
        return "";
    }
    // Leading zeros are skipped before counting digits. "007" is column 7, while "0" or "000"
    // leave nothing, which npos reports, and are refused.
    const std::size_t digits = text.find_first_not_of('0');
    if (digits == String::npos) return where + ": columns count from 1";
    // The five-digit test comes first, so stoul never sees a long run of digits. For example,
    // "0000000012" leaves "12" and is accepted as 12, while any value over MostColumns is refused
    // with the cap named.
    if (text.size() - digits > 5 || std::stoul(text.substr(digits)) > MostColumns)
        return where + ": a sheet has at most " + std::to_string(MostColumns) + " columns";
    column.number = static_cast<std::uint32_t>(std::stoul(text.substr(digits)));
    return "";
}

// Both fields must match. So "7" and "007" (both number 7) count as the same column, but a
// heading's name and a number that would land on the same column do not.
bool SameColumn(const TColumnChoice& a, const TColumnChoice& b) { return a.name == b.name && a.number == b.number; }

// --format COLUMN=CODE: its column and its code, checked; empty when right.
String ReadFormat(const String& given, TArguments& args) {
    // The first '=' splits the argument, so COLUMN can hold no '=' while CODE can. For example,
    // "Price=[>=100]0" gives column Price and code "[>=100]0".
    const std::size_t equals = given.find('=');
    if (equals == String::npos) return "--format takes COLUMN=CODE: " + Named(given) + " has no =";
    TColumnFormat format;
    const String problem = ReadColumn("--format", given, given.substr(0, equals), format.column);
    if (!problem.empty()) return problem;
    format.code = given.substr(equals + 1);
    if (format.code.empty()) return "--format " + Named(given) + " gives no CODE after =";
    const xlsfile::TFormatCheck check = xlsfile::CheckFormatCode(format.code);
    if (!check.Valid())
        return "--format " + Named(given) + ": " + Named(format.code) + " is no number format code: " + check.Error;
    // A column given twice is refused even when the two codes differ. Sameness is as SameColumn
    // decides.
    for (const TColumnFormat& earlier : args.formats)
        if (SameColumn(earlier.column, format.column))
            return "--format gives the column " + Named(given.substr(0, equals)) + " twice";
    // formats keeps the command line's order.
    args.formats.push_back(std::move(format));
    return "";
}

// --link COLUMN; empty when right.
String ReadLink(const String& given, TArguments& args) {
    TColumnChoice column;
    // The whole argument is the column: "--link 3" is the third column, "--link URL" the heading
    // URL.
    const String problem = ReadColumn("--link", given, given, column);
    if (!problem.empty()) return problem;
    for (const TColumnChoice& earlier : args.links)
        if (SameColumn(earlier, column)) return "--link gives the column " + Named(given) + " twice";
    args.links.push_back(std::move(column));
    return "";
}

// The sheets of the several-sheet form, from the first --sheet on (count
// words): each --sheet NAME QUERY and the parameters up to the next --sheet.
// Why a sheet's name is refused (one Excel refuses, one an earlier sheet
// has, the queries sheet's), or empty; names then holds it.
String SheetNameRefused(xlsfile::TSheetNames& names, const String& name, bool queriesSheet) {
    // Add both checks the name and records it. So each sheet's call is what lets a later sheet's
    // duplicate be caught, and the calls must run in the sheets' order.
    try {
        names.Add(name);
    } catch (const platform::Exception& refused) {
        return refused.what();
    }
    // Compared by SameSheetName rather than ==. So a name that SameSheetName holds equal to
    // QueriesSheetName, without being identical, is refused as well.
    if (queriesSheet && xlsfile::SameSheetName(name, QueriesSheetName))
        return "The sheet name " + Named(name) + " is the queries sheet's (--queries-sheet): choose another";
    return String();
}

// Every name is checked here, before anything runs.
TParsed ReadSheets(int count, char** words, TArguments& args, String& problem) {
    // Stores the message and returns Wrong, so each refusal below is a single return.
    const auto Wrong = [&problem](const String& why) {
        problem = why;
        return TParsed::Wrong;
    };
    const auto IsSheet = [](const String& word) { return word == "--sheet"; };
    // First pass: each group is the exact word --sheet, a NAME, a QUERY, then parameters up to the
    // next exact --sheet. For example, "--sheet A q 1 2 --sheet B r" gives A with q and [1, 2],
    // and B with r and no parameters.
    for (int i = 0; i < count;) {
        const String word = words[i++];
        if (!IsSheet(word)) {
            // "--sheet=Orders" gets a message of its own, since getopt's '=' form does not apply
            // here.
            if (word.rfind("--sheet=", 0) == 0)
                return Wrong("--sheet takes its NAME as the next argument: --sheet NAME QUERY");
            return Wrong("--sheet must start each sheet: " + Named(word) + " follows OUTPUT");
        }
        // The NAME is missing when the words end or the next word is --sheet. So "--sheet --sheet"
        // is refused here, not taken as a sheet named --sheet.
        if (i == count || IsSheet(words[i])) return Wrong("--sheet needs a NAME and a QUERY");
        TSheetArguments sheet;
        sheet.name = words[i++];
        if (i == count || IsSheet(words[i]))
            return Wrong("--sheet " + Named(sheet.name) + " needs a QUERY after its name");
        sheet.query = words[i++];
        // Only the exact word ends a sheet's parameters, so a parameter "--sheet=x" stays a
        // parameter.
        for (; i < count && !IsSheet(words[i]); ++i) sheet.params.emplace_back(words[i]);
        args.sheets.push_back(std::move(sheet));
    }
    // Names are checked only after all the words have parsed, so a misplaced word is reported
    // before any name problem. They are checked in command-line order, so a duplicate is reported
    // at its later sheet.
    xlsfile::TSheetNames names;
    const TSheetArguments* fromInput = nullptr;  // the sheet whose QUERY is -
    for (const TSheetArguments& sheet : args.sheets) {
        const String refused = SheetNameRefused(names, sheet.name, args.queriesSheet);
        if (!refused.empty()) return Wrong(refused);
        // Standard input can be read once, so at most one sheet may take its QUERY from it.
        if (sheet.query == "-") {
            if (fromInput)
                return Wrong("Only one QUERY can be read from standard input, but the sheets " +
                             Named(fromInput->name) + " and " + Named(sheet.name) + " both give -");
            fromInput = &sheet;
        }
    }
    return TParsed::Run;
}

// True when source names a table (a CSV or TSV file, csv:, tsv:), which
// takes no QUERY.
bool IsTable(const String& source) {
    // SourceFor throws for an unknown scheme. A source counts as a table exactly when it offers
    // OpenTable.
    try {
        return SourceFor(source).OpenTable != nullptr;
    } catch (const platform::Exception&) {
        return false;  // an unknown scheme: the export says so
    }
}

// The tables' form, from the first --sheet on: each --sheet NAME TABLE.
TParsed ReadTableSheets(int count, char** words, TArguments& args, String& problem) {
    const auto Wrong = [&problem](const String& why) {
        problem = why;
        return TParsed::Wrong;
    };
    xlsfile::TSheetNames names;
    const TSheetArguments* fromInput = nullptr;
    // Each group here is exactly three words: --sheet NAME TABLE. A fourth word falls to the next
    // iteration and is refused there as not starting a sheet.
    for (int i = 0; i < count;) {
        const String word = words[i++];
        if (word != "--sheet") return Wrong("--sheet must start each sheet: " + Named(word) + " follows its TABLE");
        // i + 1 >= count catches a missing NAME or TABLE. Neither of the two words may be the word
        // --sheet itself.
        if (i + 1 >= count || String(words[i]) == "--sheet" || String(words[i + 1]) == "--sheet")
            return Wrong("--sheet needs a NAME and a TABLE");
        TSheetArguments sheet;
        sheet.name = words[i++];
        sheet.source = words[i++];
        // Checked while parsing, so a source that takes a query is refused before any name check.
        if (!IsTable(sheet.source))
            return Wrong("--sheet " + Named(sheet.name) + ": " + Named(sheet.source) +
                         " is no CSV or TSV table (FILE.csv, FILE.tsv, csv:PATH, tsv:PATH)");
        args.sheets.push_back(std::move(sheet));
    }
    for (const TSheetArguments& sheet : args.sheets) {
        const String refused = SheetNameRefused(names, sheet.name, args.queriesSheet);
        if (!refused.empty()) return Wrong(refused);
        // A table reads standard input when the text after its first ':' is exactly "-", as in
        // "csv:-" or "tsv:-". A source without a colon never counts.
        const std::size_t colon = sheet.source.find(':');
        if (colon != String::npos && sheet.source.substr(colon + 1) == "-") {
            if (fromInput)
                return Wrong("Only one TABLE can be read from standard input, but the sheets " +
                             Named(fromInput->name) + " and " + Named(sheet.name) + " both give it");
            fromInput = &sheet;
        }
    }
    return TParsed::Run;
}

// The word in OUTPUT's place among the arguments after the options (count
// words), as the forms below read them; empty when there is none.
String OutputWord(int count, char** words, bool queryFile) {
    // The tests run in the same order as ReadCommandLine's forms, so the name that picks the
    // layout is the one later taken as OUTPUT. For example, ["shop.db", "SELECT 1", "out.xlsx"],
    // when shop.db is no table and -f is absent, reaches the last line and gives "out.xlsx".
    if (count >= 2 && String(words[1]) == "--sheet") return words[0];  // OUTPUT --sheet NAME TABLE
    if (count >= 2 && IsTable(words[0])) return words[1];              // TABLE OUTPUT
    // The prefix test also accepts "--sheet=...", which the sheets form then refuses with its own
    // message.
    if (count >= 3 && String(words[2]).rfind("--sheet", 0) == 0) return words[1];  // SOURCE OUTPUT --sheet
    if (queryFile) return count >= 2 ? words[1] : String();                        // -f FILE SOURCE OUTPUT
    return count >= 3 ? words[2] : String();                                       // SOURCE QUERY OUTPUT
}

// True for a file name ending in .xlsx, in any case.
bool NamesXlsx(const String& name) {
    // The name's characters are lowercased and compared with this lowercase suffix, so "Out.XLSX"
    // matches. The cast to unsigned char keeps tolower's argument valid for bytes of 0x80 and
    // above.
    static const char suffix[] = ".xlsx";
    // sizeof counts the terminating NUL, hence the - 1: n is 5.
    const std::size_t n = sizeof suffix - 1;
    if (name.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

// Fills args as it goes, so on Wrong args may be partly filled. The order is: options; checks that
// need every option; then the forms, tried in a fixed order with the first that fits deciding.
// Help and Version return as soon as they are met.
TParsed ReadCommandLine(int argc, char** argv, TArguments& args, String& problem) {
    const auto Wrong = [&problem](const String& why) {
        problem = why;
        return TParsed::Wrong;
    };
    // layoutGiven also becomes true when OUTPUT's name picks xlsx below. Only then does a code
    // page lose its power to choose the layout.
    bool codePageGiven = false, layoutGiven = false;
    String splitText;
    opterr = 0;  // the messages are the tool's own
    optind = 0;  // from the start, and GNU's full reinitialisation
    // '+': options stop at the first argument, so that a PARAMETER such as
    // "-1" is a value; ':': a missing value is told apart.
    for (int c; (c = getopt_long(argc, argv, "+:f:qh", LongOptions, nullptr)) != -1;) {
        // With ':' leading the option letters, getopt_long returns ':' for a missing value and '?'
        // for an unknown option. '?' falls to the default case.
        switch (c) {
        case OptLayout:
            layoutGiven = true;
            // Layout names must match exactly in lowercase; "XLSX" is an unknown layout.
            if (std::strcmp(optarg, "workbook") == 0) args.layout.Kind = xlsfile::TLayoutKind::Workbook;
            else if (std::strcmp(optarg, "portable") == 0) args.layout.Kind = xlsfile::TLayoutKind::Portable;
            else if (std::strcmp(optarg, "classic") == 0) args.layout.Kind = xlsfile::TLayoutKind::Classic;
            else if (std::strcmp(optarg, "xlsx") == 0) args.layout.Kind = xlsfile::TLayoutKind::Xlsx;
            else return Wrong("unknown layout " + String(optarg) + " (xlsx, workbook, portable or classic)");
            break;
        case OptCodePage:
            if (!ParseCodePage(optarg, args.layout.CodePage)) return Wrong("unsupported code page " + String(optarg));
            codePageGiven = true;
            break;
        case OptReplace: args.layout.ReplaceUnmappable = true; break;
        case OptSplit:
            // splitText stays empty for a plain --split, which splits at the layout's cap. A
            // number after '=' is parsed only later, once the layout and heading that bound it are
            // known.
            args.split = true;
            splitText = optarg ? optarg : "";
            // "--split=" gives a non-null but empty optarg, which this line tells apart from a
            // plain --split.
            if (optarg && splitText.empty()) return Wrong("--split= needs a number of records");
            break;
        case 'f': args.queryFile = optarg; break;
        case OptNull: args.nullText = optarg; break;
        case OptNoHeading: args.heading = false; break;
        case OptQueriesSheet: args.queriesSheet = true; break;
        case OptFormat:
        case OptLink: {
            // This local problem hides the parameter of the same name. Wrong still writes the
            // parameter, because the lambda captured that one by reference.
            const String problem = c == OptFormat ? ReadFormat(optarg, args) : ReadLink(optarg, args);
            if (!problem.empty()) return Wrong(problem);
            break;
        }
        case OptFilter: args.filter = true; break;
        case OptDelimiter: {
            const String given = optarg;
            // Takes the two characters backslash and t as a tab, or any single character;
            // everything else becomes 0 and is refused. For example, ";" gives ';', "\t" a tab,
            // "ab" 0. Bytes of 0x80 and above are refused too, so no piece of a UTF-8 character
            // can become the delimiter.
            const char c = given == "\\t" ? '\t' : given.size() == 1 ? given[0] : 0;
            if (c == 0 || c == '"' || c == '\\' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80)
                return Wrong("--delimiter takes one character (not a quote, a backslash or a line break), not " +
                             Named(given));
            args.table.Delimiter = c;
            // tableOptionGiven lets the query forms below refuse these table-only options.
            args.tableOptionGiven = true;
            break;
        }
        case OptText:
            // Repeatable: each --text adds one more column to keep as text.
            args.table.TextColumns.emplace_back(optarg);
            args.tableOptionGiven = true;
            break;
        case OptNoTypes:
            args.table.NoTypes = true;
            args.tableOptionGiven = true;
            break;
        case OptInputNull:
            // HasNullText tells "--input-null ''" (an empty field is NULL) apart from the option
            // never being given.
            args.table.HasNullText = true;
            args.table.NullText = optarg;
            args.tableOptionGiven = true;
            break;
        case 'q': args.quiet = true; break;
        case 'h': return TParsed::Help;
        case OptVersion: return TParsed::Version;
        // optind has already moved past the word that lacked a value, so argv[optind - 1] is that
        // word. Any '=' and what follows it are cut off, leaving the option's name.
        case ':': return Wrong(String(argv[optind - 1]).substr(0, String(argv[optind - 1]).find('=')) + " needs a value");
        default: {
            // For an unknown option, argv[optind - 1] is the word that held it. optopt is nonzero
            // only for an unknown short letter.
            const String given = argv[optind - 1];
            if (given == "--sheet" || given.rfind("--sheet=", 0) == 0)
                return Wrong("--sheet comes after SOURCE OUTPUT: SOURCE OUTPUT --sheet NAME QUERY [PARAMETER ...]");
            // An unknown short option inside a cluster ("-qx") is named by itself.
            return Wrong("unknown option " + (optopt && given.rfind("--", 0) != 0 ? String("-") + char(optopt) : given));
        }
        }
    }
    // Without --layout, OUTPUT's name chooses: .xlsx the xlsx layout.
    if (!layoutGiven && NamesXlsx(OutputWord(argc - optind, argv + optind, !args.queryFile.empty()))) {
        // Without --layout, OUTPUT's name decides. OutputWord finds OUTPUT among the words left,
        // by the same forms as below. For example, "data.csv Out.XLSX", when data.csv is a table,
        // takes words[1] and so picks the xlsx layout.
        args.layout.Kind = xlsfile::TLayoutKind::Xlsx;
        // Because of this, --codepage together with an .xlsx OUTPUT is refused below, rather than
        // switching the layout to portable.
        layoutGiven = true;  // chosen: a code page does not override the name
    }
    // A code page is the portable layout's: asked for without a layout, it
    // chooses that layout (as it did when the portable layout was the default).
    if ((codePageGiven || args.layout.ReplaceUnmappable) && !layoutGiven) args.layout.Kind = xlsfile::TLayoutKind::Portable;
    // By now the layout is final. So, for example, "--layout workbook --codepage 1252" is refused
    // here.
    if (codePageGiven && !args.layout.IsPortable()) return Wrong("--codepage applies to the portable layout only");
    if (args.layout.ReplaceUnmappable && !args.layout.IsPortable())
        return Wrong("--replace-unmappable applies to the portable layout only");
    // Number formats, links and filters are records of the files of sheets
    // (the workbook, the xlsx): the portable and the classic layout have none.
    const std::pair<bool, const char*> workbookOnly[] = {
        {!args.formats.empty(), "--format"}, {!args.links.empty(), "--link"}, {args.filter, "--filter"}};
    // Each pair holds whether the option was given and its name. A given option whose layout does
    // not hold sheets is refused, and the message names that layout.
    for (const auto& [given, option] : workbookOnly)
        if (given && !args.layout.HoldsSheets())
            return Wrong(String(option) + " applies to the workbook and xlsx layouts only, not the " +
                         LayoutName(args.layout) + " layout");
    if (args.filter && !args.heading)
        return Wrong("--filter puts its buttons on the heading, which --no-heading leaves out");
    if (!splitText.empty()) {
        // The largest N depends on the layout and on whether a heading takes a row, which is why
        // splitText waits until here. N is checked from 1 up to RecordCap's value, and 0 is
        // refused.
        const unsigned long cap = xlsfile::RecordCap(args.layout, args.heading);
        unsigned long every = 0;
        if (!ParseNumber(splitText.c_str(), cap, every) || every == 0)
            return Wrong("--split=N takes a number of records from 1 to " + std::to_string(cap) + " for the " +
                         LayoutName(args.layout) + " layout, not " + splitText);
        args.splitEvery = static_cast<std::uint32_t>(every);
    }

    // i is the first word that is not an option. getopt_long stopped there because of '+', or just
    // after a "--".
    int i = optind;
    // OUTPUT --sheet NAME TABLE ...: tables as the sheets of one workbook.
    if (argc - i >= 2 && String(argv[i + 1]) == "--sheet") {
        args.output = argv[i];
        if (args.output.empty()) return Wrong("OUTPUT is empty: name the worksheet file to write");
        if (!args.queryFile.empty()) return Wrong("-f gives a query, which a TABLE does not take");
        return ReadTableSheets(argc - (i + 1), argv + i + 1, args, problem);
    }
    // TABLE OUTPUT: the first word is a source that offers OpenTable.
    if (argc - i >= 1 && IsTable(argv[i])) {
        const String table = argv[i];
        if (!args.queryFile.empty()) return Wrong("-f gives a query, which the TABLE " + Named(table) + " does not take");
        if (argc - i == 1) return Wrong("missing OUTPUT after TABLE");
        // The prefix test catches both "--sheet" and "--sheet=..." after TABLE OUTPUT, steering
        // toward the tables-as-sheets form.
        if (argc - i >= 3 && String(argv[i + 2]).rfind("--sheet", 0) == 0)
            return Wrong("a TABLE is a sheet of its own: OUTPUT --sheet NAME TABLE [--sheet NAME TABLE] ...");
        // An option after OUTPUT gets a hint about where options go, before the general message
        // that a TABLE takes nothing more.
        if (argc - i > 2 && IsOption(argv[i + 2]))
            return Wrong(String(argv[i + 2]) + " is an option: options come before SOURCE");
        if (argc - i > 2)
            return Wrong("the TABLE " + Named(table) + " takes no QUERY and no PARAMETER: TABLE OUTPUT");
        args.source = table;
        args.output = argv[i + 1];
        if (args.output.empty()) return Wrong("OUTPUT is empty: name the worksheet file to write");
        return TParsed::Run;
    }
    // Every form from here on takes a query, so the table-only options are refused.
    if (args.tableOptionGiven)
        return Wrong("--delimiter, --text, --no-types and --input-null apply to a CSV or TSV TABLE only");
    // SOURCE OUTPUT --sheet ...: the words from the third on belong to the sheets.
    if (argc - i >= 3 && String(argv[i + 2]).rfind("--sheet", 0) == 0) {
        args.source = argv[i];
        args.output = argv[i + 1];
        if (args.output.empty()) return Wrong("OUTPUT is empty: name the worksheet file to write");
        if (!args.queryFile.empty())
            return Wrong("-f gives the query of the one-query form; with --sheet each sheet gives its QUERY "
                         "(- reads it from standard input)");
        return ReadSheets(argc - (i + 2), argv + i + 2, args, problem);
    }
    // Where the one-query form has OUTPUT: an option there was misplaced, not a file's name.
    if (argc - i >= 3 && args.queryFile.empty() && IsOption(argv[i + 2]))
        return Wrong(String(argv[i + 2]) + " is an option: options come before SOURCE");
    // The words missing, named as the usage line names them.
    const int given = argc - i;
    // With -f there is no QUERY word, so the missing words are counted and named differently.
    if (args.queryFile.empty()) {
        if (given == 0) return Wrong("missing SOURCE, QUERY and OUTPUT");
        if (given == 1) return Wrong("missing QUERY and OUTPUT after SOURCE");
        if (given == 2) return Wrong("missing OUTPUT after QUERY");
    } else {
        if (given == 0) return Wrong("missing SOURCE and OUTPUT");
        if (given == 1) return Wrong("missing OUTPUT after SOURCE");
    }
    // Taken in a fixed order. For example, ["db", "SELECT ?", "out.xls", "5"] gives source db,
    // query "SELECT ?", output out.xls and parameters ["5"]. With -f, ["db", "out.xls", "5"] gives
    // source db, output out.xls and the same parameters.
    args.source = argv[i++];
    if (args.queryFile.empty()) args.query = argv[i++];
    args.output = argv[i++];
    if (args.output.empty()) return Wrong("OUTPUT is empty: name the worksheet file to write");
    // Every remaining word becomes a parameter, even one starting with '-', because the options
    // ended before SOURCE.
    for (; i < argc; ++i) args.params.emplace_back(argv[i]);
    return TParsed::Run;
}

// Wraps ReadCommandLine, adds the check that needs both the final layout and the sheet list, and
// prints any problem once, as "xlsexport: ...", through PrintableLine. Help and Version leave
// problem empty, so nothing is printed for them.
TParsed ParseCommandLine(int argc, char** argv, TArguments& args) {
    String problem;
    TParsed parsed = ReadCommandLine(argc, argv, args, problem);
    // The portable and the classic layout write one sheet a file.
    if (parsed == TParsed::Run && (!args.sheets.empty() || args.queriesSheet) &&
        (args.layout.Kind == xlsfile::TLayoutKind::Portable || args.layout.Kind == xlsfile::TLayoutKind::Classic)) {
        // The message names the cause. When both --sheet and --queries-sheet are given, it names
        // --sheet.
        problem = String(args.sheets.empty() ? "--queries-sheet adds a sheet"
                                             : "--sheet writes several sheets to one file") +
                  ", which the " + (args.layout.IsPortable() ? "portable" : "classic") +
                  " layout cannot hold: it has one sheet a file";
        parsed = TParsed::Wrong;
    }
    if (!problem.empty()) std::fprintf(stderr, "xlsexport: %s\n", PrintableLine(problem).c_str());
    return parsed;
}

// A heading's name when there is one, else the column's number as text.
String ColumnText(const TColumnChoice& column) {
    return column.name.empty() ? std::to_string(column.number) : column.name;
}

// given runs parallel to columns. A missing entry falls back to ColumnText, and found starts
// false.
void TColumnsNamed::Add(const char* option, const std::vector<TColumnChoice>& columns, const std::vector<String>& given) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        named_.push_back({option, columns[i], i < given.size() ? given[i] : ColumnText(columns[i]), false});
}

// Called for each sheet with that sheet's fields. ColumnsChosen gives one value per requested
// column, in named_'s order, and a value of 0 or more marks the column as present in that sheet.
// Once found, a column stays found for the later sheets.
void TColumnsNamed::Note(const std::vector<platform::TField*>& fields) {
    std::vector<TColumnChoice> columns;
    for (const TNamed& n : named_) columns.push_back(n.column);
    const std::vector<int> chosen = xlsfile::ColumnsChosen(columns, fields);
    for (std::size_t i = 0; i < named_.size(); ++i)
        if (chosen[i] >= 0) named_[i].found = true;
}

// Meant for after every sheet has been noted. Only the first column never found is reported,
// through EWrongCommandLine.
void TColumnsNamed::RefuseMissing() const {
    for (const TNamed& n : named_)
        if (!n.found)
            throw EWrongCommandLine(String(n.option) + " " + n.given + ": no sheet has a column " +
                                    (n.column.name.empty() ? std::to_string(n.column.number) : Named(n.column.name)));
}

// Tested in the order xlsx, workbook, portable; any other layout is named classic.
const char* LayoutName(const xlsfile::TLayout& layout) {
    return layout.IsXlsx()       ? "xlsx"
           : layout.IsWorkbook() ? "workbook"
           : layout.IsPortable() ? "portable"
                                 : "classic";
}

String ReadQuery(const TArguments& args) {
    // from is the -f file name when -f was given, else the QUERY word.
    const String from = args.queryFile.empty() ? args.query : args.queryFile;
    if (!args.queryFile.empty() || args.query == "-") {
        // "-" reads standard input to its end, with all its bytes kept.
        if (from == "-") return String(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // Opened in binary mode, so the file's bytes come back unchanged.
        std::ifstream file(from, std::ios::binary);
        std::ostringstream text;
        if (file) text << file.rdbuf();
        // The message carries errno's text from the open or the read that failed.
        if (!file || file.bad())
            throw platform::Exception("Cannot read the query from " + from + ": " + std::strerror(errno));
        return text.str();
    }
    return args.query;
}

// A sheet's QUERY "-" reads standard input to its end. ReadSheets has made sure at most one sheet
// gives it.
String ReadQuery(const TSheetArguments& sheet) {
    if (sheet.query == "-") return String(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return sheet.query;
}

String UsageText() {
    String pages;
    // Builds entries of the form "CODE Script" joined by ", ", and marks the one equal to a
    // default TLayout's CodePage as the default.
    for (const xlsfile::TCodePageInfo& p : xlsfile::SupportedCodePages()) {
        if (!pages.empty()) pages += ", ";
        pages += std::to_string(p.CodePage) + " " + p.Script;
        if (p.CodePage == xlsfile::TLayout().CodePage) pages += " (the default)";
    }
    // Wrapped at 78 columns, under the option's text.
    String wrapped, line;
    // Wraps greedily. Each piece keeps its comma (end + 1), and start then skips the space after
    // it. A piece joins the current line while the 21-column indent, the line, one space and the
    // piece fit in 78 columns. For example, a 50-character line and an 8-character piece make 21 +
    // 50 + 1 + 8 = 80, so the line is flushed with a break and a fresh indent.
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
    // The first line gets no indent here, because Usage already puts 21 spaces before @CODEPAGES@.
    // The ';' that follows the placeholder ends the last piece.
    wrapped += line;
    String usage = Usage;
    // Replaced by the placeholders' lengths, 11 and 9 characters, so the text around each one is
    // kept.
    usage.replace(usage.find("@CODEPAGES@"), 11, wrapped);
    usage.replace(usage.find("@SOURCES@"), 9, SourceHelp());
    return usage;
}

}  // namespace xlsexport
