// The export: every form of the command line as a list of sheets on one
// path. The one-query form is one sheet, "Sheet1", whose lines name no
// sheet; --sheet (and --queries-sheet) name a sheet a query in one workbook.
#pragma once

#include "CommandLine.h"

namespace xlsexport {

// Reads every query (standard input too) before the source is asked, runs
// them in their order (in one snapshot of the source, where its kind offers
// one, in the several-sheet form), writes OUTPUT and reports what it holds
// unless quiet. Returns the exit status. On any failure the earlier OUTPUT
// stays, but as the error raised says: a sheet's failure raises its kind of
// error with "Sheet 'NAME': <message>" in the several-sheet form; a signal
// raises TStopped; a file left behind or written in place raises the
// platform's error that says so.
int Export(const TArguments& args);



}  // namespace xlsexport
