/*
 * Runs each outside reader as a real program and turns what it prints into a ShownBook. xlrd and
 * SheetJS print one record per line, parsed here, while ssconvert and LibreOffice write one CSV
 * per sheet, parsed by CsvCells. Escaped text cells from xlrd and SheetJS go through Unescape back
 * to UTF-8. A reader that exits non-zero yields a book with only error set. The LibreOffice reader
 * also runs the xlrd reader, because it takes its sheet order from there.
 */
#include "BookReaders.h"

#include <algorithm>
#include <sstream>

#include "TestSupport.h"

namespace testsupport {

namespace {

// The loop runs while start <= size, so empty text gives one empty part and a trailing separator
// gives a trailing empty part: "a\n" gives {"a", ""}.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Only the one empty part left by a final newline is dropped: "a\n\n" gives {"a", ""}.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines = SplitOn(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Picks 1 to 4 bytes by the code point's range. For example 0xE9 becomes 0xC0|(0xE9>>6) = C3, then
// 0x80|0x29 = A9.
void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Python's unicode_escape (xlrd's text) and JSON's escapes (SheetJS's), back
// to UTF-8; surrogate pairs of JSON joined.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that is the last character is kept as a plain character.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // Reads the n characters after the escape letter as hex and moves i onto the last of them.
        const auto hex = [&](std::size_t n) {
            const unsigned long v = std::stoul(text.substr(i + 1, n), nullptr, 16);
            i += n;
            return v;
        };
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'x': AppendUtf8(out, hex(2)); break;
        case 'U': AppendUtf8(out, hex(8)); break;
        case 'u': {
            unsigned long v = hex(4);
            if (v >= 0xD800 && v < 0xDC00 && i + 6 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u') {
                i += 2;
                v = 0x10000 + ((v - 0xD800) << 10) + (hex(4) - 0xDC00);
            }
            AppendUtf8(out, v);
            break;
        }
        // Any other escaped character, such as a backslash or a quote, stands for itself.
        default: out += c; break;
        }
    }
    return out;
}

// Quotes switch quoted mode, "" inside quotes is a literal quote, commas and newlines end a field,
// and \r outside quotes is dropped. Empty fields still advance col but are not stored. Stored
// cells have an empty type.
ShownSheet CsvCells(const std::string& csv) {
    ShownSheet sheet;
    int row = 0, col = 0;
    std::string field;
    bool quoted = false;
    auto endField = [&] {
        if (!field.empty()) sheet.cells[{row, col}] = ShownCell{"", field};
        field.clear();
        ++col;
    };
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n') {
            endField();
            ++row;
            col = 0;
        } else if (c != '\r') {
            field += c;
        }
    }
    // A last field with no newline after it; an empty one would store nothing, so it is skipped.
    if (!field.empty()) endField();
    return sheet;
}

ShownBook FailedBook(const std::string& reader, const ProgramResult& r) {
    ShownBook book;
    // The message carries the exit status, then stderr, then stdout.
    book.error = reader + " exited with " + std::to_string(r.status) + ": " + r.err + r.out;
    return book;
}

std::string TextOf(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The CSV files of a folder whose names end in "-<sheet>.csv" or "_<n>.csv",
// by the order given.
ShownBook CsvBook(const std::string& folder, const std::vector<std::string>& files) {
    ShownBook book;
    for (const std::string& f : files) book.sheets.push_back(CsvCells(TextOf(folder + "/" + f)));
    return book;
}

}  // namespace

// Each line starts with a kind: error, sheet, cell, bold, width or frozen; any other kind is
// ignored. Cells name their sheet by index, so the sheet line must come first, or .at throws.
ShownBook ReadBookAsXlrdShows(const std::string& path) {
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlrd_workbook.py", path});
    if (r.status != 0) return FailedBook("xlrd", r);
    ShownBook book;
    for (const std::string& line : LinesOf(r.out)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "error") {
            // Skips "error " and keeps the rest of the line.
            book.error = line.substr(6);
            return book;
        }
        int sheet = 0, row = 0, col = 0;
        if (kind == "sheet") {
            in >> sheet;
            std::string name;
            std::getline(in, name);
            // getline keeps the space after the sheet number; substr(1) drops it.
            book.names.push_back(name.substr(1));
            book.sheets.emplace_back();
        } else if (kind == "cell") {
            std::string type, value;
            in >> sheet >> row >> col >> type;
            std::getline(in, value);
            value = value.empty() ? value : value.substr(1);
            // Only text values are unescaped; numbers and other types stay as printed.
            book.sheets.at(sheet).cells[{row, col}] = ShownCell{type, type == "text" ? Unescape(value) : value};
        } else if (kind == "bold") {
            in >> sheet >> row >> col;
            book.bold.insert({sheet, row, col});
        } else if (kind == "width") {
            double width = 0;
            in >> sheet >> col >> width;
            book.widths[{sheet, col}] = width;
        } else if (kind == "frozen") {
            in >> sheet >> row;
            book.frozen[sheet] = row;
        }
    }
    return book;
}

// With -S, ssconvert writes one file per sheet, %n being the sheet number from 0. The files are
// found by probing sheet_0.csv, sheet_1.csv and so on until one is missing. No sheet names are
// given.
ShownBook ReadBookAsGnumericShows(const std::string& path) {
    TempDir dir;
    const ProgramResult r =
        RunProgram({"ssconvert", "-S", "--export-type=Gnumeric_stf:stf_csv", path, dir.File("sheet_%n.csv")});
    if (r.status != 0) return FailedBook("ssconvert", r);
    std::vector<std::string> files;
    for (int n = 0; PathExists(dir.File("sheet_" + std::to_string(n) + ".csv")); ++n)
        files.push_back("sheet_" + std::to_string(n) + ".csv");
    if (files.empty()) return FailedBook("ssconvert (no sheet written)", r);
    return CsvBook(dir.Path(), files);
}

ShownBook ReadBookAsLibreOfficeShows(const std::string& path) {
    // A throwaway profile; the filter options: comma, double quote, UTF-8
    // (76), from line 1, each cell as shown, and (the last, -1) every sheet,
    // each to "<file>-<sheet>.csv".
    TempDir dir;
    const ProgramResult r = RunProgram(
        {"soffice", "-env:UserInstallation=file://" + dir.File("profile"), "--headless", "--norestore",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
         "--outdir", dir.File("out"), path},
        {"HOME=" + dir.Path()});
    if (r.status != 0) return FailedBook("soffice", r);
    // The file name without its folder and last extension: "/x/book.xls" becomes "book", and the
    // output files are named "book-<sheet>.csv".
    std::string stem = path.substr(path.rfind('/') + 1);
    stem = stem.substr(0, stem.rfind('.'));
    // The sheets' order is not in the names: it is taken from xlrd's list.
    const ShownBook listed = ReadBookAsXlrdShows(path);
    std::vector<std::string> files;
    ShownBook book;
    for (const std::string& name : listed.names) {
        const std::string file = stem + "-" + name + ".csv";
        // If xlrd refused the file, its list is empty and the book comes back with no sheets and
        // no error.
        if (!PathExists(dir.File("out/" + file))) return FailedBook("soffice (no " + file + ")", r);
        files.push_back(file);
    }
    book = CsvBook(dir.File("out"), files);
    book.names = listed.names;
    return book;
}

// Tab-separated lines: ERROR, SHEET with a name, WIDTH with column and width, or row, column, type
// and a quoted value for the latest sheet. The value's outer quotes are stripped before
// unescaping. Cells before any SHEET are dropped.
ShownBook ReadBookAsSheetJSShows(const std::string& path) {
    const ProgramResult r = RunProgram({"node", XLS_TEST_TOOLS_DIR "/sheetjs/sheetjs_book.js", path});
    if (r.status != 0) return FailedBook("node", r);
    ShownBook book;
    for (const std::string& line : LinesOf(r.out)) {
        const std::vector<std::string> f = SplitOn(line, '\t');
        if (f[0] == "ERROR") {
            book.error = f.size() > 1 ? f[1] : line;
            return book;
        }
        if (f[0] == "SHEET") {
            book.names.push_back(f.size() > 1 ? f[1] : "");
            book.sheets.emplace_back();
        } else if (f[0] == "WIDTH" && f.size() == 3) {
            // A WIDTH line before any SHEET is filed under sheet -1.
            book.widths[{static_cast<int>(book.sheets.size()) - 1, std::stoi(f[1])}] = std::stod(f[2]);
        } else if (f.size() == 4 && !book.sheets.empty()) {
            const std::string& quoted = f[3];
            book.sheets.back().cells[{std::stoi(f[0]), std::stoi(f[1])}] =
                ShownCell{f[2], Unescape(quoted.substr(1, quoted.size() - 2))};
        }
    }
    return book;
}

// Runs pandas' inspect_excel_format in Python and returns its output without trailing line ends.
std::string PandasFormatOf(const std::string& path) {
    const ProgramResult r = RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom pandas.io.excel._base import inspect_excel_format\nprint(inspect_excel_format(sys.argv[1]))",
         path});
    if (r.status != 0) return "pandas failed: " + r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace testsupport
