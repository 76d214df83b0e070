/*
 * Runs outside spreadsheet readers, converters and checkers as child programs and turns what they
 * print into ShownSheet, ShownBook, ShownContainer, ShownSchemaCheck and ShownPackage values for
 * the tests to compare. Most tools print tab-separated lines led by a kind such as SHEET, WIDTH or
 * ERROR. Split and Lines cut that output up, and per-format parsers fill the structures, decoding
 * texts from hex, JSON literals or backslash escapes. Converters that write CSV go through FromCsv
 * instead. A failed run never throws: it becomes an error text that carries the exit status and
 * the program's output.
 */
#include "Readers.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

namespace {

// Keeps empty fields and always returns at least one part, so callers may read f[0] without a
// check. "a\t\tb" gives {"a", "", "b"}, and "" gives {""}. A trailing separator adds a final empty
// part, because start then equals the text's size.
std::vector<std::string> Split(const std::string& text, char separator) {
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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines = Split(text, '\n');
    // Drops only the empty part left by a final newline: "a\n\nb\n" gives {"a", "", "b"}, and ""
    // gives no lines at all.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Two hex digits make one byte, so "4142" gives "AB". An odd last digit is dropped, and a
    // non-hex pair makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Encodes a code point below 0x10000 as UTF-8 in one to three bytes.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two bytes for 0x80..0x7FF: 0xE9 gives C3 A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Three bytes from 0x800 up: 0x20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A JSON string literal as JSON.stringify writes it (quotes, backslash
// escapes, \uXXXX for control characters), back to UTF-8.
std::string FromJsonString(const std::string& literal) {
    std::string out;
    // Starts after the opening quote and stops before the closing one.
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] != '\\') {
            out += literal[i];
            continue;
        }
        const char c = literal[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': AppendUtf8(out, static_cast<unsigned>(std::stoul(literal.substr(i + 1, 4), nullptr, 16))); i += 4; break;
        // The other escapes, such as \" and \\, stand for the character itself.
        default: out += c; break;
        }
    }
    return out;
}

// The non-empty fields of a CSV text (quotes doubled inside quoted fields).
ShownSheet FromCsv(const std::string& csv) {
    ShownSheet sheet;
    int row = 0, col = 0;
    std::string field;
    bool quoted = false;
    // Records a field only when it is non-empty but always moves to the next column, so "a,,b"
    // gives (0,0)="a" and (0,2)="b".
    auto endField = [&] {
        if (!field.empty()) sheet.cells[{row, col}] = ShownCell{"", field};
        field.clear();
        ++col;
    };
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote; a single quote ends the quoted
            // part.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote outside quotes opens quoting even in mid-field, and the quotes themselves
            // never reach the field.
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n') {
            // A newline outside quotes ends both the field and the row. Inside quotes it stays in
            // the field.
            endField();
            ++row;
            col = 0;
        } else if (c != '\r') {
            // A bare \r is dropped, so CRLF rows read like LF rows.
            field += c;
        }
    }
    // Records a last field that had no newline after it.
    if (!field.empty()) endField();
    return sheet;
}

ShownSheet Failed(const std::string& reader, const ProgramResult& r) {
    ShownSheet sheet;
    // The message holds the exit status, then stderr and stdout run together.
    sheet.error = reader + " exited with " + std::to_string(r.status) + ": " + r.err + r.out;
    return sheet;
}

// The lines "row<TAB>col<TAB>type<TAB>value" that the Python and Node.js
// readers print ("ERROR<TAB>message" when they refuse the file, other lines
// skipped); decode turns a line's value into the cell's text.
ShownSheet FromCellLines(const std::string& out, std::string (*decode)(const std::string& type,
                                                                       const std::string& value)) {
    ShownSheet sheet;
    for (const std::string& line : Lines(out)) {
        const std::vector<std::string> f = Split(line, '\t');
        // An ERROR line ends the parse. The cells read before it stay in the returned sheet.
        if (f[0] == "ERROR") {
            sheet.error = f.size() > 1 ? f[1] : line;
            return sheet;
        }
        // SHEET lines and lines with fewer than four fields are skipped.
        if (f.size() < 4 || f[0] == "SHEET") continue;
        // Row and column come as numbers. A later line for the same address replaces the earlier
        // one.
        sheet.cells[{std::stoi(f[0]), std::stoi(f[1])}] = ShownCell{f[2], decode(f[2], f[3])};
    }
    return sheet;
}

ShownSheet FromCsvFile(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return FromCsv(std::string(bytes.begin(), bytes.end()));
}

ShownBook FailedBook(const std::string& reader, const ProgramResult& r) {
    ShownBook book;
    book.error = Failed(reader, r).error;
    return book;
}

// "\\", "\t", "\n", "\r" back to what they stand for.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // Any other escaped character, such as a second backslash, stands for itself.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// "B12" -> (11, 1).
CellAddress FromA1(const std::string& name) {
    int col = 0;
    std::size_t i = 0;
    // Letters count in base 26 with A as 1: "AA12" gives col 27, so the result is (11, 26). Only
    // capital letters are read.
    for (; i < name.size() && name[i] >= 'A' && name[i] <= 'Z'; ++i) col = col * 26 + (name[i] - 'A' + 1);
    // Both parts are zero-based, and std::stoi throws when no digits follow the letters.
    return {std::stoi(name.substr(i)) - 1, col - 1};
}

// Everything after the first tab of a line: a message that may hold tabs.
std::string AfterFirstField(const std::string& line) {
    const std::size_t tab = line.find('\t');
    // A line with no tab is returned whole.
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

// The lines of xls_dump.py --all-sheets and xlsx_openpyxl_dump.py (SHEET,
// cells, WIDTH, PANE, BOLD): texts in hex, and with allHex every value.
ShownBook FromSheetLines(const std::string& out, bool allHex) {
    ShownBook book;
    for (const std::string& line : Lines(out)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "ERROR") {
            book.error = AfterFirstField(line);
            return book;
        }
        // The sheet's name comes hex-coded in field 4. Each SHEET line opens a new sheet that
        // takes the lines after it.
        if (f[0] == "SHEET" && f.size() >= 5) {
            book.sheets.emplace_back().name = FromHex(f[4]);
            continue;
        }
        // Lines before the first SHEET have no sheet to go to and are dropped.
        if (book.sheets.empty()) continue;
        ShownSheet& sheet = book.sheets.back();
        // Widths and bold flags are keyed by the column number in field 1.
        if (f[0] == "WIDTH" && f.size() >= 3) sheet.widths[std::stoi(f[1])] = std::stoi(f[2]);
        else if (f[0] == "PANE" && f.size() >= 4) sheet.pane = (f[1] == "1" ? "frozen " : "split ") + f[2] + " " + f[3];
        else if (f[0] == "BOLD" && f.size() >= 3) sheet.boldHeading[std::stoi(f[1])] = f[2] == "1";
        else if (f.size() >= 5)
            sheet.cells[{std::stoi(f[0]), std::stoi(f[1])}] =
                ShownCell{f[2], allHex || f[2] == "text" ? FromHex(f[3]) : f[3], FromHex(f[4])};
    }
    return book;
}

// The CHECKED and INVALID lines of a schema check (XlsxPoiDump.java,
// xlsx_xmllint.py); true when the line was one.
bool AddSchemaLine(const std::vector<std::string>& f, ShownSchemaCheck& check) {
    // A CHECKED line without a third field records an empty text for its part.
    if (f[0] == "CHECKED" && f.size() >= 2) check.checked[f[1]] = f.size() > 2 ? f[2] : "";
    else if (f[0] == "INVALID" && f.size() >= 3) check.invalid.push_back(f[1] + ": " + Unescape(f[2]));
    else return false;
    return true;
}

// PoiDump.java's lines (XlsxPoiDump.java's too, with its schema check's).
ShownBook FromPoiLines(const std::string& out) {
    ShownBook book;
    for (const std::string& line : Lines(out)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "ERROR") {
            book.error = Unescape(AfterFirstField(line));
            return book;
        }
        // Schema lines are taken before the sheet test, so they count even before any SHEET line.
        if (AddSchemaLine(f, book.schema)) continue;
        if (f[0] == "SHEET" && f.size() >= 3) {
            book.sheets.emplace_back().name = Unescape(f[2]);
            continue;
        }
        if (book.sheets.empty()) continue;
        ShownSheet& sheet = book.sheets.back();
        // Each line is of the last sheet named: the address is after the name's last "!".
        auto addressIn = [](const std::string& field) { return FromA1(field.substr(field.rfind('!') + 1)); };
        if (f[0] == "WIDTH" && f.size() >= 4) sheet.widths[std::stoi(f[2])] = std::stoi(f[3]);
        else if (f[0] == "PANE" && f.size() >= 5) sheet.pane = f[2] + " " + f[3] + " " + f[4];
        else if (f[0] == "BOLD" && f.size() >= 3) sheet.boldHeading[addressIn(f[1]).second] = f[2] == "true";
        else if (f.size() >= 3 && f[0].find('!') != std::string::npos)
            sheet.cells[addressIn(f[0])] = ShownCell{f[1], Unescape(f[2]), f.size() > 3 ? Unescape(f[3]) : ""};
    }
    return book;
}

}  // namespace

ShownSheet ReadAsXlrdShows(const std::string& path) {
    const ProgramResult r = RunXlrdDump(path, true);
    // A nonzero exit becomes the sheet's error and is never a throw.
    if (r.status != 0) return Failed("xlrd", r);
    // Text comes as hex of its UTF-8; numbers and dates as Python's repr.
    return FromCellLines(r.out, [](const std::string& type, const std::string& value) {
        return type == "text" ? FromHex(value) : value;
    });
}

ShownSheet ReadAsGnumericShows(const std::string& path) {
    TempDir dir;
    const std::string csv = dir.File("sheet.csv");
    const ProgramResult r = RunProgram({"ssconvert", "--export-type=Gnumeric_stf:stf_csv", path, csv});
    // A zero exit counts as failure too when no CSV was written.
    if (r.status != 0 || !PathExists(csv)) return Failed("ssconvert", r);
    return FromCsvFile(csv);
}

ShownSheet ReadAsLibreOfficeShows(const std::string& path) {
    // A throwaway profile: nothing of the user's, and no lock on a shared one.
    // The filter options: comma, double quote, UTF-8 (76), from line 1, and
    // each cell as shown (its format applied).
    TempDir dir;
    // HOME and UserInstallation both point into the temporary folder, so the run writes nothing
    // outside it.
    const ProgramResult r = RunProgram(
        {"soffice", "-env:UserInstallation=file://" + dir.File("profile"), "--headless", "--norestore",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", "--outdir",
         dir.File("out"), path},
        {"HOME=" + dir.Path()});
    // The output is named after the input: "/t/book.xls" gives "book.csv". A name with no '.'
    // keeps its whole name.
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.')) + ".csv";
    const std::string csv = dir.File("out/" + name);
    if (r.status != 0 || !PathExists(csv)) return Failed("soffice", r);
    return FromCsvFile(csv);
}

ShownSheet ReadAsSheetJSShows(const std::string& path) {
    const ProgramResult r = RunProgram({"node", XLS_TEST_TOOLS_DIR "/sheetjs/sheetjs_dump.js", path});
    if (r.status != 0) return Failed("node", r);
    // Every value comes as a JSON string literal, whatever its type.
    return FromCellLines(r.out, [](const std::string&, const std::string& value) { return FromJsonString(value); });
}

ShownContainer ReadAsOlefileShows(const std::string& path) {
    ShownContainer shown;
    // Debian's own python3 carries python3-olefile; a python3 earlier on PATH may not.
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/cfb_dump.py", path});
    if (r.status != 0) {
        shown.error = Failed("olefile", r).error;
        return shown;
    }
    for (const std::string& line : Lines(r.out)) {
        std::vector<std::string> f = Split(line, '\t');
        // The kind is taken off, so f then holds only the line's own fields.
        const std::string kind = f[0];
        f.erase(f.begin());
        // An ERROR line does not stop the loop; the later lines are still read.
        if (kind == "ERROR") shown.error = f.empty() ? line : f[0];
        else if (kind == "HEADER") shown.header = f;
        else if (kind == "ENTRY") shown.entries.push_back(f);
        else if (kind == "STREAM" && f.size() == 3) shown.streams.push_back({f[0], std::stoull(f[1]), f[2]});
        else if (kind == "MARKS") shown.marks = f.empty() ? "" : f[0];
        else if (kind == "DEFECT") shown.defects.push_back(f.empty() ? line : f[0]);
    }
    // Without any header and without an error, the output counts as failed, and its stderr is
    // kept.
    if (shown.error.empty() && shown.header.empty()) shown.error = "olefile printed nothing: " + r.err;
    return shown;
}

std::vector<std::uint8_t> ReadStreamAsOlefileGives(const std::string& path, const std::string& stream,
                                                   std::string& error) {
    TempDir dir;
    const std::string out = dir.File("stream.bin");
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/cfb_extract.py", path, stream, out});
    // Cleared first, so the caller never sees an error left from an earlier call.
    error.clear();
    if (r.status != 0) error = Failed("olefile", r).error;
    else if (r.out.rfind("ERROR\t", 0) == 0) error = AfterFirstField(Lines(r.out).front());
    else if (!PathExists(out)) error = "olefile wrote no stream: " + r.out + r.err;
    // On any error the stream is empty, and the file is never read.
    return error.empty() ? ReadFileBytes(out) : Bytes();
}

const ShownSheet* ShownBook::Find(const std::string& name) const {
    // Returns the first sheet with that name, or nullptr when no sheet has it.
    for (const ShownSheet& sheet : sheets)
        if (sheet.name == name) return &sheet;
    return nullptr;
}

ShownBook ReadBookAsXlrdShows(const std::string& path) {
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xls_dump.py", "--all-sheets", path});
    if (r.status != 0) return FailedBook("xlrd", r);
    // Only text values are hex-coded in xls_dump.py's lines here.
    return FromSheetLines(r.out, false);
}

ShownBook ReadBookAsPoiShows(const std::string& path) {
    // A small heap and no optimising compiler: the dump is short, the start is what costs.
    const ProgramResult r = RunProgram({XLS_JAVA, "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-Xmx256m",
                                        "-cp", XLS_POI_CLASSES ":" XLS_POI_CLASSPATH, "PoiDump", path});
    if (r.status != 0) return FailedBook("java (POI)", r);
    return FromPoiLines(r.out);
}

// Same line layout as FromSheetLines, but with JSON literals: the name in field 1 and fields 3 to
// 5 of cells, which need six fields.
ShownBook ReadBookAsSheetJSShows(const std::string& path) {
    const ProgramResult r = RunProgram({"node", XLS_TEST_TOOLS_DIR "/sheetjs/sheetjs_book_dump.js", path});
    if (r.status != 0) return FailedBook("node", r);
    ShownBook book;
    for (const std::string& line : Lines(r.out)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "ERROR") {
            book.error = AfterFirstField(line);
            return book;
        }
        if (f[0] == "SHEET" && f.size() >= 2) {
            book.sheets.emplace_back().name = FromJsonString(f[1]);
            continue;
        }
        if (book.sheets.empty()) continue;
        ShownSheet& sheet = book.sheets.back();
        if (f[0] == "WIDTH" && f.size() >= 3) sheet.widths[std::stoi(f[1])] = std::stoi(f[2]);
        else if (f.size() >= 6)
            sheet.cells[{std::stoi(f[0]), std::stoi(f[1])}] =
                ShownCell{f[2], FromJsonString(f[3]), FromJsonString(f[4]), FromJsonString(f[5])};
    }
    return book;
}

static ShownBook GnumericBook(const std::string& path, bool asFormatted) {
    // "<n>-<name>.csv" for each sheet, n from 0 in the book's order.
    TempDir dir;
    // The configurable text exporter takes format=preserve; the CSV one has no options.
    std::vector<std::string> argv = {"ssconvert", "-S"};
    // Each run picks exactly one export type, so -O format=preserve goes only with the assistant
    // exporter.
    if (asFormatted) argv.insert(argv.end(), {"--export-type=Gnumeric_stf:stf_assistant", "-O", "format=preserve"});
    else argv.emplace_back("--export-type=Gnumeric_stf:stf_csv");
    // %n and %s in the output name become the sheet's number and name, giving one file per sheet.
    argv.insert(argv.end(), {path, dir.File("%n-%s.csv")});
    const ProgramResult r = RunProgram(argv);
    std::vector<std::pair<int, std::string>> files;
    for (const std::string& name : ListFolder(dir.Path())) {
        const std::size_t dash = name.find('-');
        // Files without a dash or a .csv suffix are not sheets and are ignored.
        if (dash == std::string::npos || name.size() < 4 || name.substr(name.size() - 4) != ".csv") continue;
        files.emplace_back(std::stoi(name.substr(0, dash)), name);
    }
    // A nonzero status fails the book even when some files were written.
    if (r.status != 0 || files.empty()) return FailedBook("ssconvert", r);
    // The pairs sort by their number, so "10-…" comes after "2-…" in the book's order.
    std::sort(files.begin(), files.end());
    ShownBook book;
    for (const auto& [number, name] : files) {
        ShownSheet sheet = FromCsvFile(dir.File(name));
        const std::size_t dash = name.find('-');
        // The name is everything between the first dash and ".csv": "0-Data-2.csv" gives "Data-2".
        sheet.name = name.substr(dash + 1, name.size() - dash - 1 - 4);
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

ShownBook ReadBookAsGnumericShows(const std::string& path) { return GnumericBook(path, false); }

ShownBook ReadBookAsGnumericFormats(const std::string& path) { return GnumericBook(path, true); }

ShownBook ReadBookAsLibreOfficeShows(const std::string& path) {
    // As ReadAsLibreOfficeShows, and the 12th option -1: every sheet to a
    // file of its own, "<base>-<sheet>.csv", each announced in order as
    // "Writing sheet <name> -> <file>".
    TempDir dir;
    const ProgramResult r = RunProgram(
        {"soffice", "-env:UserInstallation=file://" + dir.File("profile"), "--headless", "--norestore",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
         "--outdir", dir.File("out"), path},
        {"HOME=" + dir.Path()});
    if (r.status != 0) return FailedBook("soffice", r);
    ShownBook book;
    static const std::string announce = "Writing sheet ";
    // The announcements are searched in stdout and stderr together.
    for (const std::string& line : Lines(r.out + r.err)) {
        // The last " -> " is the separator, so a sheet name that itself holds " -> " stays whole.
        const std::size_t arrow = line.rfind(" -> ");
        if (line.compare(0, announce.size(), announce) != 0 || arrow == std::string::npos) continue;
        const std::string csv = line.substr(arrow + 4);
        // One announced file that does not exist fails the whole book.
        if (!PathExists(csv)) return FailedBook("soffice", r);
        ShownSheet sheet = FromCsvFile(csv);
        sheet.name = line.substr(announce.size(), arrow - announce.size());
        book.sheets.push_back(std::move(sheet));
    }
    // With no announcement, the single CSV becomes one sheet with an empty name.
    if (book.sheets.empty()) {
        // A LibreOffice without one file a sheet writes the first sheet alone.
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.rfind('.')) + ".csv";
        if (!PathExists(dir.File("out/" + name))) return FailedBook("soffice", r);
        book.sheets.push_back(FromCsvFile(dir.File("out/" + name)));
    }
    return book;
}

std::string PandasFormatOf(const std::string& path) {
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/pandas_format.py", path});
    if (r.status != 0) return Failed("pandas", r).error;
    std::vector<std::string> lines = Lines(r.out);
    // Gives the last printed line, or an error text that starts with "ERROR:".
    return lines.empty() ? "ERROR: pandas printed nothing: " + r.err : lines.back();
}

std::string MakeWorkbookFixture(const std::string& path) {
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/make_workbook_fixture.py", path});
    // An empty result means the fixture was written. Anything else is the failure message.
    if (r.status != 0 || !PathExists(path)) return Failed("xlwt", r).error;
    return "";
}

// ---- .xlsx workbooks ---------------------------------------------------------

ShownBook ReadXlsxAsOpenpyxlShows(const std::string& path) {
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlsx_openpyxl_dump.py", path});
    if (r.status != 0) return FailedBook("openpyxl", r);
    // allHex is true: openpyxl's lines hex-code every value, not just texts.
    return FromSheetLines(r.out, true);
}

ShownBook ReadXlsxAsPandasShows(const std::string& path) {
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlsx_pandas_dump.py", path});
    if (r.status != 0) return FailedBook("pandas", r);
    ShownBook book;
    for (const std::string& line : Lines(r.out)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "ERROR") {
            book.error = AfterFirstField(line);
            return book;
        }
        if (f[0] == "SHEET" && f.size() >= 3) {
            // The name is in field 2, hex-coded, and the values are hex-coded too.
            book.sheets.emplace_back().name = FromHex(f[2]);
            continue;
        }
        // The dtypes come again with each value.
        if (book.sheets.empty() || f[0] == "DTYPE" || f.size() < 4) continue;
        book.sheets.back().cells[{std::stoi(f[0]), std::stoi(f[1])}] = ShownCell{f[2], FromHex(f[3])};
    }
    return book;
}

ShownBook ReadXlsxAsPoiShows(const std::string& path) {
    // Same start options as ReadBookAsPoiShows, but with a 512 MB heap and the XSSF classpath.
    const ProgramResult r = RunProgram({XLS_JAVA, "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-Xmx512m",
                                        "-cp", XLS_XSSF_CLASSPATH, "XlsxPoiDump", path});
    if (r.status != 0) return FailedBook("java (POI XSSF)", r);
    return FromPoiLines(r.out);
}

ShownBook ReadXlsxAsXlsx2csvShows(const std::string& path) {
    // Each sheet after a line "<FS> <n> - <name>": FS (x28, the file
    // separator) cannot stand in an XML text, so in no cell.
    const ProgramResult r = RunProgram({"xlsx2csv", "--all", "--sheetdelimiter", "x28", path});
    if (r.status != 0) return FailedBook("xlsx2csv", r);
    ShownBook book;
    // Text before the first FS is ignored; each FS opens a sheet.
    std::size_t at = r.out.find('\x1c');
    while (at != std::string::npos) {
        // When the head line has no newline, npos is capped to the output's end.
        const std::size_t lineEnd = std::min(r.out.find('\n', at), r.out.size());
        const std::string head = r.out.substr(at, lineEnd - at);
        const std::size_t dash = head.find(" - ");
        const std::size_t next = r.out.find('\x1c', lineEnd);
        const std::size_t csvStart = std::min(lineEnd + 1, r.out.size());
        // A sheet's CSV runs from after its head line up to the next FS or the end.
        ShownSheet sheet = FromCsv(r.out.substr(csvStart, (next == std::string::npos ? r.out.size() : next) - csvStart));
        // Without " - " the name is the head less its leading FS.
        sheet.name = dash == std::string::npos ? head.substr(1) : head.substr(dash + 3);
        book.sheets.push_back(std::move(sheet));
        at = next;
    }
    if (book.sheets.empty()) book.error = "xlsx2csv showed no sheet: " + r.err + r.out;
    return book;
}

ShownSchemaCheck CheckXlsxWithXmllint(const std::string& path) {
    ShownSchemaCheck check;
    const ProgramResult r =
        RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlsx_xmllint.py", XLS_OOXML_SCHEMAS, path});
    if (r.status != 0) {
        check.error = Failed("xmllint", r).error;
        return check;
    }
    for (const std::string& line : Lines(r.out)) {
        const std::vector<std::string> f = Split(line, '\t');
        // An ERROR line does not stop the loop, and a later ERROR replaces an earlier one.
        if (f[0] == "ERROR") check.error = AfterFirstField(line);
        else AddSchemaLine(f, check);
    }
    // A run that checked no part is an error even with exit status 0.
    if (check.error.empty() && check.checked.empty()) check.error = "xmllint checked no part: " + r.err;
    return check;
}

ShownPackage ReadXlsxPackage(const std::string& path) {
    ShownPackage package;
    const ProgramResult r = RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlsx_package.py", path});
    if (r.status != 0) {
        package.error = Failed("zipfile", r).error;
        return package;
    }
    for (const std::string& line : Lines(r.out)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "ERROR") package.error = AfterFirstField(line);
        else if (f[0] == "FIRST" && f.size() >= 2) package.firstBytes = f[1];
        else if (f[0] == "ENTRY" && f.size() >= 9)
            package.entries.push_back({f[1], std::stoi(f[2]), std::stoi(f[3]),
                                       static_cast<unsigned>(std::stoul(f[4], nullptr, 16)), std::stoi(f[5]),
                                       std::stoi(f[6]), std::stoull(f[7]), std::stoull(f[8])});
        else if (f[0] == "ORDER" && f.size() >= 2) package.localHeadersInOrder = f[1] == "same";
        else if (f[0] == "ZIP64" && f.size() >= 2) package.zip64 = f[1] != "no";
        else if (f[0] == "CRC" && f.size() >= 2) package.crc = f[1];
        else if (f[0] == "TYPE" && f.size() >= 4) package.contentTypes[f[1]] = {f[2], f[3]};
        else if (f[0] == "REL" && f.size() >= 5) package.relationships.push_back({f[1], f[2], f[3], f[4]});
        else if (f[0] == "DUPLICATE" && f.size() >= 3) package.duplicateIds.push_back(f[1] + " " + f[2]);
    }
    // Output with no FIRST line counts as failed unless an error is already set.
    if (package.error.empty() && package.firstBytes.empty()) package.error = "zipfile printed nothing: " + r.err;
    return package;
}

std::string MakeXlsxFixture(const std::string& path, XlsxFixture kind) {
    std::vector<std::string> argv = {"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/make_xlsx_fixture.py"};
    // At most one flag is added; any other kind runs the script with no flag.
    if (kind == XlsxFixture::SchemaFaults) argv.push_back("--invalid");
    if (kind == XlsxFixture::PackageFaults) argv.push_back("--package-faults");
    argv.push_back(path);
    const ProgramResult r = RunProgram(argv);
    if (r.status != 0 || !PathExists(path)) return Failed("make_xlsx_fixture.py", r).error;
    return "";
}

std::string CellName(const CellAddress& address) {
    std::string letters;
    // Builds letters from the right in base 26 with A as 1, the inverse of FromA1: (11, 26) gives
    // c = 27, so "A", then c = 1 gives a second "A", making "AA12".
    for (int c = address.second + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(address.first + 1);
}

}  // namespace testsupport

namespace testsupport {

std::vector<std::string> LinksAndFiltersAsShown(const std::string& reader, const std::string& path) {
    // The suffix is used only to choose POI's XSSF or HSSF dump.
    const bool xlsx = path.size() > 5 && path.substr(path.size() - 5) == ".xlsx";
    const std::string dump = XLS_TEST_TOOLS_DIR "/links_filter_dump.py";
    ProgramResult r;
    bool styles = true;  // a reader that tells the cell's style
    if (reader == "xlrd" || reader == "openpyxl") {
        // openpyxl runs the dump in its "xlsx" mode.
        r = RunProgram({"/usr/bin/python3", dump, reader == "xlrd" ? "xlrd" : "xlsx", path});
    } else if (reader == "poi") {
        r = xlsx ? RunProgram({XLS_JAVA, "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-Xmx512m", "-cp",
                               XLS_XSSF_CLASSPATH, "XlsxPoiDump", path})
                 : RunProgram({XLS_JAVA, "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-Xmx256m", "-cp",
                               XLS_POI_CLASSES ":" XLS_POI_CLASSPATH, "PoiDump", path});
    } else if (reader == "sheetjs") {
        r = RunProgram({"node", XLS_TEST_TOOLS_DIR "/sheetjs/sheetjs_links_dump.js", path});
    } else {
        // LibreOffice and Gnumeric: the .xlsx each makes of the file, as openpyxl shows it.
        TempDir dir;
        const std::string made = dir.File("made.xlsx");
        if (reader == "soffice") {
            const std::string base = path.substr(path.rfind('/') + 1);
            // The output follows the copy's name: "/d/book.xls" gives "lo/in-book.xlsx".
            const std::string copy = dir.File("in-" + base);
            WriteFileBytes(copy, ReadFileBytes(path));
            r = RunProgram({"soffice", "-env:UserInstallation=file://" + dir.File("profile"), "--headless",
                            "--norestore", "--convert-to", "xlsx", "--outdir", dir.File("lo"), copy},
                           {"HOME=" + dir.Path()});
            const std::string out = dir.File("lo/in-" + base.substr(0, base.rfind('.')) + ".xlsx");
            if (PathExists(out)) WriteFileBytes(made, ReadFileBytes(out));
        } else {
            r = RunProgram({"ssconvert", "--export-type=Gnumeric_Excel:xlsx2", path, made});
        }
        // Returned as an ERROR line, the same shape as the dump's own lines.
        if (!PathExists(made)) return {"ERROR\t" + reader + " made no .xlsx: " + r.err};
        r = RunProgram({"/usr/bin/python3", dump, "xlsx", made});
        styles = false;  // the style is the converter's
    }
    // For converters, r is the dump's run, since it was replaced above.
    if (r.status != 0) return {"ERROR\t" + reader + " failed: " + r.err};
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines ended by a newline are read.
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = r.out.substr(start, end - start);
        // xlrd's names: a sheet's hidden _FilterDatabase is its filter.
        const std::string filterName = "NAME\t_FilterDatabase\t1\t";
        // Rewritten to FILTER so that xlrd's line has the same kind as the other readers' filter
        // lines.
        if (line.rfind(filterName, 0) == 0) line = "FILTER\t" + line.substr(filterName.size());
        // Keeps links, filters, names, errors and schema faults; STYLE lines only when the reader
        // itself tells styles.
        const bool kept = line.rfind("LINK\t", 0) == 0 || line.rfind("FILTER\t", 0) == 0 ||
                          line.rfind("ERROR\t", 0) == 0 || line.rfind("NAME\t", 0) == 0 || line.rfind("INVALID\t", 0) == 0 ||
                          (styles && line.rfind("STYLE\t", 0) == 0);
        if (kept) lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
