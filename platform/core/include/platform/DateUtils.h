// Dates and times as the platform counts them, read from ISO-8601 text.
#pragma once

#include <string_view>

#include "platform/SysUtils.h"

namespace platform {

// A moment as a count of days since 1899-12-30, the time of day as the
// fraction: 2024-01-01 is 45292, 12:00 on that day 45292.5, 18:00 alone 0.75.
using TDateTime = double;

// Reads a calendar date "YYYY-MM-DD" (years 0001..9999), optionally followed
// by 'T' or a space and a time of day. Returns false for any other text or an
// impossible date ("2023-02-29").
PLATFORM_API bool TryISO8601ToDate(std::string_view text, TDateTime& value);

// Reads a time of day "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" (any number of
// fraction digits), 00:00:00 .. 23:59:59.999... Returns false for any other text.
PLATFORM_API bool TryISO8601ToTime(std::string_view text, TDateTime& value);

// A time of day in either reader may end in a zone ("Z", "+02", "-0530",
// "+05:30"): it is accepted and left out, so the value is the wall-clock time
// as written.

}  // namespace platform
