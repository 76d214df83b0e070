// Measures the two exports against the format's limit on this machine: the
// same bytes, from the same source, written by one plain buffered write loop.
//
// For each workload it prints the cells written, cells per second (best of
// several runs), the ratio of the export's speed to the limit's, the heap
// allocations per cell made during the export, and the peak heap growth while
// exporting (at the full row count and at a quarter of it, to show that it does
// not grow with the rows).
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include <sqlite3.h>

#include "XLSFile.h"
#include "platform/MemDataSet.h"
#include "platform/SQLiteDataSet.h"

// ---- heap accounting -------------------------------------------------------

namespace {
std::atomic<long long> allocations{0};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* CountedAlloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    const long long live = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                           static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void CountedFree(void* p) {
    if (!p) return;
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

// ---- the limit: one buffered write loop ---------------------------------------

namespace {

using platform::String;

// Takes the export's durability steps too: a new file beside the target,
// synced, renamed over it, and the folder synced.
class PlainWriter {
public:
    explicit PlainWriter(const std::string& path)
        : path_(path), temp_(path + ".new"),
          fd_(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_ < 0) { std::perror(temp_.c_str()); std::exit(1); }
    }
    ~PlainWriter() {
        Flush();
        if (::fsync(fd_) != 0 || ::close(fd_) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
            std::perror(path_.c_str());
            std::exit(1);
        }
        const int dir = ::open(path_.substr(0, path_.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0 || ::fsync(dir) != 0) { std::perror("fsync folder"); std::exit(1); }
        ::close(dir);
    }
    void Bytes(const void* data, std::size_t n) {
        if (used_ + n > sizeof buffer_) Flush();
        std::memcpy(buffer_ + used_, data, n);
        used_ += n;
    }
    void Word(std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        Bytes(b, 2);
    }
    void Head(std::uint16_t id, std::uint16_t length, std::uint16_t row, std::uint16_t col) {
        const unsigned char b[11] = {
            static_cast<unsigned char>(id),     static_cast<unsigned char>(id >> 8),
            static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(row),    static_cast<unsigned char>(row >> 8),
            static_cast<unsigned char>(col),    static_cast<unsigned char>(col >> 8),
            0, 0, 0};
        Bytes(b, sizeof b);
    }
    void Label(std::uint16_t row, std::uint16_t col, const String& text) {
        const std::size_t n = std::min<std::size_t>(text.size(), 255);
        Head(4, static_cast<std::uint16_t>(8 + n), row, col);
        const unsigned char len = static_cast<unsigned char>(n);
        Bytes(&len, 1);
        Bytes(text.data(), n);
    }
    void Integer(std::uint16_t row, std::uint16_t col, std::uint16_t v) {
        Head(2, 9, row, col);
        Word(v);
    }
    void Number(std::uint16_t row, std::uint16_t col, double v) {
        Head(3, 15, row, col);
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
        Bytes(b, 8);
    }
    void Start(std::uint16_t maxCols) {
        const unsigned char bof[10] = {0x09, 0x08, 0x06, 0, 0, 0, 0x10, 0, 0, 0};
        Bytes(bof, sizeof bof);
        const unsigned char dim[8] = {0, 0, 8, 0, 0, 0, 0xFF, 0xFF};
        Bytes(dim, sizeof dim);
        Word(0);
        Word(maxCols);
    }
    void Finish() {
        const unsigned char eof[4] = {0x0A, 0, 0, 0};
        Bytes(eof, sizeof eof);
    }

private:
    void Flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            if (n <= 0) { std::perror("write"); std::exit(1); }
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }
    std::string path_, temp_;
    int fd_;
    std::size_t used_ = 0;
    unsigned char buffer_[64 * 1024];
};

// ---- workloads --------------------------------------------------------------

constexpr int Rows = 65535;
constexpr int GridCols = 10;
constexpr int Runs = 9;

void FillGrid(platform::TStringGrid& grid, int rows) {
    grid.SetColCount(GridCols);
    grid.SetRowCount(rows);
    for (int c = 0; c < GridCols; ++c)
        for (int r = 0; r < rows; ++r) grid.SetCells(c, r, std::to_string(r * GridCols + c));
}

void FillDataSet(platform::TMemDataSet& data, int records) {
    using namespace platform;
    const TFieldType kinds[6] = {ftInteger, ftFloat, ftString, ftInteger, ftFloat, ftString};
    for (int i = 0; i < 6; ++i) data.AddField("F" + std::to_string(i), kinds[i]);
    for (int r = 0; r < records; ++r) {
        std::vector<TFieldValue> values;
        for (int i = 0; i < 2; ++i) {
            values.emplace_back(std::int64_t{r % 60000});
            values.emplace_back(r * 0.5);
            values.emplace_back("item " + std::to_string(r));
        }
        data.AppendRecord({values[0], values[1], values[2], values[3], values[4], values[5]});
    }
}

// A database file with one table of the same six columns as FillDataSet's.
void MakeDatabase(const std::string& path, int records) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string sql =
        "CREATE TABLE t (a INTEGER, b REAL, c TEXT, d INTEGER, e REAL, f TEXT);"
        "WITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r < " +
        std::to_string(records - 1) +
        ") INSERT INTO t SELECT r % 60000, r * 0.5, 'item ' || r, r % 60000, r * 0.5, 'item ' || r FROM n;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}

void GridLimit(const platform::TStringGrid& grid, const std::string& path) {
    PlainWriter w(path);
    w.Start(100);
    const int rows = std::min(grid.RowCount(), 65535);
    for (int c = 0; c < grid.ColCount(); ++c)
        for (int r = 0; r < rows; ++r)
            w.Label(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), grid.Cells(c, r));
    w.Finish();
}

void DataSetLimit(platform::TDataSet& data, const std::string& path) {
    using namespace platform;
    PlainWriter w(path);
    w.Start(100);
    const int n = data.FieldCount();
    for (int i = 0; i < n; ++i) w.Label(0, static_cast<std::uint16_t>(i), data.Fields(i).FieldName());
    data.First();
    for (std::uint32_t row = 1; !data.Eof() && row <= 65535; ++row) {
        for (int j = 0; j < n; ++j) {
            TField& f = data.Fields(j);
            const auto r = static_cast<std::uint16_t>(row);
            const auto c = static_cast<std::uint16_t>(j);
            switch (f.DataType()) {
            case ftInteger: w.Integer(r, c, static_cast<std::uint16_t>(f.AsInteger())); break;
            case ftFloat: w.Number(r, c, f.AsFloat()); break;
            default: w.Label(r, c, f.AsString()); break;
            }
        }
        data.Next();
    }
    w.Finish();
}

struct Measure {
    double seconds = 1e30;
    long long allocations = 0;
    long long peakGrowth = 0;
};

// One timed run, with the heap it used.
void RunOnce(const std::function<void()>& run, Measure& m) {
    const long long allocBefore = allocations.load();
    const long long liveBefore = liveBytes.load();
    peakBytes.store(liveBefore);
    const auto start = std::chrono::steady_clock::now();
    run();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.seconds = std::min(m.seconds, s);
    m.allocations = allocations.load() - allocBefore;
    m.peakGrowth = peakBytes.load() - liveBefore;
}

// The export and the limit run by turns, so that both meet the same machine;
// the best of Runs is kept for each.
std::pair<Measure, Measure> Compare(const std::function<void()>& exportRun,
                                    const std::function<void()>& limitRun) {
    Measure e, l;
    for (int i = 0; i < Runs; ++i) {
        RunOnce(exportRun, e);
        RunOnce(limitRun, l);
    }
    return {e, l};
}

Measure Time(const std::function<void()>& run) {
    Measure m;
    for (int i = 0; i < Runs; ++i) RunOnce(run, m);
    return m;
}

bool SameFile(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    while (same) {
        const int ca = std::fgetc(fa), cb = std::fgetc(fb);
        if (ca != cb) same = false;
        if (ca == EOF) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

void Report(const char* name, long long cells, const Measure& exported, const Measure& limit,
            const Measure& quarter, bool same) {
    std::printf("%-16s cells %lld  %.1f M cells/s  ratio to limit %.2f  allocations/cell %.3f  "
                "peak heap %.1f KiB (at 1/4 rows %.1f KiB)%s\n",
                name, cells, cells / exported.seconds / 1e6, limit.seconds / exported.seconds,
                static_cast<double>(exported.allocations) / static_cast<double>(cells),
                exported.peakGrowth / 1024.0, quarter.peakGrowth / 1024.0,
                same ? "" : "  BYTES DIFFER FROM THE LIMIT'S");
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xlsbench.XXXXXX";
    if (!::mkdtemp(dir.data())) { std::perror("mkdtemp"); return 1; }
    const std::string exportPath = dir + "/export.xls";
    const std::string limitPath = dir + "/limit.xls";

    {
        platform::TStringGrid grid, small;
        FillGrid(grid, Rows);
        FillGrid(small, Rows / 4);
        const auto [e, l] = Compare([&] { xlsfile::StringGridToXLS(grid, exportPath); },
                                    [&] { GridLimit(grid, limitPath); });
        const Measure q = Time([&] { xlsfile::StringGridToXLS(small, exportPath + ".q"); });
        Report("StringGridToXLS", static_cast<long long>(Rows) * GridCols, e, l, q,
               SameFile(exportPath, limitPath));
    }
    {
        platform::TMemDataSet data, small;
        FillDataSet(data, Rows);
        FillDataSet(small, Rows / 4);
        const auto [e, l] = Compare([&] { xlsfile::DataSetToXLS(data, exportPath); },
                                    [&] { DataSetLimit(data, limitPath); });
        const Measure q = Time([&] { xlsfile::DataSetToXLS(small, exportPath + ".q"); });
        Report("DataSetToXLS", static_cast<long long>(Rows + 1) * 6, e, l, q,
               SameFile(exportPath, limitPath));
    }
    {
        // The same records read from a database: SQLite's own heap use is
        // reported apart (it does not allocate through operator new).
        const std::string dbPath = dir + "/bench.db", smallPath = dir + "/small.db";
        MakeDatabase(dbPath, Rows);
        MakeDatabase(smallPath, Rows / 4);
        platform::TSQLiteDataSet data(dbPath, "SELECT * FROM t");
        platform::TSQLiteDataSet small(smallPath, "SELECT * FROM t");
        sqlite3_memory_highwater(1);
        const auto [e, l] = Compare([&] { xlsfile::DataSetToXLS(data, exportPath); },
                                    [&] { DataSetLimit(data, limitPath); });
        const long long sqliteFull = sqlite3_memory_highwater(1);
        sqlite3_memory_highwater(1);
        const Measure q = Time([&] { xlsfile::DataSetToXLS(small, exportPath + ".q"); });
        const long long sqliteQuarter = sqlite3_memory_highwater(1);
        Report("SQLite query", static_cast<long long>(Rows + 1) * 6, e, l, q, SameFile(exportPath, limitPath));
        std::printf("%-16s SQLite heap high-water %.1f KiB (at 1/4 rows %.1f KiB)\n", "", sqliteFull / 1024.0,
                    sqliteQuarter / 1024.0);
        std::remove(dbPath.c_str());
        std::remove(smallPath.c_str());
    }
    std::remove(exportPath.c_str());
    std::remove(limitPath.c_str());
    std::remove((exportPath + ".q").c_str());
    ::rmdir(dir.c_str());
    return 0;
}
