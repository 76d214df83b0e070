#include "CellModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CodePage.h"
#include "FormatCode.h"
#include "platform/detail/Utf8.h"

namespace xlsfile::detail {

namespace {

// What a value under code shows beside its number, roughly, from the code's
// first section (the one a positive number takes): a date's characters
// (shown), or the characters a number gains over General (pad): the
// decimals and point, a thousands separator's few, a percent sign, an
// exponent, quoted and escaped text. A width follows it, nothing else.
void EstimateShown(std::string_view code, TFormatKind kind, TFormatTable::TRow& row) {
    std::size_t chars = 0, pad = 0;
    bool afterPoint = false;
    for (std::size_t i = 0; i < code.size() && code[i] != ';'; ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? code.size() : end;
            const std::size_t n = platform::detail::Utf8CharacterCount(code.substr(i + 1, stop - i - 1));
            chars += n, pad += n;
            i = stop;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            const std::string_view inside = code.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
            // Elapsed hours, minutes or seconds show at least their letters, often one more.
            if (!inside.empty() && std::strchr("hHmMsS", inside[0])) chars += inside.size() + 1;
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_') {
            ++chars, ++pad, ++i;
        } else if (c == '*') {
            ++i;  // a fill repeats to the cell's width: it asks for none
        } else if (c == '.') {
            afterPoint = true;
            ++chars, ++pad;
        } else if (c == '0' || c == '#' || c == '?') {
            ++chars;
            if (afterPoint) ++pad;
        } else if (c == ',') {
            pad += 2;  // a separator every three digits: one or two for most figures
        } else if (c == 'E' || c == 'e') {
            chars += 2, pad += 4, ++i;  // E+00: its digits are the exponent's
            afterPoint = false;
        } else if ((c == 'm' || c == 'M' || c == 'd' || c == 'D') && i + 3 < code.size() &&
                   std::tolower(static_cast<unsigned char>(code[i + 3])) == std::tolower(static_cast<unsigned char>(c)) &&
                   std::tolower(static_cast<unsigned char>(code[i + 1])) == std::tolower(static_cast<unsigned char>(c))) {
            chars += 9;  // a month's or day's whole name: September, Wednesday
            while (i + 1 < code.size() && std::tolower(static_cast<unsigned char>(code[i + 1])) ==
                                              std::tolower(static_cast<unsigned char>(c)))
                ++i;
        } else if ((c & 0xC0) != 0x80) {
            ++chars;
            if (!std::isalnum(static_cast<unsigned char>(c))) ++pad;  // a % or a literal character
        }
    }
    if (kind == TFormatKind::DateTime) row.shown = static_cast<std::uint8_t>(std::min<std::size_t>(chars, 255));
    else if (kind == TFormatKind::Number) row.pad = static_cast<std::uint8_t>(std::min<std::size_t>(pad, 255));
}

// True when code shows a text by a section of its own: a text format (@),
// or a fourth section (positive; negative; zero; text).
bool ShowsText(std::string_view code) {
    std::size_t sections = 1;
    bool at = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == ';') {
            ++sections;
        } else if (c == '@') {
            at = true;
        }
    }
    return at || sections >= 4;
}

}  // namespace

TFormatTable::TFormatTable() {
    for (const TFormatRow& builtIn : Formats) rows_.push_back({std::string(builtIn.code), builtIn.shown, 0, false});
}

std::uint16_t TFormatTable::Add(std::string_view code) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].code == code) return static_cast<std::uint16_t>(i);
    if (rows_.size() >= std::size(Formats) + MostAdded)
        throw platform::Exception("An export takes at most " + std::to_string(MostAdded) +
                                  " number formats of its own: the workbook holds no more");
    const TFormatCheck check = CheckFormatCode(code);
    if (!check.Valid())
        throw platform::Exception(platform::QuotedExcerpt(std::string(code)) + " is no number format code: " + check.Error);
    TRow row;
    row.code = std::string(code);
    row.text = check.Kind == TFormatKind::Text || ShowsText(code);
    EstimateShown(code, check.Kind, row);
    rows_.push_back(std::move(row));
    return static_cast<std::uint16_t>(rows_.size() - 1);
}

std::string DecimalsCode(int scale) {
    if (scale < 0) return std::string();
    const int decimals = std::min(scale, MostDecimals);
    return decimals == 0 ? std::string("0") : "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

void FailCell(std::uint32_t row, std::uint32_t col, const std::string& why) {
    throw ECellError("Cell row " + std::to_string(std::uint64_t{row} + 1) + ", column " + std::to_string(col + 1) + " " + why);
}

void FailOutside(std::uint32_t row, std::uint32_t col, std::uint32_t lastRow, std::uint32_t columnLimit) {
    FailCell(row, col,
             "is outside the worksheet, which holds rows 1.." + std::to_string(std::uint64_t{lastRow} + 1) +
                 " and columns 1.." + std::to_string(columnLimit));
}

void FailNotUtf8(std::uint32_t row, std::uint32_t col, std::string_view text, std::size_t faultOffset) {
    throw ECellError("The text at row " + std::to_string(std::uint64_t{row} + 1) + ", column " +
                     std::to_string(col + 1) + " is not UTF-8: " + DescribeCharacter(text, faultOffset) +
                     " at byte " + std::to_string(faultOffset + 1));
}

}  // namespace xlsfile::detail
