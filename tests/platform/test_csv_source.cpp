// The CSV and TSV source read in-process: a table of inputs (quotes, line
// breaks in fields, CRLF, a byte order mark, delimiters, NULL and empty
// text, escapes) with the kinds and values each gives; the type rules; and
// every bad input refused with its line.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/CsvDataSet.h"

using platform::TTableOptions;

namespace {

// "<NULL>" marks a NULL field in the expectations; no case holds that text as a value.
const std::string Null = "<NULL>";

// Every field's kind, and every record's values as their text (Null for NULL).
struct Read {
    std::vector<std::string> names, kinds;
    std::vector<std::vector<std::string>> rows;
    platform::TMisfits misfits;
};

// The file is read whole. First come each field's name and type name, then every record from First
// to Eof as text, then the count of misfits.
Read ReadAll(const std::string& source, const TTableOptions& options = {}) {
    platform::TCsvDataSet data(source, options);
    Read read;
    for (int c = 0; c < data.FieldCount(); ++c) {
        read.names.push_back(data.Fields(c).FieldName());
        read.kinds.push_back(platform::FieldTypeName(data.Fields(c).DataType()));
    }
    for (data.First(); !data.Eof(); data.Next()) {
        std::vector<std::string> row;
        for (int c = 0; c < data.FieldCount(); ++c)
            row.push_back(data.Fields(c).IsNull() ? Null : std::string(data.Fields(c).AsString()));
        read.rows.push_back(row);
    }
    read.misfits = data.Misfits();
    return read;
}

// The bytes are written exactly as given, so cases can hold a byte order mark, CRs and bytes that
// are not UTF-8.
void Write(const std::string& path, const std::string& text) {
    testsupport::WriteFileBytes(path, testsupport::Bytes(text.begin(), text.end()));
}

TTableOptions Delimiter(char c) {
    TTableOptions options;
    options.Delimiter = c;
    return options;
}
TTableOptions NullText(const char* text) {
    TTableOptions options;
    // HasNullText has to be set together with NullText for the text to count as NULL.
    options.HasNullText = true;
    options.NullText = text;
    return options;
}

struct InputCase {
    const char* label;
    // The extension picks the form: a .tsv name is read as TSV, a .csv name as CSV.
    const char* file;  // its name: .csv or .tsv
    std::string text;
    std::vector<std::string> names, kinds;
    std::vector<std::vector<std::string>> rows;
    TTableOptions options = {};
};

// clang-format off
const InputCase InputCases[] = {
    {"quotes, a doubled quote, a delimiter inside quotes", "q.csv",
     "a,b\n\"x, y\",\"say \"\"hi\"\"\"\n", {"a", "b"}, {"String", "String"}, {{"x, y", "say \"hi\""}}},
    {"a line break inside quotes, LF and CRLF", "lb.csv",
     "a,b\r\n\"one\ntwo\",\"three\r\nfour\"\r\nz,w\r\n", {"a", "b"}, {"String", "String"},
     {{"one\ntwo", "three\r\nfour"}, {"z", "w"}}},
    {"CRLF line ends are no part of the text", "crlf.csv", "n,t\r\n1,x\r\n2,y\r\n", {"n", "t"},
     {"Integer", "String"}, {{"1", "x"}, {"2", "y"}}},
    {"a lone CR inside a field is text", "cr.csv", "t\na\rb\n", {"t"}, {"String"}, {{"a\rb"}}},
    {"a byte order mark before the heading is skipped", "bom.csv", "\xEF\xBB\xBFid,v\n1,a\n", {"id", "v"},
     {"Integer", "String"}, {{"1", "a"}}},
    {"an empty unquoted field is NULL, a quoted empty one an empty text", "null.csv",
     "a,b,c\n,\"\",x\n", {"a", "b", "c"}, {"String", "String", "String"}, {{Null, "", "x"}}},
    {"the last record may lack its line break in a regular file", "last.csv", "a,b\n1,2", {"a", "b"},
     {"Integer", "Integer"}, {{"1", "2"}}},
    {"a semicolon as the delimiter", "semi.csv", "a;b\n1,5;x\n", {"a", "b"}, {"String", "String"},
     {{"1,5", "x"}}, Delimiter(';')},
    {"a heading and no records", "empty.csv", "a,b\n", {"a", "b"}, {"String", "String"}, {}},
    {"TSV: tabs between fields, escapes undone", "t.tsv",
     "a\tb\nx\\ty\tline\\nbreak\nback\\\\slash\t\\101\\x42\n", {"a", "b"}, {"String", "String"},
     {{"x\ty", "line\nbreak"}, {"back\\slash", "AB"}}},
    {"TSV: \\N is NULL, an empty field an empty text, \\N inside text a letter", "n.tsv",
     "a\tb\tc\n\\N\t\tx\\Ny\n", {"a", "b", "c"}, {"String", "String", "String"}, {{Null, "", "xNy"}}},
    {"TSV: the word NULL of mariadb --batch read as NULL when asked", "m.tsv",
     "n\tt\n1\tNULL\nNULL\tx\n", {"n", "t"}, {"Integer", "String"}, {{"1", Null}, {Null, "x"}}, NullText("NULL")},
    {"CSV: a NULL text read as NULL only unquoted", "nt.csv", "a\nNA\n\"NA\"\n", {"a"}, {"String"},
     {{Null}, {"NA"}}, NullText("NA")},
    {"TSV: a backslash before a line break is the line break", "bl.tsv", "a\tb\nx\\\ny\tz\n", {"a", "b"},
     {"String", "String"}, {{"x\ny", "z"}}},
};
// clang-format on

}  // namespace

TEST(CsvSource, EveryInputGivesItsFieldsAndValues) {
    testsupport::TempDir dir;
    for (const InputCase& c : InputCases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.File(c.file);
        Write(path, c.text);
        // A thrown error is recorded as a failure with its message, so the loop goes on to the
        // remaining cases.
        try {
            const Read read = ReadAll(path, c.options);
            EXPECT_EQ(read.names, c.names);
            EXPECT_EQ(read.kinds, c.kinds);
            EXPECT_EQ(read.rows, c.rows);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

namespace {

// One column's values and the kind they give it, with what each then reads as.
struct TypeCase {
    const char* label;
    std::vector<std::string> values;  // CSV fields, each a record
    const char* kind;
    std::vector<std::string> shown;
};

// clang-format off
const TypeCase TypeCases[] = {
    {"integers", {"0", "-12", "9223372036854775807"}, "Integer", {"0", "-12", "9223372036854775807"}},
    {"a leading zero makes the column text, whole", {"1", "007", "12"}, "String", {"1", "007", "12"}},
    {"ZIP codes stay text", {"01234", "02134"}, "String", {"01234", "02134"}},
    {"a plus sign is text", {"+1", "2"}, "String", {"+1", "2"}},
    {"minus zero is text", {"-0", "1"}, "String", {"-0", "1"}},
    {"beyond 64 bits is text", {"9223372036854775808"}, "String", {"9223372036854775808"}},
    {"decimals with a point, integers among them", {"2.50", "-0.125", "3"}, "Float", {"2.50", "-0.125", "3"}},
    {"no exponent, no bare point", {"1e3", ".5"}, "String", {"1e3", ".5"}},
    {"0/1 is a number, not a boolean", {"0", "1", "1"}, "Integer", {"0", "1", "1"}},
    {"booleans only as true/false, any case", {"true", "FALSE", "True"}, "Boolean", {"True", "False", "True"}},
    {"yes/no is text", {"yes", "no"}, "String", {"yes", "no"}},
    {"ISO dates", {"2026-12-17", "2000-02-29"}, "Date", {"2026-12-17", "2000-02-29"}},
    {"no date that is not in the calendar", {"2026-02-30"}, "String", {"2026-02-30"}},
    {"41_10_1 is no date", {"41_10_1"}, "String", {"41_10_1"}},
    {"day-first and slashed dates are text", {"17/12/2026", "12/17/2026"}, "String", {"17/12/2026", "12/17/2026"}},
    {"date-times with a space or T, fractions, and plain dates among them",
     {"2026-12-17 08:30:00", "2026-12-17T08:30:00.125", "2026-12-18", "2026-12-17 08:30"}, "DateTime",
     {"2026-12-17 08:30:00", "2026-12-17T08:30:00.125", "2026-12-18", "2026-12-17 08:30"}},
    {"a date-time with a zone is text", {"2026-12-17 08:30:00+02"}, "String", {"2026-12-17 08:30:00+02"}},
    {"times of day", {"08:30", "23:59:59.5"}, "Time", {"08:30", "23:59:59.5"}},
    {"24:00 is no time", {"24:00"}, "String", {"24:00"}},
    {"NULLs do not decide a type", {"", "5", ""}, "Integer", {Null, "5", Null}},
    {"a column of NULLs is text", {"", ""}, "String", {Null, Null}},
};
// clang-format on

}  // namespace

TEST(CsvSource, AColumnsKindComesFromEveryValueSampled) {
    testsupport::TempDir dir;
    for (const TypeCase& c : TypeCases) {
        SCOPED_TRACE(c.label);
        // Each value becomes one record under the heading "v". An empty value makes an empty line,
        // which in one column reads as NULL, as the "NULLs do not decide a type" case shows.
        std::string text = "v\n";
        for (const std::string& v : c.values) text += v + "\n";
        Write(dir.File("t.csv"), text);
        const Read read = ReadAll(dir.File("t.csv"));
        EXPECT_EQ(read.kinds, std::vector<std::string>{c.kind});
        std::vector<std::string> shown;
        for (const auto& row : read.rows) shown.push_back(row[0]);
        EXPECT_EQ(shown, c.shown);
        // The kind chosen fits every value given, so no misfit is counted.
        EXPECT_EQ(read.misfits.Count, 0u);
    }
}

// Past the sample, a value that does not fit its column is its text, and
// counted with the line of its first; --text and --no-types keep text.
TEST(CsvSource, ALateMisfitIsItsTextAndCounted) {
    testsupport::TempDir dir;
    const std::size_t sampled = platform::TCsvDataSet::SampleRows;
    std::string text = "n,zip\n";
    // SampleRows records of whole numbers type both columns as Integer before any of the late
    // lines are seen.
    for (std::size_t i = 0; i < sampled; ++i) text += std::to_string(i) + ",12345\n";
    text += "x1,01234\n7,99999\n2.5,n/a\n";  // lines sampled + 2 ...
    Write(dir.File("late.csv"), text);
    platform::TCsvDataSet data(dir.File("late.csv"), {});
    EXPECT_EQ(data.Fields(0).DataType(), platform::ftInteger);
    EXPECT_EQ(data.Fields(1).DataType(), platform::ftInteger);
    std::vector<std::pair<std::string, platform::TFieldType>> late;
    // The walk starts at the first record without calling First. row counts records from 0, so row
    // >= sampled means a record past the sample.
    for (std::size_t row = 0; !data.Eof(); data.Next(), ++row)
        if (row >= sampled)
            for (int c = 0; c < 2; ++c) late.emplace_back(data.Fields(c).AsString(), data.Fields(c).ValueKind());
    const std::vector<std::pair<std::string, platform::TFieldType>> expected = {
        {"x1", platform::ftString}, {"01234", platform::ftString}, {"7", platform::ftInteger},
        {"99999", platform::ftInteger}, {"2.5", platform::ftString}, {"n/a", platform::ftString}};
    EXPECT_EQ(late, expected);
    EXPECT_EQ(data.Misfits().Count, 4u);
    EXPECT_EQ(data.Misfits().FirstLine, sampled + 2);
    EXPECT_EQ(data.Misfits().FirstColumn, "n");

    Write(dir.File("kinds.csv"), "a,b\n1,2\n");
    TTableOptions text1;
    // TextColumns forces column b to be text even though it holds the number 2.
    text1.TextColumns = {"b"};
    EXPECT_EQ(ReadAll(dir.File("kinds.csv"), text1).kinds, (std::vector<std::string>{"Integer", "String"}));
    TTableOptions none;
    none.NoTypes = true;
    EXPECT_EQ(ReadAll(dir.File("kinds.csv"), none).kinds, (std::vector<std::string>{"String", "String"}));
    TTableOptions unknown;
    unknown.TextColumns = {"c"};
    try {
        ReadAll(dir.File("kinds.csv"), unknown);
        ADD_FAILURE() << "an unknown --text column was taken";
    } catch (const platform::Exception& e) {
        // The message names the unknown column and lists the columns the file does have.
        EXPECT_STREQ(e.what(), ("--text c: " + dir.File("kinds.csv") + " has no such column (its columns: a, b)").c_str());
    }
}

// The sample is bounded in bytes too: a column typed from the records that
// fit, the rest read after it.
TEST(CsvSource, TheSampleIsBoundedInBytes) {
    testsupport::TempDir dir;
    // Each record carries 1 MiB, so the byte bound is reached after a few records rather than
    // after SampleRows of them.
    const std::string wide(1 << 20, 'w');  // 1 MiB a record
    std::string text = "n,t\n";
    // SampleBytes / 2^20 + 3 gives more records than fit in the sample's bytes, so the last of
    // them, and the "late" line after them, are read only after the typing.
    const std::size_t records = platform::TCsvDataSet::SampleBytes / wide.size() + 3;
    for (std::size_t i = 0; i < records; ++i) text += std::to_string(i) + "," + wide + "\n";
    text += "late,x\n";
    Write(dir.File("wide.csv"), text);
    platform::TCsvDataSet data(dir.File("wide.csv"), {});
    EXPECT_EQ(data.Fields(0).DataType(), platform::ftInteger);  // "late" was not sampled
    std::size_t rows = 0;
    for (; !data.Eof(); data.Next()) ++rows;
    EXPECT_EQ(rows, records + 1);
    // Only "late" fails to fit the Integer column; the unsampled numbers fit it.
    EXPECT_EQ(data.Misfits().Count, 1u);
}

namespace {

struct BadCase {
    const char* label;
    const char* file;
    std::string text;
    // The message follows the file's path, so the check below compares against path + message.
    const char* message;  // after "<path>"
};

// clang-format off
const BadCase BadCases[] = {
    {"more fields than the heading", "more.csv", "a,b\n1,2\n1,2,3\n", ", line 3: 3 fields where the heading has 2"},
    {"fewer fields than the heading", "fewer.csv", "a,b\n1,2\n1\n4,5\n", ", line 3: 1 field where the heading has 2"},
    {"an empty line among records of two fields", "blank.csv", "a,b\n1,2\n\n3,4\n",
     ", line 3: 1 field where the heading has 2"},
    {"a quote never closed, named by the line it opens on", "open.csv", "a,b\n1,\"x\ny\nz\n",
     ", line 2, field 2: a quote that is never closed (the input ends inside it)"},
    {"text after a closing quote", "after.csv", "a,b\n1,\"x\"y\n",
     ", line 2, field 2: text after the closing quote (a quote inside a quoted field is doubled: \"\")"},
    {"a quote inside an unquoted field", "inside.csv", "a,b\n1,x\"y\n",
     ", line 2, field 2: a quote inside a field that does not start with one (quote the whole field)"},
    {"bytes that are not UTF-8", "latin1.csv", "a,b\n1,x\n2,caf\xE9\n",
     ", line 3, field 2: bytes that are not UTF-8 (\\xE9); the input must be UTF-8"},
    {"a heading that is not UTF-8", "head.csv", "a,\xFF\n1,2\n", ", line 1, field 2: bytes that are not UTF-8"},
    {"a line break inside quotes counts its lines", "lines.csv", "a,b\n\"1\n2\",x\n3\n",
     ", line 4: 1 field where the heading has 2"},
    {"an input that ends inside a record", "cut.csv", "a,b,c\n1,2,3\n4,5",
     " ends inside line 3 (2 of its 3 fields, no line break): the input was cut short"},
    {"TSV: a backslash at the very end", "end.tsv", "a\nx\\", ", line 2, field 1: a backslash at the end of the input, escaping nothing"},
    {"an empty input has no heading", "none.csv", "", " is empty: its first line must name the columns"},
};
// clang-format on

}  // namespace

TEST(CsvSource, EveryBadInputIsRefusedWithItsLine) {
    testsupport::TempDir dir;
    for (const BadCase& c : BadCases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.File(c.file);
        Write(path, c.text);
        try {
            ReadAll(path);
            ADD_FAILURE() << "read without an error";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.what()), path + c.message);
        }
    }
    try {
        ReadAll(dir.File("missing.csv"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const platform::Exception& e) {
        // A missing file is reported with the system's reason after the path.
        EXPECT_EQ(std::string(e.what()), "Cannot open " + dir.File("missing.csv") + ": No such file or directory");
    }
}

namespace {

std::string Gzip(const std::string& text) {
    // compressBound is the bound for zlib's format. The extra 64 bytes cover the larger gzip
    // header and trailer, so one deflate call with Z_FINISH has room to end the stream.
    std::string out(compressBound(text.size()) + 64, '\0');
    z_stream z{};
    // A windowBits value of 16 + MAX_WBITS makes deflate write a gzip wrapper instead of a zlib
    // one. The level is 6 and the memLevel 8.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out trims the buffer to the bytes that deflate actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// gzip's data is found by its first bytes, whatever the name: one member,
// two members one after the other (cat a.gz b.gz), and data cut short.
TEST(CsvSource, GzipIsReadWholeAndACutIsAnError) {
    testsupport::TempDir dir;
    std::string text = "n,t\n";
    // 50000 records make the packed data long enough that cutting it in half ends inside the
    // compressed stream.
    for (int i = 0; i < 50000; ++i) text += std::to_string(i) + ",row " + std::to_string(i) + "\n";
    const std::string packed = Gzip(text);
    Write(dir.File("a.csv.gz"), packed);
    const Read read = ReadAll(dir.File("a.csv.gz"));
    ASSERT_EQ(read.rows.size(), 50000u);
    EXPECT_EQ(read.kinds, (std::vector<std::string>{"Integer", "String"}));
    EXPECT_EQ(read.rows.back(), (std::vector<std::string>{"49999", "row 49999"}));

    // The heading is in the first member and the records 2 and 3 are in the second, so reading
    // must go on past the end of the first member.
    Write(dir.File("two.csv.gz"), Gzip("n\n1\n") + Gzip("2\n3\n"));
    EXPECT_EQ(ReadAll(dir.File("two.csv.gz")).rows, (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));

    Write(dir.File("cut.csv.gz"), packed.substr(0, packed.size() / 2));
    try {
        ReadAll(dir.File("cut.csv.gz"));
        ADD_FAILURE() << "a cut gzip file was read";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), dir.File("cut.csv.gz") + " ends inside its gzip data: the input was cut short");
    }
    std::string damaged = packed;
    // XOR with 0x55 changes bits in the middle of the compressed data.
    damaged[damaged.size() / 2] ^= 0x55;
    Write(dir.File("bad.csv.gz"), damaged);
    try {
        ReadAll(dir.File("bad.csv.gz"));
        ADD_FAILURE() << "damaged gzip data was read";
    } catch (const platform::Exception& e) {
        // rfind(prefix, 0) == 0 tests only that the message starts with the path and "is not valid
        // gzip data: ". The reason after it comes from zlib.
        EXPECT_EQ(std::string(e.what()).rfind(dir.File("bad.csv.gz") + " is not valid gzip data: ", 0), 0u) << e.what();
    }
}

// The SOURCE forms: csv: and tsv: choose the form whatever the name.
TEST(CsvSource, ThePrefixChoosesTheForm) {
    testsupport::TempDir dir;
    // The file holds a tab and a semicolon but no comma, and its .txt name does not choose a form.
    Write(dir.File("data.txt"), "a\tb\n1;2\t3\n");
    // As TSV, the fields split at the tab, so "1;2" stays one field.
    EXPECT_EQ(ReadAll("tsv:" + dir.File("data.txt")).rows, (std::vector<std::vector<std::string>>{{"1;2", "3"}}));
    // As CSV, with no comma anywhere, each line is one field, and the single column is headed by
    // the whole first line.
    EXPECT_EQ(ReadAll("csv:" + dir.File("data.txt")).rows, (std::vector<std::vector<std::string>>{{"1;2\t3"}}));
    // InputFiles gives the path with its "csv:" prefix removed.
    EXPECT_EQ(platform::TCsvDataSet("csv:" + dir.File("data.txt"), {}).InputFiles(),
              std::vector<std::string>{dir.File("data.txt")});
}
