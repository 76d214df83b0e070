#include "Readers.h"

#include <cstdio>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

namespace {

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
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A JSON string literal as JSON.stringify writes it (quotes, backslash
// escapes, \uXXXX for control characters), back to UTF-8.
std::string FromJsonString(const std::string& literal) {
    std::string out;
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
    if (!field.empty()) endField();
    return sheet;
}

ShownSheet Failed(const std::string& reader, const ProgramResult& r) {
    ShownSheet sheet;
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
        if (f[0] == "ERROR") {
            sheet.error = f.size() > 1 ? f[1] : line;
            return sheet;
        }
        if (f.size() < 4 || f[0] == "SHEET") continue;
        sheet.cells[{std::stoi(f[0]), std::stoi(f[1])}] = ShownCell{f[2], decode(f[2], f[3])};
    }
    return sheet;
}

ShownSheet FromCsvFile(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return FromCsv(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

ShownSheet ReadAsXlrdShows(const std::string& path) {
    const ProgramResult r = RunXlrdDump(path, true);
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
    if (r.status != 0 || !PathExists(csv)) return Failed("ssconvert", r);
    return FromCsvFile(csv);
}

ShownSheet ReadAsLibreOfficeShows(const std::string& path) {
    // A throwaway profile: nothing of the user's, and no lock on a shared one.
    // The filter options: comma, double quote, UTF-8 (76), from line 1, and
    // each cell as shown (its format applied).
    TempDir dir;
    const ProgramResult r = RunProgram(
        {"soffice", "-env:UserInstallation=file://" + dir.File("profile"), "--headless", "--norestore",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", "--outdir",
         dir.File("out"), path},
        {"HOME=" + dir.Path()});
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.')) + ".csv";
    const std::string csv = dir.File("out/" + name);
    if (r.status != 0 || !PathExists(csv)) return Failed("soffice", r);
    return FromCsvFile(csv);
}

ShownSheet ReadAsSheetJSShows(const std::string& path) {
    const ProgramResult r = RunProgram({"node", XLS_TEST_TOOLS_DIR "/sheetjs/sheetjs_dump.js", path});
    if (r.status != 0) return Failed("node", r);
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
        const std::string kind = f[0];
        f.erase(f.begin());
        if (kind == "ERROR") shown.error = f.empty() ? line : f[0];
        else if (kind == "HEADER") shown.header = f;
        else if (kind == "ENTRY") shown.entries.push_back(f);
        else if (kind == "STREAM" && f.size() == 3) shown.streams.push_back({f[0], std::stoull(f[1]), f[2]});
        else if (kind == "MARKS") shown.marks = f.empty() ? "" : f[0];
        else if (kind == "DEFECT") shown.defects.push_back(f.empty() ? line : f[0]);
    }
    if (shown.error.empty() && shown.header.empty()) shown.error = "olefile printed nothing: " + r.err;
    return shown;
}

std::string CellName(const CellAddress& address) {
    std::string letters;
    for (int c = address.second + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(address.first + 1);
}

}  // namespace testsupport
