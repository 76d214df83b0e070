/*
 * Parses ISO 8601 dates and times into TDateTime: whole days from 1899-12-30, plus the time of day
 * as a fraction. The helpers share a position in the text. Digits and Expect advance it only on
 * success. TimeToEnd reads hh:mm[:ss[.f…]] and then needs an optional zone to reach the end. Any
 * text left over fails, and a zone is checked but its offset is not applied.
 */
#include "platform/DateUtils.h"

#include <cstdint>

namespace platform {

namespace {

// Reads exactly count digits at text[pos]; advances pos.
bool Digits(std::string_view text, std::size_t& pos, int count, int& value) {
    // Exactly count digits are required: with count 4, "2024" passes and "24" fails. A partial
    // failure may leave value changed but never moves pos.
    if (text.size() - pos < static_cast<std::size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// For example, 1900 is not a leap year and 2000 is.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12, which callers check before calling.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so 29 February falls at the end of a year. An era is 400 years
    // of 146097 days. For 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "Z", "+HH", "+HHMM" or "+HH:MM" (either sign), up to the end of the text.
bool ZoneToEnd(std::string_view text, std::size_t pos) {
    // No zone at all is accepted. Hours must be at most 23 and minutes at most 59.
    if (pos == text.size()) return true;
    if (text[pos] == 'Z') return pos + 1 == text.size();
    if (text[pos] != '+' && text[pos] != '-') return false;
    ++pos;
    int hours = 0, minutes = 0;
    if (!Digits(text, pos, 2, hours) || hours > 23) return false;
    if (pos == text.size()) return true;
    // The colon is optional, so "+0530" and "+05:30" both pass.
    Expect(text, pos, ':');
    return Digits(text, pos, 2, minutes) && minutes <= 59 && pos == text.size();
}

// A time of day from pos to the end of the text (a zone may follow).
bool TimeToEnd(std::string_view text, std::size_t pos, TDateTime& value) {
    // Seconds and their fraction are optional. A dot needs at least one digit, so "12:30:00."
    // fails. For example, "12:30" gives 45000/86400 ≈ 0.5208333.
    int h = 0, m = 0, s = 0;
    if (!Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, m)) return false;
    double fraction = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!Digits(text, pos, 2, s)) return false;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            double scale = 0.1;
            const std::size_t first = pos;
            for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10)
                fraction += (text[pos] - '0') * scale;
            if (pos == first) return false;
        }
    }
    // Ranges are checked only after parsing, so "24:00" and a seconds value of 60 are rejected.
    if (h > 23 || m > 59 || s > 59 || !ZoneToEnd(text, pos)) return false;
    value = (h * 3600 + m * 60 + s + fraction) / 86400.0;
    return true;
}

}  // namespace

// The date must be exactly YYYY-MM-DD, and year 0 is rejected. A 'T' or space must be followed by
// a full time, so "2024-01-01T" fails.
bool TryISO8601ToDate(std::string_view text, TDateTime& value) {
    std::size_t pos = 0;
    int y = 0, m = 0, d = 0;
    if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, m) ||
        !Expect(text, pos, '-') || !Digits(text, pos, 2, d))
        return false;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    TDateTime time = 0;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != ' ') return false;
        if (!TimeToEnd(text, pos + 1, time)) return false;
    }
    // The epoch is 1899-12-30, so 1900-01-01 gives 2.0.
    value = static_cast<double>(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30)) + time;
    return true;
}

// Takes a time alone with no date; a zone may follow it.
bool TryISO8601ToTime(std::string_view text, TDateTime& value) { return TimeToEnd(text, 0, value); }

}  // namespace platform
