// The tool's command line: its options (getopt_long), its arguments, and the
// help that describes them.
#pragma once

#include <cstdint>

#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/DB.h"

namespace xlsexport {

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
};

enum class TParsed { Run, Help, Version, Wrong };

// Reads argv into args; on Wrong a line saying why has been printed (or the
// arguments are too few) and the usage is to follow.
TParsed ParseCommandLine(int argc, char** argv, TArguments& args);

// The query's text: QUERY, or the file -f names, or standard input for "-".
// Raises Exception "Cannot read the query from <file>: <reason>".
platform::String ReadQuery(const TArguments& args);

// The layout's name on the command line.
const char* LayoutName(const xlsfile::TLayout& layout);

// The help: the sources and code pages from the lists they come from.
platform::String UsageText();

}  // namespace xlsexport
