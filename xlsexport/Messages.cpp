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

namespace {

using platform::String;

// " (101 records)": what the one-query form's report gives each file.
String RecordsInBrackets(std::uint64_t records) { return " (" + Counted(records, "record") + ")"; }

// What the one-query form wrote: the file and its records, or each part of
// a split, files by their names, a workbook's sheets after its file's.
String FilesWritten(std::string_view output, const xlsfile::TExportResult& result) {
    if (result.Files.size() == 1) return String(output) + RecordsInBrackets(result.Files.front().Records);
    String files;
    for (const xlsfile::TExportPart& part : result.Files)
        files += (files.empty() ? "" : ", ") + (part.Sheet.empty() ? part.FileName : "sheet " + part.Sheet) +
                 RecordsInBrackets(part.Records);
    if (!result.Files.empty() && !result.Files.front().Sheet.empty()) files = result.Files.front().FileName + ": " + files;
    return files;
}

// " of out-2.xls" when the export made several files, " of sheet Sheet2"
// when it made several sheets: the part that holds a warning's first cell.
String OfPart(const xlsfile::TExportResult& result, std::size_t part) {
    if (result.Files.size() <= 1) return String();
    const xlsfile::TExportPart& p = result.Files[part];
    return p.Sheet.empty() ? " of " + PrintableLine(p.FileName) : " of sheet " + PrintableLine(p.Sheet);
}

// "warning: sheet 'Orders': 1200 rows left out: the sheet holds the first
// 65535" (prefix empty: no sheet named), and the same for columns.
String LeftOutLine(const String& prefix, bool atLeast, std::uint64_t count, const char* what, const char* holder,
                   std::uint64_t held) {
    return "warning: " + prefix + (atLeast ? "at least " : "") + std::to_string(count) + " " + what +
           " left out: the " + holder + " holds the first " + std::to_string(held);
}

// The warnings on what was written otherwise than asked, summed over the
// parts, each naming its first cell (rows and columns as a reader shows
// them) and, when nameParts, the part that holds it.
void AddTextWarnings(std::vector<String>& lines, const String& prefix, const xlsfile::TExportResult& result,
                     const xlsfile::TLayout& layout, bool nameParts) {
    using Report = xlsfile::TTextReport;
    struct Kind {
        std::uint64_t Report::*count;
        std::uint32_t Report::*row;
        std::uint32_t Report::*col;
        const char* one;
        String many;  // the words after the count
    };
    const Kind kinds[] = {
        {&Report::Cut, &Report::FirstCutRow, &Report::FirstCutCol, "text",
         layout.HoldsSheets() ? "texts cut to 32767 characters" : "texts cut to 255 bytes"},
        {&Report::Replaced, &Report::FirstReplacedRow, &Report::FirstReplacedCol, "character",
         "characters that code page " + std::to_string(layout.CodePage) + " has none for written as ?"},
        {&Report::NonFinite, &Report::FirstNonFiniteRow, &Report::FirstNonFiniteCol, "number",
         "numbers that no reader shows (inf, -inf, NaN) written as text"},
        {&Report::LinksLeft, &Report::FirstLinkLeftRow, &Report::FirstLinkLeftCol, "address",
         "addresses left as text, not links: past a sheet's 65530 links or longer than 2079 characters"},
    };
    for (const Kind& kind : kinds) {
        std::uint64_t total = 0;
        std::size_t first = 0;
        for (std::size_t i = result.Files.size(); i-- > 0;)
            if (const std::uint64_t n = result.Files[i].Text.*kind.count) total += n, first = i;
        if (total == 0) continue;
        // "1 text cut ...", "2 texts cut ...": the noun of the words agrees with the count.
        String what = kind.many;
        if (total == 1) what.replace(0, what.find(' '), kind.one);
        const Report& t = result.Files[first].Text;
        lines.push_back("warning: " + prefix + std::to_string(total) + " " + what + ", the first at row " +
                        std::to_string(t.*kind.row + 1u) + ", column " + std::to_string(t.*kind.col + 1u) +
                        (nameParts ? OfPart(result, first) : String()));
    }
}

}  // namespace

std::vector<String> ReportLines(std::string_view output, const xlsfile::TLayout& layout,
                                const std::vector<TSheetWritten>& sheets) {
    std::vector<String> lines;
    const bool oneQuery = sheets.size() == 1 && sheets.front().name.empty();
    if (oneQuery) {
        lines.push_back("wrote " + PrintableLine(FilesWritten(output, sheets.front().result)));
    } else {
        std::size_t count = 0;
        for (const TSheetWritten& sheet : sheets) count += sheet.result.Files.size();
        lines.push_back(WorkbookReportLine(output, count));
        for (const TSheetWritten& sheet : sheets)
            for (const xlsfile::TExportPart& part : sheet.result.Files)
                lines.push_back(SheetReportLine(part.Sheet, part.Records,
                                                &part == &sheet.result.Files.front() ? std::string_view()
                                                                                     : sheet.result.Files.front().Sheet));
    }
    for (const TSheetWritten& sheet : sheets) {
        const xlsfile::TExportResult& result = sheet.result;
        const String prefix = sheet.name.empty() ? String() : "sheet " + SheetNamed(sheet.name) + ": ";
        for (const String& earlier : result.EarlierParts)
            lines.push_back("warning: " + PrintableLine(earlier) +
                            " is not a part of this export and was left as it was");
        if (result.RowsLeftOut > 0)
            lines.push_back(LeftOutLine(prefix, sheet.countStopped, result.RowsLeftOut, "rows",
                                        layout.HoldsSheets() ? "sheet" : "worksheet", result.RowsWritten));
        // A split sheet's warnings name the sheet asked for; the one query's
        // name the part, which has no other name in the lines.
        AddTextWarnings(lines, prefix, result, layout, sheet.name.empty());
        if (const platform::TMisfits& m = sheet.misfits; m.Count > 0)
            lines.push_back("warning: " + prefix + std::to_string(m.Count) +
                            (m.Count == 1 ? " value that does not fit its column's type written as text, at line "
                                          : " values that do not fit their column's type written as text, the first "
                                            "at line ") +
                            std::to_string(m.FirstLine) + ", column " + SheetNamed(m.FirstColumn));
        // The one query's columns line says "worksheet" in every layout; a
        // named sheet's says "sheet".
        if (result.ColsLeftOut > 0)
            lines.push_back(LeftOutLine(prefix, false, result.ColsLeftOut, "columns",
                                        sheet.name.empty() ? "worksheet" : "sheet",
                                        sheet.columns - result.ColsLeftOut));
    }
    return lines;
}

}  // namespace xlsexport
