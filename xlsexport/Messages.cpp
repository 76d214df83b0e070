#include "Messages.h"

#include <unictype.h>
#include <unistr.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace xlsexport {

platform::String PrintableLine(std::string_view text) {
    platform::String out;
    out.reserve(text.size());
    bool afterLetter = false;  // a combining mark may follow what it combines with
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        ucs4_t c = 0;
        const int n = u8_mbtoucr(&c, p, static_cast<std::size_t>(end - p));
        char code[16];
        if (n < 0) {  // not UTF-8 (or cut short): the byte's value
            std::snprintf(code, sizeof code, "\\x%02X", *p);
            out += code;
            ++p;
            afterLetter = false;
            continue;
        }
        const bool lineBreak = c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
        const bool mark = uc_is_general_category(c, UC_CATEGORY_M);
        const bool invisible = uc_is_general_category(c, UC_CATEGORY_Cc) || uc_is_general_category(c, UC_CATEGORY_Cf) ||
                               uc_is_general_category(c, UC_CATEGORY_Zl) || uc_is_general_category(c, UC_CATEGORY_Zp) ||
                               uc_is_general_category(c, UC_CATEGORY_Co) || uc_is_general_category(c, UC_CATEGORY_Cn);
        if (lineBreak) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            afterLetter = false;
        } else if (invisible || (mark && !afterLetter)) {
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            out += code;
            afterLetter = false;
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            afterLetter = mark || uc_is_general_category(c, UC_CATEGORY_L) || uc_is_general_category(c, UC_CATEGORY_N);
        }
        p += n;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

namespace {

// "1 record", "2 records".
platform::String Counted(std::uint64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

platform::String SheetNamed(std::string_view name) {
    platform::String quoted(1, '\'');
    quoted += PrintableLine(name);
    quoted += '\'';
    return quoted;
}

platform::String WorkbookReportLine(std::string_view file, std::size_t sheets) {
    return "wrote " + PrintableLine(file) + ", " + Counted(sheets, "sheet");
}

platform::String SheetReportLine(std::string_view name, std::uint64_t records, std::string_view goesOnFrom) {
    platform::String line = "sheet " + SheetNamed(name) + ": " + Counted(records, "record");
    if (!goesOnFrom.empty()) line += ", going on from " + SheetNamed(goesOnFrom);
    return line;
}

platform::String ProgressText(std::string_view sheet, std::uint64_t rows, std::uint64_t rowCap, double seconds) {
    char text[96];
    const auto written = static_cast<unsigned long long>(std::min(rows, rowCap));
    if (rows > rowCap)
        std::snprintf(text, sizeof text, "%llu rows written, %llu more counted, %.1f s", written,
                      static_cast<unsigned long long>(rows - rowCap), seconds);
    else
        std::snprintf(text, sizeof text, "%llu rows written, %.1f s", written, seconds);
    return sheet.empty() ? platform::String(text) : "sheet " + SheetNamed(sheet) + ": " + text;
}

platform::String SheetFailure(std::string_view sheet, std::string_view message) {
    return "Sheet " + SheetNamed(sheet) + ": " + platform::String(message);
}

}  // namespace xlsexport
