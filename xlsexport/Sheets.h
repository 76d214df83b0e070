// The several-sheet export: a sheet a query, all queries read in one snapshot
// of the source where its kind offers one, into one workbook that takes its
// name only once every sheet is written.
#pragma once

#include <chrono>

#include "CommandLine.h"

namespace xlsexport {

// Writes args.sheets (or, with only --queries-sheet, the one query as sheet
// "Sheet1") to the workbook args.output, then with --queries-sheet the sheet
// "Queries", and reports a line per sheet unless quiet. Returns the exit
// status. On any failure nothing is written and the earlier file stays: a
// sheet's failure raises Exception "Sheet 'NAME': <message>"; a signal
// raises TStopped; a folder that cannot be synced ENotSyncedError.
int ExportSheets(const TArguments& args);

// The parameters of a query as one text that keeps them apart: each in
// double quotes (a quote in it doubled), separated by ", ":
// "2026-12-07", "say ""hi""". Empty for none.
platform::String ParametersText(const platform::TQueryParams& params);

// A moment as the date-time text the Queries sheet holds: the local time of
// this computer, "2026-12-17 07:48:02".
platform::String LocalDateTimeText(std::chrono::system_clock::time_point moment);

}  // namespace xlsexport
