/*
 * Decides which TTypeBits a field's text could be read as, and reads integers and decimals by the
 * same rules, so a column kind chosen from sample texts fits every sampled value. NumberShape
 * checks the digit pattern, NumberTypes adds the 64-bit range check, and TypesOf tries numbers,
 * then dates, date-times and times, then booleans.
 */
#include "ValueTypes.h"

#include <charconv>

#include "platform/DateUtils.h"

namespace platform::detail {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only the characters of a time of day, without a zone ("08:30:00.125").
bool TimeCharacters(std::string_view text) {
    for (const char c : text)
        if (!IsDigit(c) && c != ':' && c != '.') return false;
    return true;
}

// Setting bit 0x20 turns an ASCII capital into its small letter, so "TRUE" and "False" match;
// lower must be given in small letters.
bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != lower[i]) return false;
    return true;
}

// The shape of a number: 0 none, IsInteger | IsDecimal for an integer's
// digits (not yet checked to fit 64 bits), IsDecimal for a decimal's.
std::uint8_t NumberShape(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t pos = text[0] == '-' ? 1 : 0;
    const std::size_t first = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    const std::size_t digits = pos - first;
    // No leading zero but the value 0 itself (0, 0.5): "007" is a code, not seven.
    if (digits == 0 || (digits > 1 && text[first] == '0')) return 0;
    // Of a whole integer only "-0" is refused: "12" and "0" give IsInteger | IsDecimal, while
    // "-0.5" goes on below and passes as a decimal.
    if (pos == text.size()) return digits == 1 && text[first] == '0' && first == 1 ? 0 : IsInteger | IsDecimal;
    if (text[pos] != '.') return 0;
    // point is the first place after the '.', so "1." (no digit after it) is refused.
    const std::size_t point = ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    return pos == text.size() && pos > point ? IsDecimal : 0;
}

std::uint8_t NumberTypes(std::string_view text) {
    const std::uint8_t shape = NumberShape(text);
    if (!(shape & IsInteger)) return shape;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? shape : 0;  // beyond 64 bits: text
}

}  // namespace

std::uint8_t TypesOf(std::string_view text) {
    if (text.empty()) return 0;
    const char c = text[0];
    if (IsDigit(c) || c == '-') {
        if (const std::uint8_t number = NumberTypes(text)) return number;
        TDateTime moment = 0;
        if (text.size() == 10 && text[4] == '-' && TryISO8601ToDate(text, moment)) return IsDate | IsDateTime;
        // The whole text, date and time together, still goes to TryISO8601ToDate, and it is a
        // date-time only when that call succeeds.
        if (text.size() > 11 && text[4] == '-' && (text[10] == ' ' || text[10] == 'T') &&
            TimeCharacters(text.substr(11)) && TryISO8601ToDate(text, moment))
            return IsDateTime;
        // Two digits and a ':' first, as in "08:30" or "08:30:00.125".
        if (text.size() >= 5 && text[2] == ':' && TimeCharacters(text) && TryISO8601ToTime(text, moment))
            return IsTime;
        return 0;
    }
    if (SameLetters(text, "true") || SameLetters(text, "false")) return IsBoolean;
    return 0;
}

bool ReadInteger(std::string_view text, std::int64_t& value) {
    if (!(NumberShape(text) & IsInteger)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// NumberTypes, not NumberShape, so an integer beyond 64 bits is refused here too, as TypesOf calls
// it text.
bool ReadDecimal(std::string_view text, double& value) {
    if (!(NumberTypes(text) & IsDecimal)) return false;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

TFieldType KindOfTypes(std::uint8_t types) {
    if (types == AnyType) return ftString;  // no value sampled
    // Most specific first: "1" and "2.5" give 3 & 2 = 2, so ftFloat; "2024-01-05" and "2024-01-05
    // 08:00" give 24 & 16 = 16, so ftDateTime.
    if (types & IsInteger) return ftInteger;
    if (types & IsDecimal) return ftFloat;
    if (types & IsBoolean) return ftBoolean;
    if (types & IsDate) return ftDate;
    if (types & IsDateTime) return ftDateTime;
    if (types & IsTime) return ftTime;
    return ftString;
}

std::uint8_t BitOfKind(TFieldType kind) {
    switch (kind) {
    case ftInteger: return IsInteger;
    case ftFloat: return IsDecimal;
    case ftBoolean: return IsBoolean;
    case ftDate: return IsDate;
    case ftDateTime: return IsDateTime;
    case ftTime: return IsTime;
    default: return 0;
    }
}

}  // namespace platform::detail
