// The types a text of a CSV or TSV field may be read as, and the one a
// column takes from the texts of its first rows.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/DB.h"

namespace platform::detail {

// What a text can be read as, as bits: several at once (an integer is also
// a decimal; a date also a date-time).
enum TTypeBits : std::uint8_t {
    IsInteger = 1,    // -?(0|[1-9][0-9]*) within 64 bits; "-0", "007", "+1" are not
    IsDecimal = 2,    // an integer, or -?(0|[1-9][0-9]*)\.[0-9]+ ("0.5"; not ".5", "1.", "1e3")
    IsBoolean = 4,    // true or false, in any case
    IsDate = 8,       // YYYY-MM-DD, a day of the calendar
    IsDateTime = 16,  // a date, or a date, ' ' or 'T', and a time
    IsTime = 32,      // HH:MM, HH:MM:SS or HH:MM:SS.fraction, no zone
    AnyType = 63,
};

// The types text can be read as; 0: text only.
std::uint8_t TypesOf(std::string_view text);

// text's integer, when it is one (IsInteger).
bool ReadInteger(std::string_view text, std::int64_t& value);
// text's number, when it is a decimal (IsDecimal: an integer too).
bool ReadDecimal(std::string_view text, double& value);

// The kind of a column whose every sampled value can be read as types (the
// AND of their TypesOf; AnyType when it had none): ftInteger, ftFloat,
// ftBoolean, ftDate, ftDateTime, ftTime, or ftString.
TFieldType KindOfTypes(std::uint8_t types);

// The bit that a value must have to fit a column of kind (0 for text, which
// every value fits).
std::uint8_t BitOfKind(TFieldType kind);

}  // namespace platform::detail
