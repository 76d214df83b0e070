// The sheet "Queries" that --queries-sheet adds to a workbook: a row per
// query with its sheet, its text, its parameters, its records and when they
// were read.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/DB.h"
#include "platform/MemDataSet.h"

namespace xlsexport {

// One query as the sheet lists it.
struct TQueryRead {
    platform::String sheet;
    platform::String query;
    platform::TQueryParams params;
    std::uint64_t rows = 0;  // the records its sheets hold
    std::chrono::system_clock::time_point readAt;
};

// The table the sheet is written from: columns Sheet, Query, Parameters
// (empty for none), Rows and Read at.
std::unique_ptr<platform::TMemDataSet> QueriesTable(const std::vector<TQueryRead>& queries);

// The parameters of a query as one text that keeps them apart: each in
// double quotes (a quote in it doubled), separated by ", ":
// "2026-12-07", "say ""hi""". Empty for none.
platform::String ParametersText(const platform::TQueryParams& params);

// A moment as the date-time text the Queries sheet holds: the local time of
// this computer, "2026-12-17 07:48:02".
platform::String LocalDateTimeText(std::chrono::system_clock::time_point moment);

}  // namespace xlsexport
