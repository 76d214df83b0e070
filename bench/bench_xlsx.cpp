// The .xlsx writer's benchmark, run by hand: build/release/bench/bench_xlsx [DIR]
//  - the table of 65,535 records x 6 columns (integers, doubles, short texts,
//    dates, texts) below a heading, written as .xlsx by TXlsxBook, as .xls by
//    TWorkbookWriter, and as .xlsx by libxlsxwriter in constant_memory mode
//    (a peer, for the time and the size only): best of several runs, in process;
//  - that sheet's XML deflated by zlib, libdeflate and ISA-L's igzip at their
//    levels: MB/s of XML and the size it deflates to.
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "XLSWorkbook.h"
#include "DeflatedPart.h"
#include "XlsxBook.h"

namespace {

// Rows below the heading. WriteXls casts each row to uint16_t, and 65535 is the largest value that
// cast keeps, so the sheet has 65536 rows counting the heading.
constexpr std::uint32_t Records = 65535;
// The name column picks from these eight by row % 8, so it repeats; row 9 gets "beta", as row 1
// does.
const char* const Names[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

// Runs `run` the given number of times and returns the shortest time in seconds on the monotonic
// clock. Taking the minimum leaves out runs slowed by other load. With times of zero, the 1e9
// starting value is returned.
double Seconds(const std::function<void()>& run, int times = 7) {
    double best = 1e9;
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Returns the file's size in bytes, or -1 when stat fails; the report prints either as is.
long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The product wraps modulo 2^32 in uint32 arithmetic, and its last six decimal digits follow "C-".
// Row 1 gives C-435761. Row 2 gives 5308871522, which wraps to 1013904226, so C-904226.
std::string CodeOf(std::uint32_t row) { return "C-" + std::to_string(row * 2654435761u % 1000000u); }

// Writes the table through TXlsxBook in this order: the heading in StyleHeading, the first row
// frozen, each row's six cells in column order, the widths after the rows, and Commit() last.
void WriteXlsx(const std::string& path) {
    using xlsfile::detail::TXlsxBook;
    TXlsxBook book(path);
    book.AddSheet("Table");
    const char* heading[] = {"id", "amount", "name", "day", "ratio", "code"};
    for (std::uint16_t c = 0; c < 6; ++c) book.Text(0, c, heading[c], TXlsxBook::StyleHeading);
    book.FreezeRows(1);
    std::string code;
    for (std::uint32_t row = 1; row <= Records; ++row) {
        book.Integer(row, 0, row);
        book.Number(row, 1, row * 1.37);
        book.Text(row, 2, Names[row % 8]);
        // The day is 40000 plus row % 3000 in StyleDate, so the values cycle through 3000 serials;
        // row 3001 gives 40001 again, as row 1 does.
        book.Number(row, 3, 40000 + row % 3000, TXlsxBook::StyleDate);
        book.Number(row, 4, row / 7.0);
        code = CodeOf(row);
        book.Text(row, 5, code);
    }
    for (std::uint16_t c = 0; c < 6; ++c) book.ColWidth(c, 12);
    book.Commit();
}

// Writes the same values as WriteXlsx, in the same call order, through TWorkbookWriter as .xls,
// with the day column given as cfDate.
void WriteXls(const std::string& path) {
    xlsfile::TWorkbookWriter book(path);
    book.AddSheet("Table");
    const char* heading[] = {"id", "amount", "name", "day", "ratio", "code"};
    for (std::uint16_t c = 0; c < 6; ++c) book.CellHeading(0, c, heading[c]);
    book.FreezeRows(1);
    std::string code;
    for (std::uint32_t row = 1; row <= Records; ++row) {
        const auto r = static_cast<std::uint16_t>(row);
        book.CellInteger(r, 0, row);
        book.CellDouble(r, 1, row * 1.37);
        book.CellStr(r, 2, Names[row % 8]);
        book.CellDateTime(r, 3, 40000 + row % 3000, xlsfile::cfDate);
        book.CellDouble(r, 4, row / 7.0);
        code = CodeOf(row);
        book.CellStr(r, 5, code);
    }
    for (std::uint16_t c = 0; c < 6; ++c) book.ColWidth(c, 12);
    book.Commit();
}

void WriteLibxlsxwriter(const std::string& path) {
    lxw_workbook_options options{};
    // In constant_memory mode libxlsxwriter flushes each row once a later row is written. The
    // heading and then rows 1 to Records must therefore come in ascending order.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Table");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* heading[] = {"id", "amount", "name", "day", "ratio", "code"};
    for (lxw_col_t c = 0; c < 6; ++c) worksheet_write_string(sheet, 0, c, heading[c], bold);
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_column(sheet, 0, 5, 12, nullptr);
    std::string code;
    for (std::uint32_t row = 1; row <= Records; ++row) {
        worksheet_write_number(sheet, row, 0, row, nullptr);
        worksheet_write_number(sheet, row, 1, row * 1.37, nullptr);
        worksheet_write_string(sheet, row, 2, Names[row % 8], nullptr);
        worksheet_write_number(sheet, row, 3, 40000 + row % 3000, date);
        worksheet_write_number(sheet, row, 4, row / 7.0, nullptr);
        code = CodeOf(row);
        worksheet_write_string(sheet, row, 5, code.c_str(), nullptr);
    }
    workbook_close(book);
}

// Returns the first sheet's XML as stored in the archive, read from `unzip -p` over a pipe in 64
// KiB pieces. It is empty when popen fails or unzip prints nothing. pclose runs when the pipe
// leaves scope.
std::string SheetXml(const std::string& xlsx) {
    const std::string command = "unzip -p '" + xlsx + "' xl/worksheets/sheet1.xml";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string xml;
    char buffer[65536];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) xml.append(buffer, n);
    return xml;
}

// Both streaming codecs get the XML in pieces of this size, and each has an output buffer of this
// size plus 1024 bytes.
constexpr std::size_t Chunk = 256 * 1024;  // what the writer hands the deflate at a time

std::size_t Zlib(const std::string& xml, int level) {
    z_stream z{};
    // windowBits -15 makes zlib write raw deflate, with no zlib header or checksum.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(Chunk + 1024);
    std::size_t total = 0;
    for (std::size_t at = 0; at < xml.size(); at += Chunk) {
        const std::size_t n = std::min(Chunk, xml.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data() + at));
        z.avail_in = static_cast<uInt>(n);
        // Only the last piece ends the stream. An empty xml runs no piece, so the total stays 0.
        const int flush = at + n == xml.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            total += out.size() - z.avail_out;
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return total;
}

// Compresses the whole XML in one call, into a buffer sized by libdeflate's bound for this input,
// and returns the compressed size.
std::size_t Libdeflate(const std::string& xml, int level) {  // whole buffers only
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, xml.size()));
    const std::size_t n = libdeflate_deflate_compress(c, xml.data(), xml.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

std::size_t Igzip(const std::string& xml, int level) {
    // These buffer sizes are indexed by level, so level must be 0 to 3, as every igzip level in
    // main's table is.
    static const std::size_t levelSize[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                            ISAL_DEF_LVL3_DEFAULT};
    std::vector<unsigned char> levelBuffer(levelSize[level] + 1);
    isal_zstream s;
    isal_deflate_init(&s);
    s.level = static_cast<uint32_t>(level);
    s.level_buf = levelBuffer.data();
    s.level_buf_size = static_cast<uint32_t>(levelSize[level]);
    std::vector<unsigned char> out(Chunk + 1024);
    std::size_t total = 0;
    for (std::size_t at = 0; at < xml.size(); at += Chunk) {
        const std::size_t n = std::min(Chunk, xml.size() - at);
        s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(xml.data() + at));
        s.avail_in = static_cast<uint32_t>(n);
        s.end_of_stream = at + n == xml.size();
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uint32_t>(out.size());
            isal_deflate(&s);
            total += out.size() - s.avail_out;
        } while (s.avail_in > 0 || s.avail_out == 0 || (s.end_of_stream && s.internal_state.state != ZSTATE_END));
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string xlsx = dir + "/bench_table.xlsx", xls = dir + "/bench_table.xls",
                      peer = dir + "/bench_table_libxlsxwriter.xlsx";
    // TXlsxBook is timed first as TDeflatedPart stands, then with SetDeflateBehind(false), which
    // prints as "deflating on one thread". The setting goes back to true before the .xls and
    // libxlsxwriter runs. Each run overwrites its file, so the sizes come from the last run.
    const double tXlsx = Seconds([&] { WriteXlsx(xlsx); }, 21);
    xlsfile::detail::TDeflatedPart::SetDeflateBehind(false);
    const double tXlsxHere = Seconds([&] { WriteXlsx(xlsx); }, 21);
    xlsfile::detail::TDeflatedPart::SetDeflateBehind(true);
    const double tXls = Seconds([&] { WriteXls(xls); });
    const double tPeer = Seconds([&] { WriteLibxlsxwriter(peer); }, 3);
    std::printf("65,535 x 6 below a heading, best of runs in process\n");
    std::printf("  TXlsxBook .xlsx          %7.4f s  %9lld bytes\n", tXlsx, FileSize(xlsx));
    std::printf("    deflating on one thread %7.4f s\n", tXlsxHere);
    std::printf("  TWorkbookWriter .xls     %7.4f s  %9lld bytes\n", tXls, FileSize(xls));
    std::printf("  libxlsxwriter constant   %7.4f s  %9lld bytes\n", tPeer, FileSize(peer));

    // The XML is read from the file the one-thread runs left. mb is decimal megabytes, so 40 MB
    // deflated in 0.08 s prints as 500 MB/s.
    const std::string xml = SheetXml(xlsx);
    const double mb = static_cast<double>(xml.size()) / 1e6;
    std::printf("the sheet's XML: %.2f MB; deflated (MB/s of XML, bytes)\n", mb);
    struct Codec {
        const char* name;
        std::function<std::size_t(const std::string&, int)> run;
        std::vector<int> levels;
    };
    const Codec codecs[] = {{"zlib", Zlib, {1, 6}}, {"libdeflate", Libdeflate, {1, 4, 6}}, {"igzip", Igzip, {0, 1, 2, 3}}};
    for (const Codec& codec : codecs)
        for (int level : codec.levels) {
            std::size_t size = 0;
            // size keeps what the last of the 5 runs returned, while t is the fastest of them.
            const double t = Seconds([&] { size = codec.run(xml, level); }, 5);
            std::printf("  %-10s level %d  %8.1f MB/s  %9zu bytes\n", codec.name, level, mb / t, size);
        }
    return 0;
}
