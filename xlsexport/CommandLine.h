// The tool's command line: its options (getopt_long), its arguments, and the
// help that describes them.
#pragma once

#include <cstdint>
#include <vector>

#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/DB.h"
#include "platform/Source.h"

namespace xlsexport {

// One sheet of the several-sheet form: --sheet NAME QUERY [PARAMETER ...],
// or of the tables' form OUTPUT --sheet NAME FILE.
struct TSheetArguments {
    platform::String name;
    platform::String query;  // "-": standard input
    platform::TQueryParams params;
    platform::String source;  // the tables' form: the sheet's FILE; empty: the common SOURCE
};

// A column of every sheet, as --format and --link name it: its heading's
// name as written there (in every sheet that has it), or its number from 1.
// A column by its heading's name or its 1-based number, and a column's
// number format: the library's (xlsfile::TExportOptions).
using TColumnChoice = xlsfile::TColumnRef;
using TColumnFormat = xlsfile::TColumnFormat;

// The most columns a sheet holds in any file format the tool writes.
inline constexpr std::uint32_t MostColumns = 16384;

struct TArguments {
    bool quiet = false;
    xlsfile::TLayout layout = xlsfile::TLayout::Workbook();
    bool heading = true;
    platform::String nullText;
    bool split = false;
    std::uint32_t splitEvery = 0;  // --split=N; 0: at the worksheet's cap
    platform::String queryFile;    // -f FILE; "-" or QUERY "-": standard input
    platform::String source, query, output;
    platform::TQueryParams params;
    // SOURCE OUTPUT --sheet ...: the sheets in their order, each name
    // checked; empty in the one-query form (source and output are set alike).
    std::vector<TSheetArguments> sheets;
    bool queriesSheet = false;  // --queries-sheet: a last sheet named Queries
    // --format, in their order, no COLUMN given twice; over the format a
    // column's declared decimal scale gives.
    std::vector<TColumnFormat> formats;
    std::vector<TColumnChoice> links;  // --link: its addresses made links
    bool filter = false;               // --filter: filter buttons on every sheet's heading
    // --delimiter, --text, --no-types, --input-null: how a CSV or TSV SOURCE is read.
    platform::TTableOptions table;
    bool tableOptionGiven = false;
};

// A wrong command line found only once the sheets' queries are open (a
// COLUMN that no sheet has): exit status 2, as for any wrong command line.
class EWrongCommandLine : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// COLUMN as the command line gives it: the heading's name, or the number.
platform::String ColumnText(const TColumnChoice& column);

// The columns that options name (--format's, --link's), each looked for in
// every sheet as that sheet's query opens (xlsfile::ColumnsChosen); one that
// no sheet has is refused, naming the option, before the last sheet is
// written (so before OUTPUT takes the file: the earlier sheets are in its
// unpublished file only).
class TColumnsNamed {
public:
    // The columns of option, each with its argument as given ("price=0.00").
    void Add(const char* option, const std::vector<TColumnChoice>& columns, const std::vector<platform::String>& given);
    // A sheet's fields: the columns it has are found.
    void Note(const std::vector<platform::TField*>& fields);
    // Raises EWrongCommandLine "--format price=0.00: no sheet has a column
    // 'price'" for the first column of the first option that no sheet had.
    void RefuseMissing() const;

private:
    struct TNamed {
        const char* option;
        TColumnChoice column;
        platform::String given;
        bool found = false;
    };
    std::vector<TNamed> named_;
};

// The name of the sheet that --queries-sheet adds, which no sheet may take then.
inline constexpr const char* QueriesSheetName = "Queries";

enum class TParsed { Run, Help, Version, Wrong };

// Reads argv into args, every sheet's name checked; on Wrong, problem is
// the line saying why (too few arguments name the words missing). Prints
// nothing.
TParsed ReadCommandLine(int argc, char** argv, TArguments& args, platform::String& problem);

// ReadCommandLine, refusing also several sheets (or --queries-sheet) in a
// layout of one sheet a file; on Wrong the line saying why has been printed
// (the pointer to --help is the caller's).
TParsed ParseCommandLine(int argc, char** argv, TArguments& args);

// The query's text: QUERY, or the file -f names, or standard input for "-".
// Raises Exception "Cannot read the query from <file>: <reason>".
platform::String ReadQuery(const TArguments& args);

// A sheet's query: its QUERY, or standard input for "-".
platform::String ReadQuery(const TSheetArguments& sheet);
// The layout's name on the command line.
const char* LayoutName(const xlsfile::TLayout& layout);

// The help: the sources and code pages from the lists they come from.
platform::String UsageText();

}  // namespace xlsexport
