// Measures the exports against the limit of this machine for the same bytes.
//
// The limit writes the same worksheet from plain arrays made before timing (no
// grid, no data set, no virtual call): each record stored in place in a 1 MiB
// buffer, handed to write(2), and the file made durable by the same steps the
// export takes (a new file beside the target, fsync, close, rename, fsync of
// the folder). Export and limit run by turns, Runs times each, so both meet the
// same machine; each line gives the median and the range of both, the ratio of
// the medians (the export's speed as a fraction of the limit's), the heap
// allocations per cell and the peak heap growth of the export, and the same
// two at a quarter of the rows (they must not grow with the rows).
//
// Each database source also meets its floor (Floors.h): the same query's rows
// read the plain way through the same client library and thrown away, in
// process and as whole programs (floor_main.cpp), by turns with the export to
// a durable file and to /dev/null. The last lines run whole processes by
// turns: xlsexport against sqlite3 -csv and mariadb --batch of the same query,
// and xlsexport of the table's CSV against its SQLite file.
//
// The workbook: the same tables exported as a workbook and in the portable
// layout by turns, in process and as whole xlsexport processes; beside it,
// xlwt and SheetJS (benchmark peers, bench/peer_*) writing the same table as
// BIFF8, and libxlsxwriter as .xlsx, each by turns with xlsexport; and
// xlsexport's peak resident memory for a workbook of 10,000 and of 1,000,000
// rows of distinct texts.
//
//   bench_exports [WORKLOAD ...]      the workloads named (grid, data, sqlite,
//                                     postgresql, mariadb, processes, formats, links, csv, tail,
//                                     workbook, peers, memory), or all
//   bench_exports --one WORKLOAD OUT [LAYOUT [TIMES]]
//                                     one export, once, to OUT, printing nothing;
//                                     with TIMES, that many over the same input
//                                     (a profile of the export alone), printing
//                                     the fastest and the median elapsed and
//                                     processor time of one
//                                     (WORKLOAD: grid, data-short, data-long,
//                                     sqlite, each with :RECORDS for other than
//                                     65535 records; LAYOUT: classic, the
//                                     default, portable, workbook, or limit:
//                                     the limit's writer, grid and data sets)
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "DeflatedPart.h"
#include "Floors.h"
#include "XLSFile.h"
#include "platform/MemDataSet.h"
#include "platform/SQLiteDataSet.h"
#ifdef XLS_BENCH_POSTGRESQL
#include "PgServer.h"
#include "platform/ODBCDataSet.h"
#include "platform/PostgreSQLDataSet.h"
#endif
#ifdef XLS_BENCH_MARIADB
#include "MariaDbServer.h"
#include "platform/MariaDBDataSet.h"
#endif

extern char** environ;

using namespace benchfloor;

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

namespace {

using platform::String;

[[noreturn]] void Die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

// ---- the inputs, as plain arrays ---------------------------------------------

constexpr int Rows = 65535;
constexpr int GridCols = 10;
constexpr int Runs = 11;

// One column of a table: its kind and its values, one per record.
struct Column {
    std::string name;
    platform::TFieldType kind;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

struct Table {
    int records = 0;
    std::vector<Column> columns;
};

// The grid's cells, column by column.
struct GridCells {
    int cols = 0, rows = 0;
    std::vector<std::string> cells;
};

GridCells MakeGridCells(int rows) {
    GridCells g{GridCols, rows, {}};
    for (int c = 0; c < GridCols; ++c)
        for (int r = 0; r < rows; ++r) g.cells.push_back(std::to_string(r * GridCols + c));
    return g;
}

// Six fields: integer, real, text, integer, real, text. Short: integers below
// 60000 (INTEGER records) and texts "item N". Long: integers spread over
// 0 .. 10^9 (mostly NUMBER records) and texts of 40 bytes.
std::string LongText(int r) {
    std::string t = "item " + std::to_string(r);
    t.resize(40, '.');
    return t;
}

Table MakeTable(int records, bool long_) {
    using namespace platform;
    Table t;
    t.records = records;
    const char* names[6] = {"a", "b", "c", "d", "e", "f"};
    const TFieldType kinds[6] = {ftInteger, ftFloat, ftString, ftInteger, ftFloat, ftString};
    for (int i = 0; i < 6; ++i) t.columns.push_back({names[i], kinds[i], {}, {}, {}});
    for (int r = 0; r < records; ++r) {
        for (int i = 0; i < 6; i += 3) {
            t.columns[i].ints.push_back(long_ ? (std::int64_t{r} * 15485863) % 1000000000 : r % 60000);
            t.columns[i + 1].reals.push_back(r * 0.5);
            t.columns[i + 2].texts.push_back(long_ ? LongText(r) : "item " + std::to_string(r));
        }
    }
    return t;
}

// The SQL that makes the same short table (SQLite and PostgreSQL alike).
std::string ShortTableSql() {
    return "INSERT INTO t SELECT r % 60000, r * 0.5, 'item ' || r, r % 60000, r * 0.5, 'item ' || r FROM ";
}

void FillGrid(platform::TStringCells& grid, const GridCells& g) {
    grid.SetColCount(g.cols);
    grid.SetRowCount(g.rows);
    for (int c = 0; c < g.cols; ++c)
        for (int r = 0; r < g.rows; ++r) grid.SetCells(c, r, g.cells[static_cast<std::size_t>(c) * g.rows + r]);
}

void FillDataSet(platform::TMemDataSet& data, const Table& t) {
    using namespace platform;
    for (const Column& c : t.columns) data.AddField(c.name, c.kind);
    for (int r = 0; r < t.records; ++r) {
        std::vector<TFieldValue> values;
        for (const Column& c : t.columns) {
            if (c.kind == ftInteger) values.emplace_back(c.ints[r]);
            else if (c.kind == ftFloat) values.emplace_back(c.reals[r]);
            else values.emplace_back(c.texts[r]);
        }
        data.AppendRecord(std::move(values));
    }
}

void MakeDatabase(const std::string& path, int records) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string sql = "CREATE TABLE t (a INTEGER, b REAL, c TEXT, d INTEGER, e REAL, f TEXT);"
                            "WITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r < " +
                            std::to_string(records - 1) + ") " + ShortTableSql() + "n;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}

// ---- the limit -----------------------------------------------------------------

// A worksheet file written the plainest fast way.
class LimitFile {
public:
    static constexpr std::size_t BufferSize = 1 << 20;

    explicit LimitFile(const std::string& path)
        : path_(path), temp_(path + ".limit-XXXXXX"), buffer_(new unsigned char[BufferSize]) {
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) Die(temp_);
        p_ = buffer_.get();
    }
    // Room for n more bytes at the returned place; Advance(n) keeps them.
    unsigned char* Room(std::size_t n) {
        if (static_cast<std::size_t>(buffer_.get() + BufferSize - p_) < n) Flush();
        return p_;
    }
    void Advance(std::size_t n) { p_ += n; }
    void Finish() {
        Flush();
        if (::fsync(fd_) != 0 || ::close(fd_) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) Die(path_);
        const int dir = ::open(path_.substr(0, path_.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::fsync(dir) != 0) Die("fsync folder");
        ::close(dir);
    }

private:
    void Flush() {
        const unsigned char* q = buffer_.get();
        while (q < p_) {
            const ssize_t n = ::write(fd_, q, static_cast<std::size_t>(p_ - q));
            if (n <= 0) Die("write");
            q += n;
        }
        p_ = buffer_.get();
    }
    std::string path_, temp_;
    int fd_ = -1;
    std::unique_ptr<unsigned char[]> buffer_;
    unsigned char* p_;
};

inline void Put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// id, length, row, column, three attribute bytes of 0.
inline void PutHead(unsigned char* p, unsigned id, unsigned length, unsigned row, unsigned col) {
    Put16(p, id);
    Put16(p + 2, length);
    Put16(p + 4, row);
    Put16(p + 6, col);
    p[8] = p[9] = p[10] = 0;
}

// The inputs' texts are ASCII and shorter than 256 bytes: no cut to make.
inline void LimitLabel(LimitFile& f, unsigned row, unsigned col, std::string_view text) {
    unsigned char* p = f.Room(12 + text.size());
    PutHead(p, 0x0004, 8 + static_cast<unsigned>(text.size()), row, col);
    p[11] = static_cast<unsigned char>(text.size());
    std::memcpy(p + 12, text.data(), text.size());
    f.Advance(12 + text.size());
}

inline void LimitNumber(LimitFile& f, unsigned row, unsigned col, double v) {
    unsigned char* p = f.Room(19);
    PutHead(p, 0x0003, 15, row, col);
    std::memcpy(p + 11, &v, 8);  // x86-64 is little-endian, as the format
    f.Advance(19);
}

inline void LimitInteger(LimitFile& f, unsigned row, unsigned col, std::int64_t v) {
    if (v < 0 || v > 0xFFFF) return LimitNumber(f, row, col, static_cast<double>(v));
    unsigned char* p = f.Room(13);
    PutHead(p, 0x0002, 9, row, col);
    Put16(p + 11, static_cast<unsigned>(v));
    f.Advance(13);
}

void LimitStart(LimitFile& f) {
    static const unsigned char head[] = {0x09, 0x08, 0x06, 0, 0, 0, 0x10, 0, 0, 0,       // BOF
                                         0, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0, 100, 0};  // DIMENSIONS
    std::memcpy(f.Room(sizeof head), head, sizeof head);
    f.Advance(sizeof head);
}

void LimitEnd(LimitFile& f) {
    static const unsigned char eof[] = {0x0A, 0, 0, 0};
    std::memcpy(f.Room(sizeof eof), eof, sizeof eof);
    f.Advance(sizeof eof);
    f.Finish();
}

void GridLimit(const GridCells& g, const std::string& path) {
    LimitFile f(path);
    LimitStart(f);
    const std::string* cell = g.cells.data();
    for (int c = 0; c < g.cols; ++c)
        for (int r = 0; r < g.rows; ++r) LimitLabel(f, static_cast<unsigned>(r), static_cast<unsigned>(c), *cell++);
    LimitEnd(f);
}

void TableLimit(const Table& t, const std::string& path) {
    LimitFile f(path);
    LimitStart(f);
    const unsigned n = static_cast<unsigned>(t.columns.size());
    for (unsigned i = 0; i < n; ++i) LimitLabel(f, 0, i, t.columns[i].name);
    for (int r = 0; r < t.records; ++r) {
        const unsigned row = static_cast<unsigned>(r) + 1;
        for (unsigned i = 0; i < n; ++i) {
            const Column& c = t.columns[i];
            switch (c.kind) {
            case platform::ftInteger: LimitInteger(f, row, i, c.ints[r]); break;
            case platform::ftFloat: LimitNumber(f, row, i, c.reals[r]); break;
            default: LimitLabel(f, row, i, c.texts[r]); break;
            }
        }
    }
    LimitEnd(f);
}

// ---- measuring -------------------------------------------------------------------

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The processor time this process has taken so far, all its threads.
double ProcessCpu() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Timings {
    std::vector<double> seconds;
    long long allocations = 0;  // of the last run
    long long peakGrowth = 0;   // the largest of any run

    double Median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double Min() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double Max() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

void RunOnce(const std::function<void()>& run, Timings& m) {
    const long long allocBefore = allocations.load();
    const long long liveBefore = liveBytes.load();
    peakBytes.store(liveBefore);
    const auto start = std::chrono::steady_clock::now();
    run();
    m.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    m.allocations = allocations.load() - allocBefore;
    m.peakGrowth = std::max(m.peakGrowth, peakBytes.load() - liveBefore);
}

std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) Die(path);
    return static_cast<std::uint64_t>(st.st_size);
}

bool SameBytes(const std::string& a, const std::string& b) {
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

std::string Range(const Timings& m) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", m.Median() * 1e3, m.Min() * 1e3, m.Max() * 1e3);
    return text;
}

struct Paths {
    std::string exported, limit, quarter;
};

// One workload: export and limit by turns, then the export at a quarter of the rows.
void Compare(const char* name, long long cells, long long quarterCells, const Paths& paths,
             const std::function<void()>& exportRun, const std::function<void()>& limitRun,
             const std::function<void()>& quarterRun) {
    Timings e, l, q;
    for (int i = 0; i < Runs; ++i) {
        RunOnce(exportRun, e);
        RunOnce(limitRun, l);
    }
    for (int i = 0; i < 3; ++i) RunOnce(quarterRun, q);
    std::printf("%-12s cells %7lld  export %-22s limit %-22s ratio %.2f  %5.1f M cells/s  "
                "allocations/cell %.3f  peak heap %.1f KiB  (1/4 rows: %.3f, %.1f KiB)%s\n",
                name, cells, Range(e).c_str(), Range(l).c_str(), l.Median() / e.Median(),
                cells / e.Median() / 1e6, static_cast<double>(e.allocations) / static_cast<double>(cells),
                e.peakGrowth / 1024.0, static_cast<double>(q.allocations) / static_cast<double>(quarterCells),
                q.peakGrowth / 1024.0, SameBytes(paths.exported, paths.limit) ? "" : "  BYTES DIFFER");
    std::fflush(stdout);
}

// A source's export to a durable file (classic layout, every row) against its
// floor: the same query's rows read through the same client library and
// thrown away, in each plain way given (the fastest is the floor); and the
// export to a new durable file (none there before: no earlier file's blocks
// to free) and to /dev/null (no file to write or sync); all by turns.
void FloorLine(const char* name, const std::function<void(const std::string&)>& exportTo,
               const std::vector<std::pair<const char*, std::function<void()>>>& readers, const Paths& paths) {
    Timings exported, fresh, unsynced;
    std::vector<Timings> floors(readers.size());
    for (int i = 0; i < Runs; ++i) {
        RunOnce([&] { exportTo(paths.exported); }, exported);
        for (std::size_t k = 0; k < readers.size(); ++k) RunOnce(readers[k].second, floors[k]);
        std::remove(paths.quarter.c_str());
        RunOnce([&] { exportTo(paths.quarter); }, fresh);
        RunOnce([&] { exportTo("/dev/null"); }, unsynced);
    }
    std::size_t best = 0;
    String ways;
    for (std::size_t k = 0; k < readers.size(); ++k) {
        if (floors[k].Median() < floors[best].Median()) best = k;
        ways += String("  ") + readers[k].first + " " + Range(floors[k]);
    }
    const double floor = floors[best].Median();
    std::printf("%-12s rows %d  export to a durable file %-22s floor:%s  ratio %.2f (export / floor); "
                "to a new file %s, ratio %.2f; to /dev/null %s, ratio %.2f\n",
                name, Rows, Range(exported).c_str(), ways.c_str(), exported.Median() / floor, Range(fresh).c_str(),
                fresh.Median() / floor, Range(unsynced).c_str(), unsynced.Median() / floor);
    std::fflush(stdout);
}

// Runs a program to completion, its standard output to a file; its seconds
// of processor time (user and system, all its threads) in *cpu when asked.
double TimeProcess(const std::vector<std::string>& argv, const std::string& out, double* cpu = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) Die(argv[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cpu) *cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return s;
}

// Whole processes by turns: xlsexport to a durable file and to /dev/null
// against the floor, the source's floor program (floor_main.cpp), and that
// program again followed by the plain durable write of a file as large as the
// export's (what making such a file durable costs by itself on this disk).
void ProcessFloorLine(const char* name, const std::string& source, const std::vector<std::string>& floorCommand,
                      const Paths& paths) {
    const std::vector<std::string> tool = {XLSEXPORT_PATH, "-q", "--layout=classic", source, "SELECT * FROM t"};
    const auto toolTo = [&](const std::string& out) {
        std::vector<std::string> command = tool;
        command.push_back(out);
        return TimeProcess(command, "/dev/null");
    };
    toolTo(paths.exported);  // for its size
    std::vector<std::string> floorThenWrite = floorCommand;
    floorThenWrite.push_back(paths.limit);
    floorThenWrite.push_back(std::to_string(FileSize(paths.exported)));
    Timings exported, unsynced, floor, written;
    for (int i = 0; i < Runs * 2 - 1; ++i) {
        exported.seconds.push_back(toolTo(paths.exported));
        floor.seconds.push_back(TimeProcess(floorCommand, "/dev/null"));
        unsynced.seconds.push_back(toolTo("/dev/null"));
        written.seconds.push_back(TimeProcess(floorThenWrite, "/dev/null"));
    }
    std::printf("%-12s rows %d  processes: xlsexport to a durable file %-22s floor %-22s ratio %.2f; "
                "to /dev/null %s, ratio %.2f; floor then a durable file of that size %s, ratio %.2f\n",
                name, Rows, Range(exported).c_str(), Range(floor).c_str(), exported.Median() / floor.Median(),
                Range(unsynced).c_str(), unsynced.Median() / floor.Median(), Range(written).c_str(),
                written.Median() / floor.Median());
    std::fflush(stdout);
}

std::string Load() {
    char text[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = '\0';
        std::fclose(f);
    }
    std::string s = text;
    return s.substr(0, s.find(' '));
}

// ---- the workloads -----------------------------------------------------------------

struct Bench {
    std::string dir;
    Paths paths;
};

void GridWorkload(const Bench& b) {
    const GridCells cells = MakeGridCells(Rows), quarterCells = MakeGridCells(Rows / 4);
    platform::TStringCells grid, quarter;
    FillGrid(grid, cells);
    FillGrid(quarter, quarterCells);
    Compare("grid", static_cast<long long>(Rows) * GridCols, static_cast<long long>(Rows / 4) * GridCols,
            b.paths, [&] { xlsfile::StringGridToXLS(grid, b.paths.exported); },
            [&] { GridLimit(cells, b.paths.limit); },
            [&] { xlsfile::StringGridToXLS(quarter, b.paths.quarter); });
}

void DataSetWorkload(const Bench& b, const char* name, bool long_) {
    const Table table = MakeTable(Rows, long_), quarterTable = MakeTable(Rows / 4, long_);
    platform::TMemDataSet data, quarter;
    FillDataSet(data, table);
    FillDataSet(quarter, quarterTable);
    Compare(name, (Rows + 1LL) * 6, (Rows / 4 + 1LL) * 6, b.paths,
            [&] { xlsfile::DataSetToXLS(data, b.paths.exported); }, [&] { TableLimit(table, b.paths.limit); },
            [&] { xlsfile::DataSetToXLS(quarter, b.paths.quarter); });
}

// SQLite's own heap is not counted: it does not allocate through operator new.
void SQLiteWorkload(const Bench& b) {
    const std::string db = b.dir + "/bench.db", quarterDb = b.dir + "/quarter.db";
    MakeDatabase(db, Rows);
    MakeDatabase(quarterDb, Rows / 4);
    const Table table = MakeTable(Rows, false);
    platform::TSQLiteDataSet data(db, "SELECT * FROM t");
    platform::TSQLiteDataSet quarter(quarterDb, "SELECT * FROM t");
    Compare("sqlite", (Rows + 1LL) * 6, (Rows / 4 + 1LL) * 6, b.paths,
            [&] { xlsfile::DataSetToXLS(data, b.paths.exported); }, [&] { TableLimit(table, b.paths.limit); },
            [&] { xlsfile::DataSetToXLS(quarter, b.paths.quarter); });
    FloorLine("sqlite", [&](const std::string& out) {
        platform::TSQLiteDataSet rows(db, "SELECT * FROM t");
        xlsfile::DataSetToXLS(rows, out);
    }, {{"stepping", [&] { ReadSQLiteRows(db); }}}, b.paths);
}

void PostgreSQLWorkload(const Bench& b) {
#ifdef XLS_BENCH_POSTGRESQL
    std::unique_ptr<testsupport::PgServer> server;
    try {
        server = std::make_unique<testsupport::PgServer>();
        server->Sql("CREATE TABLE t (a int4, b float8, c text, d int4, e float8, f text);" + ShortTableSql() +
                    "generate_series(0, " + std::to_string(Rows - 1) + ") AS r;"
                    "CREATE TABLE q AS SELECT * FROM t LIMIT " + std::to_string(Rows / 4) + ";");
    } catch (const std::exception& e) {
        std::printf("%-12s skipped: no PostgreSQL server could be started (%s)\n", "postgresql", e.what());
        return;
    }
    const Table table = MakeTable(Rows, false);
    const std::string uri = server->Uri();
    const auto exportQuery = [&](const char* sql, const std::string& out) {
        platform::TPostgreSQLDataSet data(uri, sql, {});
        xlsfile::DataSetToXLS(data, out);
    };
    Compare("postgresql", (Rows + 1LL) * 6, (Rows / 4 + 1LL) * 6, b.paths,
            [&] { exportQuery("SELECT * FROM t", b.paths.exported); },  // a new table: in insertion order
            [&] { TableLimit(table, b.paths.limit); },
            [&] { exportQuery("SELECT * FROM q", b.paths.quarter); });

    FloorLine("postgresql", [&](const std::string& out) { exportQuery("SELECT * FROM t", out); },
              {{"single-row mode", [&] { ReadPostgreSQLRows(uri); }}}, b.paths);
    ProcessFloorLine("postgresql", uri, {XLS_FLOOR_POSTGRESQL_PATH, uri}, b.paths);

    // The same table through ODBC (psqlodbc, streaming through a cursor)
    // against the direct source, both to a durable file, and the two floors
    // (the driver's and libpq's), all by turns.
    const std::string odbc = "Driver={PostgreSQL Unicode};Servername=" + server->SocketDir() +
                             ";Database=xlstest;UID=xlstest;PWD=" + server->Password() +
                             ";UseDeclareFetch=1;Fetch=10000;BoolsAsChar=0";
    Timings direct, throughOdbc, odbcFloor, directFloor;
    for (int i = 0; i < Runs; ++i) {
        RunOnce([&] { exportQuery("SELECT * FROM t", b.paths.exported); }, direct);
        RunOnce([&] {
            platform::TODBCDataSet data(odbc, "SELECT * FROM t", {});
            xlsfile::DataSetToXLS(data, b.paths.limit);
        }, throughOdbc);
        RunOnce([&] { ReadODBCRows(odbc, "SELECT * FROM t"); }, odbcFloor);
        RunOnce([&] { ReadPostgreSQLRows(uri); }, directFloor);
    }
    std::printf("%-12s rows %d  through ODBC (psqlodbc) %-22s direct %-22s ratio %.2f (ODBC / direct); "
                "floors: ODBC %s, libpq %s, ratio %.2f; ODBC export / ODBC floor %.2f%s\n", "odbc",
                Rows, Range(throughOdbc).c_str(), Range(direct).c_str(), throughOdbc.Median() / direct.Median(),
                Range(odbcFloor).c_str(), Range(directFloor).c_str(), odbcFloor.Median() / directFloor.Median(),
                throughOdbc.Median() / odbcFloor.Median(),
                SameBytes(b.paths.exported, b.paths.limit) ? "" : "  BYTES DIFFER");
#else
    (void)b;
    std::printf("%-12s skipped: built without the PostgreSQL source\n", "postgresql");
#endif
}

// MariaDB: the in-process line against the limit, then the export to a file
// against the floor (reading the rows only), then whole processes: xlsexport
// against the mariadb client's own tab-separated export.
void MariaDBWorkload(const Bench& b) {
#ifdef XLS_BENCH_MARIADB
    std::unique_ptr<testsupport::MariaDbServer> server;
    const std::string fill = "INSERT INTO t SELECT seq % 60000, seq * 0.5, concat('item ', seq), seq % 60000, "
                             "seq * 0.5, concat('item ', seq) FROM seq_0_to_";
    try {
        server = std::make_unique<testsupport::MariaDbServer>();
        server->Sql("CREATE TABLE t (a int, b double, c text, d int, e double, f text);" + fill +
                    std::to_string(Rows - 1) + ";CREATE TABLE q AS SELECT * FROM t LIMIT " + std::to_string(Rows / 4));
    } catch (const std::exception& e) {
        std::printf("%-12s skipped: no MariaDB server could be started (%s)\n", "mariadb", e.what());
        return;
    }
    const Table table = MakeTable(Rows, false);
    const std::string uri = server->Uri();
    const auto exportQuery = [&](const char* sql, const std::string& out) {
        platform::TMariaDBDataSet data(uri, sql, {});
        xlsfile::DataSetToXLS(data, out);
    };
    Compare("mariadb", (Rows + 1LL) * 6, (Rows / 4 + 1LL) * 6, b.paths,
            [&] { exportQuery("SELECT * FROM t", b.paths.exported); },
            [&] { TableLimit(table, b.paths.limit); },
            [&] { exportQuery("SELECT * FROM q", b.paths.quarter); });

    FloorLine("mariadb", [&](const std::string& out) { exportQuery("SELECT * FROM t", out); },
              {{"text protocol", [&] { ReadMariaDBText({server->Socket(), server->Password()}, "SELECT * FROM t"); }},
               {"prepared", [&] { ReadMariaDBBinary({server->Socket(), server->Password()}, "SELECT * FROM t"); }}},
              b.paths);
    ProcessFloorLine("mariadb", uri, {XLS_FLOOR_MARIADB_PATH, server->Socket(), server->Password()}, b.paths);

    Timings tool, client;
    for (int i = 0; i < Runs; ++i) {
        tool.seconds.push_back(TimeProcess(
            {XLSEXPORT_PATH, "--layout=classic", uri, "SELECT * FROM t", b.paths.exported}, "/dev/null"));
        client.seconds.push_back(TimeProcess({"mariadb", "--no-defaults", "-S", server->Socket(), "-u", "xlstest",
                                              "-p" + server->Password(), "--batch", "-e", "SELECT * FROM t",
                                              "xlstest"},
                                             b.paths.limit));
    }
    std::printf("%-12s rows %d  xlsexport %-22s mariadb --batch %-22s time ratio %.2f (xlsexport / mariadb)\n",
                "processes", Rows, Range(tool).c_str(), Range(client).c_str(), tool.Median() / client.Median());
    std::fflush(stdout);
#else
    (void)b;
    std::printf("%-12s skipped: built without the MariaDB source\n", "mariadb");
#endif
}

// Number formats: the SQLite table into the workbook with three of its
// columns formatted (two reals, an integer) against the same export
// without them, whole processes by turns.
void FormatsWorkload(const Bench& b) {
    const std::string db = b.dir + "/bench.db";
    MakeDatabase(db, Rows);
    Timings plain, formatted;
    for (int i = 0; i < Runs; ++i) {
        plain.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", db, "SELECT * FROM t", b.paths.exported}, "/dev/null"));
        formatted.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", "--format", "b=#,##0.00", "--format", "d=#,##0",
                                                 "--format", "e=0.0%", db, "SELECT * FROM t", b.paths.limit},
                                                "/dev/null"));
    }
    std::printf("%-12s rows %d  xlsexport, 3 columns formatted %-22s none %-22s time ratio %.3f (formatted / none)\n",
                "formats", Rows, Range(formatted).c_str(), Range(plain).c_str(), formatted.Median() / plain.Median());
    std::fflush(stdout);
}

// A column of web addresses, as links and as text: the same table exported
// as a workbook with --link and without, whole processes by turns.
void LinksWorkload(const Bench& b) {
    const std::string db = b.dir + "/links.db";
    std::remove(db.c_str());
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    const std::string sql = "CREATE TABLE t (a INTEGER, b REAL, c TEXT, url TEXT);"
                            "WITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r < " +
                            std::to_string(Rows - 1) +
                            ") INSERT INTO t SELECT r % 60000, r * 0.5, 'item ' || r, "
                            "'https://example.com/items/' || r || '?view=full' FROM n;";
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(handle));
        std::exit(1);
    }
    sqlite3_close(handle);
    Timings linked, plain;
    for (int i = 0; i < Runs; ++i) {
        linked.seconds.push_back(TimeProcess(
            {XLSEXPORT_PATH, "-q", "--layout", "workbook", "--link", "url", db, "SELECT * FROM t", b.paths.exported},
            "/dev/null"));
        plain.seconds.push_back(TimeProcess(
            {XLSEXPORT_PATH, "-q", "--layout", "workbook", db, "SELECT * FROM t", b.paths.exported}, "/dev/null"));
    }
    std::printf("%-12s rows %d  --link url %-22s without %-22s time ratio %.2f (with / without)\n", "links", Rows,
                Range(linked).c_str(), Range(plain).c_str(), linked.Median() / plain.Median());
}

// What a user would pick instead: the sqlite3 shell's CSV of the same query.
void ProcessWorkload(const Bench& b) {
    const std::string db = b.dir + "/bench.db";
    MakeDatabase(db, Rows);
    // The classic layout, so that both write every row. The tool's time to
    // /dev/null shows what its sync to disk costs (the shell does not sync).
    Timings tool, shell, unsynced;
    for (int i = 0; i < Runs; ++i) {
        tool.seconds.push_back(TimeProcess(
            {XLSEXPORT_PATH, "--layout=classic", db, "SELECT * FROM t", b.paths.exported}, "/dev/null"));
        shell.seconds.push_back(TimeProcess({"sqlite3", "-csv", db, "SELECT * FROM t"}, b.paths.limit));
        unsynced.seconds.push_back(
            TimeProcess({XLSEXPORT_PATH, "--layout=classic", db, "SELECT * FROM t", "/dev/null"}, "/dev/null"));
    }
    std::printf("%-12s rows %d  xlsexport %-22s sqlite3 -csv %-22s time ratio %.2f (xlsexport / sqlite3); "
                "xlsexport to /dev/null %s\n",
                "processes", Rows, Range(tool).c_str(), Range(shell).c_str(), tool.Median() / shell.Median(),
                Range(unsynced).c_str());
    ProcessFloorLine("sqlite", db, {XLS_FLOOR_SQLITE_PATH, db}, b.paths);
}

// The same CSV to an .xlsx, whole processes by turns: xlsexport, Gnumeric's
// ssconvert and pandas (read_csv, then to_excel through openpyxl), each where
// it is installed; medians with their spread, the files' sizes, and how many
// times faster xlsexport is.
void CsvToXlsxLine(const std::string& csv, const Bench& b) {
    constexpr int ConverterRuns = 5;
    const std::string tool = b.dir + "/csv-tool.xlsx", gnumeric = b.dir + "/csv-ssconvert.xlsx",
                      pandas = b.dir + "/csv-pandas.xlsx";
    const bool hasGnumeric = std::system("ssconvert --version >/dev/null 2>&1") == 0;
    const bool hasPandas = std::system("/usr/bin/python3 -c 'import pandas, openpyxl' 2>/dev/null") == 0;
    Timings t, g, p;
    for (int i = 0; i < ConverterRuns; ++i) {
        t.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", csv, tool}, "/dev/null"));
        if (hasGnumeric)
            g.seconds.push_back(
                TimeProcess({"ssconvert", "--export-type=Gnumeric_Excel:xlsx2", csv, gnumeric}, "/dev/null"));
        if (hasPandas)
            p.seconds.push_back(TimeProcess({"/usr/bin/python3", "-c",
                                             "import sys, pandas\n"
                                             "pandas.read_csv(sys.argv[1]).to_excel(sys.argv[2], index=False, "
                                             "engine='openpyxl')",
                                             csv, pandas},
                                            "/dev/null"));
    }
    const auto peer = [](const char* name, bool present, const Timings& m, const Timings& tool,
                         const std::string& file) {
        if (!present) return std::string(" ") + name + " skipped (not installed)";
        char text[160];
        std::snprintf(text, sizeof text, " %s %s, %.2f MB, xlsexport %.1f times faster;", name, Range(m).c_str(),
                      FileSize(file) / 1e6, m.Median() / tool.Median());
        return std::string(text);
    };
    std::string peers = peer("ssconvert", hasGnumeric, g, t, gnumeric) + peer("pandas", hasPandas, p, t, pandas);
    if (!peers.empty() && peers.back() == ';') peers.pop_back();
    std::printf("%-12s rows %d  processes, CSV to .xlsx: xlsexport FILE.csv OUT.xlsx %-22s %.2f MB;%s\n", "csv xlsx",
                Rows, Range(t).c_str(), FileSize(tool) / 1e6, peers.c_str());
    std::fflush(stdout);
    for (const std::string* f : {&tool, &gnumeric, &pandas}) std::remove(f->c_str());
}

// The same table from its CSV (as sqlite3 -csv -header prints it) and from
// its SQLite file, whole xlsexport processes by turns writing the workbook;
// and from the CSV compressed with gzip.
void CsvWorkload(const Bench& b) {
    const std::string db = b.dir + "/bench.db", csv = b.dir + "/bench.csv", gz = b.dir + "/bench.csv.gz";
    MakeDatabase(db, Rows);
    TimeProcess({"sqlite3", "-csv", "-header", db, "SELECT * FROM t"}, csv);
    TimeProcess({"gzip", "-c", csv}, gz);
    Timings fromCsv, fromSqlite, fromGz;
    for (int i = 0; i < Runs; ++i) {
        fromCsv.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", csv, b.paths.exported}, "/dev/null"));
        fromSqlite.seconds.push_back(
            TimeProcess({XLSEXPORT_PATH, "-q", db, "SELECT * FROM t", b.paths.limit}, "/dev/null"));
        fromGz.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", gz, b.paths.quarter}, "/dev/null"));
    }
    if (!SameBytes(b.paths.exported, b.paths.quarter)) throw std::runtime_error("the CSV and its gzip differ");
    std::printf("%-12s rows %d  processes, workbook: xlsexport FILE.csv %-22s SQLite file %-22s ratio %.2f "
                "(CSV / SQLite); FILE.csv.gz %s, ratio %.2f\n",
                "csv", Rows, Range(fromCsv).c_str(), Range(fromSqlite).c_str(), fromCsv.Median() / fromSqlite.Median(),
                Range(fromGz).c_str(), fromGz.Median() / fromSqlite.Median());
    std::fflush(stdout);
    CsvToXlsxLine(csv, b);
    std::remove(csv.c_str());
    std::remove(gz.c_str());
}

// The part of a durable file that comes after its last row, which no
// writing behind can hide: the last buffer written and synced, the rest
// synced before (as the write-behind leaves it), then fsync, close, rename
// and the folder's sync; for a new file and for one replacing a file of the
// same size (whose blocks are freed at the close of its last descriptor).
void DurableTailWorkload(const Bench& b) {
    constexpr std::size_t Chunk = 1 << 20, Chunks = 6, Last = 765584;  // the benchmark's 7 MB file
    const std::unique_ptr<char[]> buffer(new char[Chunk]);
    std::memset(buffer.get(), 'x', Chunk);
    const std::string target = b.paths.limit, temp = target + ".tail";
    const auto writeAll = [&](int fd, std::size_t count) {
        if (::write(fd, buffer.get(), count) != static_cast<ssize_t>(count)) Die("write");
    };
    const auto tail = [&](bool replace) {
        ::unlink(target.c_str());
        int old = -1;
        if (replace) {
            old = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (old < 0) Die(target);
            for (std::size_t i = 0; i < Chunks; ++i) writeAll(old, Chunk);
            writeAll(old, Last);
            if (::fsync(old) != 0) Die("fsync");
        }
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) Die(temp);
        for (std::size_t i = 0; i < Chunks; ++i) {
            writeAll(fd, Chunk);
            if (::fdatasync(fd) != 0) Die("fdatasync");
        }
        const auto start = std::chrono::steady_clock::now();
        writeAll(fd, Last);
        if (::fdatasync(fd) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
            Die("complete " + target);
        if (old >= 0) ::close(old);
        const int dir = ::open(b.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::fsync(dir) != 0) Die("fsync folder");
        ::close(dir);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Timings fresh, replacing;
    for (int i = 0; i < Runs; ++i) {
        fresh.seconds.push_back(tail(false));
        replacing.seconds.push_back(tail(true));
    }
    std::printf("%-12s bytes %zu  after the last row of a durable file: a new file %s, replacing one %s\n", "tail",
                Chunks * Chunk + Last, Range(fresh).c_str(), Range(replacing).c_str());
    std::fflush(stdout);
}

// ---- the workbook against the portable layout, the peers, the memory ----------

xlsfile::TExportOptions WorkbookOptions() {
    xlsfile::TExportOptions o;
    o.Layout = xlsfile::TLayout::Workbook();
    return o;
}

// The portable layout holds 16,383 records a file: a longer table goes on in
// further files, as a user of that layout gets it.
xlsfile::TExportOptions PortableOptions() {
    xlsfile::TExportOptions o;
    o.Layout = xlsfile::TLayout::Portable();
    o.Split = true;
    return o;
}

std::uint64_t BytesOf(const xlsfile::TExportResult& r) {
    std::uint64_t bytes = 0;
    std::vector<std::string> seen;
    for (const xlsfile::TExportPart& part : r.Files) {
        if (std::find(seen.begin(), seen.end(), part.FileName) != seen.end()) continue;  // a workbook's sheets
        seen.push_back(part.FileName);
        bytes += FileSize(part.FileName);
    }
    return bytes;
}

// The portable parts past the first ("limit-2.xls", ...), which the cleanup at
// the end does not know.
void RemoveLaterParts(const xlsfile::TExportResult& r) {
    for (std::size_t i = 1; i < r.Files.size(); ++i) std::remove(r.Files[i].FileName.c_str());
}

// The same table exported in the workbook and in the portable layout, by
// turns, to durable files: median and range of each, the ratio of the
// medians (workbook / portable), heap allocations per cell and peak heap
// growth of each, what each wrote.
void LayoutLine(const char* name, long long cells, const std::function<xlsfile::TExportResult()>& workbook,
                const std::function<xlsfile::TExportResult()>& portable) {
    Timings w, p, wCpu, pCpu;
    xlsfile::TExportResult wr, pr;
    const auto timed = [](const std::function<void()>& run, Timings& m, Timings& cpu) {
        const double before = ProcessCpu();
        RunOnce(run, m);
        cpu.seconds.push_back(ProcessCpu() - before);
    };
    for (int i = 0; i < Runs; ++i) {
        timed([&] { wr = workbook(); }, w, wCpu);
        timed([&] { pr = portable(); }, p, pCpu);
    }
    std::printf("%-16s cells %7lld  workbook %-22s portable %-22s ratio %.2f (workbook / portable)  "
                "processor time %.1f and %.1f ms, ratio %.2f  "
                "allocations/cell %.3f and %.3f  peak heap %.1f and %.1f KiB  "
                "(%u records: %zu sheet(s), %.2f MB; %zu file(s), %.2f MB)%s\n",
                name, cells, Range(w).c_str(), Range(p).c_str(), w.Median() / p.Median(), wCpu.Median() * 1e3,
                pCpu.Median() * 1e3, wCpu.Median() / pCpu.Median(),
                static_cast<double>(w.allocations) / static_cast<double>(cells),
                static_cast<double>(p.allocations) / static_cast<double>(cells), w.peakGrowth / 1024.0,
                p.peakGrowth / 1024.0, wr.RowsWritten, wr.Files.size(), BytesOf(wr) / 1e6, pr.Files.size(),
                BytesOf(pr) / 1e6, wr.RowsWritten == pr.RowsWritten ? "" : "  RECORDS DIFFER");
    std::fflush(stdout);
    RemoveLaterParts(pr);
}

// The records the portable layout holds in one file.
constexpr int PortableRecords = 16383;

void WorkbookWorkload(const Bench& b) {
    const std::string& wbook = b.paths.exported;
    const std::string& port = b.paths.limit;
    {
        // The grid as both layouts write it whole: the portable layout's
        // rows 0 .. 16383.
        platform::TStringCells grid;
        FillGrid(grid, MakeGridCells(PortableRecords + 1));
        LayoutLine("grid", (PortableRecords + 1LL) * GridCols,
                   [&] { return xlsfile::StringGridToXLS(grid, wbook, WorkbookOptions()); },
                   [&] { return xlsfile::StringGridToXLS(grid, port, PortableOptions()); });
    }
    for (const bool long_ : {false, true}) {
        for (const int records : {Rows, PortableRecords}) {
            platform::TMemDataSet data;
            FillDataSet(data, MakeTable(records, long_));
            const std::string name =
                std::string(long_ ? "data-long" : "data-short") + (records == Rows ? "" : " 16383");
            LayoutLine(name.c_str(), (records + 1LL) * 6,
                       [&] { return xlsfile::DataSetToXLS(data, wbook, WorkbookOptions()); },
                       [&] { return xlsfile::DataSetToXLS(data, port, PortableOptions()); });
        }
    }
    const std::string db = b.dir + "/bench.db", quarterDb = b.dir + "/quarter.db";
    MakeDatabase(db, Rows);
    MakeDatabase(quarterDb, PortableRecords);
    for (const std::string* path : {&db, &quarterDb}) {
        platform::TSQLiteDataSet data(*path, "SELECT * FROM t");
        const int records = path == &db ? Rows : PortableRecords;
        LayoutLine(path == &db ? "sqlite" : "sqlite 16383", (records + 1LL) * 6,
                   [&] { return xlsfile::DataSetToXLS(data, wbook, WorkbookOptions()); },
                   [&] { return xlsfile::DataSetToXLS(data, port, PortableOptions()); });
    }

    // Whole processes by turns, the SQLite table: all of it (the portable
    // layout in five files), and the records one portable file holds.
    for (const char* query : {"SELECT * FROM t", "SELECT * FROM t LIMIT 16383"}) {
        Timings w, p, wCpu, pCpu;
        for (int i = 0; i < Runs * 2 - 1; ++i) {
            double cpu = 0;
            w.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", "--layout", "workbook", "--split", db, query, wbook},
                                            "/dev/null", &cpu));
            wCpu.seconds.push_back(cpu);
            p.seconds.push_back(TimeProcess({XLSEXPORT_PATH, "-q", "--layout", "portable", "--split", db, query, port},
                                            "/dev/null", &cpu));
            pCpu.seconds.push_back(cpu);
        }
        std::printf("%-16s %-28s xlsexport --layout workbook %-22s --layout portable --split %-22s "
                    "ratio %.2f (workbook / portable); processor time %.1f and %.1f ms, ratio %.2f\n",
                    "processes", query, Range(w).c_str(), Range(p).c_str(), w.Median() / p.Median(),
                    wCpu.Median() * 1e3, pCpu.Median() * 1e3, wCpu.Median() / pCpu.Median());
        std::fflush(stdout);
    }
    for (int part = 2; part <= 5; ++part) std::remove((b.dir + "/limit-" + std::to_string(part) + ".xls").c_str());
}

// The first line of a file, or "" (the seconds a peer printed).
std::string FirstLine(const std::string& path) {
    char text[128] = "";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = '\0';
        std::fclose(f);
    }
    return text;
}

// The processors this process may run on (taskset -c 0,1: two).
int ProcessorsAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// xlsexport's .xlsx against its .xls workbook of the same SQLite table, whole
// processes by turns, with their processor time and files; then the .xlsx
// in process with its parts deflated on a thread of their own (the default)
// and on the export's thread, by turns, with the processors allowed (run the
// benchmark under taskset -c 0,1 for two cores).
void XlsxAgainstWorkbookLines(const std::string& db, const Bench& b) {
    const std::string xlsx = b.dir + "/tool.xlsx", xls = b.paths.exported;
    Timings x, w, xCpu, wCpu;
    for (int i = 0; i < Runs; ++i) {
        double cpu = 0;
        x.seconds.push_back(
            TimeProcess({XLSEXPORT_PATH, "-q", "--layout", "xlsx", db, "SELECT * FROM t", xlsx}, "/dev/null", &cpu));
        xCpu.seconds.push_back(cpu);
        w.seconds.push_back(
            TimeProcess({XLSEXPORT_PATH, "-q", "--layout", "workbook", db, "SELECT * FROM t", xls}, "/dev/null", &cpu));
        wCpu.seconds.push_back(cpu);
    }
    std::printf("%-16s rows %d  processes: xlsexport --layout xlsx %-22s --layout workbook %-22s ratio %.2f "
                "(xlsx / workbook); processor time %.1f and %.1f ms, ratio %.2f; files %.2f MB and %.2f MB, "
                "ratio %.2f\n",
                "xlsx", Rows, Range(x).c_str(), Range(w).c_str(), x.Median() / w.Median(), xCpu.Median() * 1e3,
                wCpu.Median() * 1e3, xCpu.Median() / wCpu.Median(), FileSize(xlsx) / 1e6, FileSize(xls) / 1e6,
                static_cast<double>(FileSize(xlsx)) / static_cast<double>(FileSize(xls)));
    std::fflush(stdout);

    platform::TSQLiteDataSet data(db, "SELECT * FROM t");
    xlsfile::TExportOptions options;
    options.Layout = xlsfile::TLayout::Xlsx();
    Timings behind, here, behindCpu, hereCpu;
    const auto timed = [&](bool deflateBehind, Timings& m, Timings& cpu) {
        xlsfile::detail::TDeflatedPart::SetDeflateBehind(deflateBehind);
        const double before = ProcessCpu();
        RunOnce([&] { xlsfile::DataSetToXLS(data, xlsx, options); }, m);
        cpu.seconds.push_back(ProcessCpu() - before);
    };
    for (int i = 0; i < Runs; ++i) {
        timed(true, behind, behindCpu);
        timed(false, here, hereCpu);
    }
    xlsfile::detail::TDeflatedPart::SetDeflateBehind(true);
    std::printf("%-16s rows %d  in process on %d processors: deflated behind %-22s on the export's thread %-22s "
                "ratio %.2f (behind / on the thread); processor time %.1f and %.1f ms\n",
                "xlsx deflate", Rows, ProcessorsAllowed(), Range(behind).c_str(), Range(here).c_str(),
                behind.Median() / here.Median(), behindCpu.Median() * 1e3, hereCpu.Median() * 1e3);
    std::fflush(stdout);
    std::remove(xlsx.c_str());
}

// The peers, each a whole process by turns with xlsexport's export of the
// same table: xlwt and SheetJS write the SQLite table's values (made in the
// peer as plain lists before its clock starts) as BIFF8, each then reporting
// its writing alone; libxlsxwriter (peer_libxlsxwriter.c) reads the table
// itself and writes it as .xlsx, in constant_memory mode and in its default
// one, reporting its export from the query's open to the workbook's close.
// Each line gives the peer's whole process, what it reports, xlsexport's
// process and the ratios. The peers do not sync their file; xlsexport does.
void PeersWorkload(const Bench& b) {
    constexpr int PeerRuns = 7;
    const std::string db = b.dir + "/bench.db";
    MakeDatabase(db, Rows);
    const std::string sheetjs = XLS_SOURCE_DIR "/tests/tools/sheetjs/node_modules/xlsx/package.json";
    struct Peer {
        const char* name;
        bool present;
        const char* reports;  // what the seconds it prints measure
        std::string out;
        std::vector<std::string> command;
        std::vector<std::string> tool;  // the xlsexport export it runs by turns with
    };
    const std::string rows = std::to_string(Rows), said = b.dir + "/peer.txt";
    const std::string xls = b.dir + "/peer.xls", xlsx = b.dir + "/peer.xlsx";
    const std::vector<std::string> workbook = {XLSEXPORT_PATH, "-q", "--layout", "workbook", db, "SELECT * FROM t",
                                               b.paths.exported};
    // The .xlsx peers run by turns with xlsexport's .xlsx of the same table.
    const std::vector<std::string> xlsxTool = {XLSEXPORT_PATH, "-q", "--layout", "xlsx", db, "SELECT * FROM t",
                                               b.paths.exported};
#ifdef XLS_PEER_LIBXLSXWRITER_PATH
    const bool libxlsxwriter = true;
    const std::string libxlsxwriterPath = XLS_PEER_LIBXLSXWRITER_PATH;
#else
    const bool libxlsxwriter = false;
    const std::string libxlsxwriterPath;
#endif
    const std::vector<Peer> peers = {
        {"xlwt", std::system("/usr/bin/python3 -c 'import xlwt' 2>/dev/null") == 0, "its writing alone", xls,
         {"/usr/bin/python3", XLS_SOURCE_DIR "/bench/peer_xlwt.py", rows, xls}, workbook},
        {"sheetjs", ::access(sheetjs.c_str(), R_OK) == 0 && std::system("node --version >/dev/null 2>&1") == 0,
         "its writing alone", xls, {"node", XLS_SOURCE_DIR "/bench/peer_sheetjs.js", rows, xls}, workbook},
        {"libxlsxwriter-constant-memory", libxlsxwriter, "its export alone", xlsx,
         {libxlsxwriterPath, "--constant-memory", db, "SELECT * FROM t", xlsx}, xlsxTool},
        {"libxlsxwriter-default", libxlsxwriter, "its export alone", xlsx,
         {libxlsxwriterPath, db, "SELECT * FROM t", xlsx}, xlsxTool},
    };
    for (const Peer& peer : peers) {
        if (!peer.present) {
            std::printf("%-16s skipped: %s is not installed (scripts/setup.sh installs it)\n", peer.name, peer.name);
            continue;
        }
        Timings tool, whole, writing, toolCpu, wholeCpu;
        for (int i = 0; i < PeerRuns; ++i) {
            double cpu = 0;
            tool.seconds.push_back(TimeProcess(peer.tool, "/dev/null", &cpu));
            toolCpu.seconds.push_back(cpu);
            whole.seconds.push_back(TimeProcess(peer.command, said, &cpu));
            wholeCpu.seconds.push_back(cpu);
            writing.seconds.push_back(std::atof(FirstLine(said).c_str()));
        }
        std::printf("%-16s rows %d  %s process %-26s %s %-26s xlsexport --layout %s %-22s "
                    "xlsexport %.1f times faster (process), %.1f times (%s); processor time "
                    "%.1f and %.1f ms, ratio %.1f; files %.2f MB and %.2f MB\n",
                    "peer", Rows, peer.name, Range(whole).c_str(), peer.reports, Range(writing).c_str(),
                    peer.tool[3].c_str(), Range(tool).c_str(), whole.Median() / tool.Median(),
                    writing.Median() / tool.Median(), peer.reports, wholeCpu.Median() * 1e3, toolCpu.Median() * 1e3,
                    wholeCpu.Median() / toolCpu.Median(), FileSize(peer.out) / 1e6, FileSize(b.paths.exported) / 1e6);
        std::fflush(stdout);
    }
    std::remove(xls.c_str());
    std::remove(xlsx.c_str());
    std::remove(said.c_str());
    XlsxAgainstWorkbookLines(db, b);
}

// The peak resident memory (/usr/bin/time -f %M) of xlsexport writing a
// workbook of rows a recursive query makes, each with a text of its own
// (no table: an SQLite file's memory map would grow the resident size with
// the file), split into sheets of 65,535 records: at 10,000 rows and at
// 1,000,000 (16 sheets), by turns, median of three each, and their ratio.
void MemoryWorkload(const Bench& b) {
    if (::access("/usr/bin/time", X_OK) != 0) {
        std::printf("%-16s skipped: /usr/bin/time is not installed (the package time, in scripts/setup.sh)\n",
                    "memory");
        return;
    }
    const std::string empty = b.dir + "/empty.db", rss = b.dir + "/rss.txt";
    std::remove(empty.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(empty.c_str(), &db) != SQLITE_OK) Die(empty);
    sqlite3_close(db);
    const auto query = [](long n) {
        return "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " + std::to_string(n) +
               ") SELECT i, 'text ' || i || printf('%08x', i * 2654435761 % 4294967296) AS t FROM r";
    };
    const long counts[2] = {10000, 1000000};
    std::vector<long> peaks[2];
    Timings times[2];
    std::uint64_t bytes[2] = {0, 0};
    for (int run = 0; run < 3; ++run) {
        for (int k = 0; k < 2; ++k) {
            times[k].seconds.push_back(TimeProcess({"/usr/bin/time", "-f", "%M", "-o", rss, XLSEXPORT_PATH, "-q",
                                                    "--layout", "workbook", "--split", empty, query(counts[k]),
                                                    b.paths.exported},
                                                   "/dev/null"));
            peaks[k].push_back(std::atol(FirstLine(rss).c_str()));
            bytes[k] = FileSize(b.paths.exported);
        }
    }
    long medians[2];
    for (int k = 0; k < 2; ++k) {
        std::sort(peaks[k].begin(), peaks[k].end());
        medians[k] = peaks[k][1];
    }
    std::printf("%-16s peak resident memory of xlsexport --layout workbook --split, distinct texts: "
                "10,000 rows %ld KiB (%ld-%ld, %.2f MB file, %s), 1,000,000 rows %ld KiB (%ld-%ld, %.1f MB file, "
                "%s); ratio %.2f\n",
                "memory", medians[0], peaks[0].front(), peaks[0].back(), bytes[0] / 1e6, Range(times[0]).c_str(),
                medians[1], peaks[1].front(), peaks[1].back(), bytes[1] / 1e6, Range(times[1]).c_str(),
                static_cast<double>(medians[1]) / static_cast<double>(medians[0]));
    std::fflush(stdout);
    std::remove(empty.c_str());
    std::remove(rss.c_str());
}

// --one: a single export as its own process, its input built first, in the
// layout named (classic without one; portable split into files as it needs);
// times exports of the same input, one after the other, timed when more than one.
int RunOne(const std::string& named, const std::string& out, const std::string& dir, const std::string& layout,
           int times) {
    // WORKLOAD:RECORDS writes that many records (rows of the grid) instead of Rows.
    const std::size_t colon = named.find(':');
    const std::string workload = named.substr(0, colon);
    int rows = Rows;
    if (colon != std::string::npos) {
        rows = std::atoi(named.c_str() + colon + 1);
        if (rows < 1 || rows > Rows) {
            std::fprintf(stderr, "bench_exports: RECORDS must be 1 to %d, not %s\n", Rows, named.c_str() + colon + 1);
            return 2;
        }
    }
    Timings elapsed, cpu;
    const auto repeat = [&](const std::function<void()>& run) {
        for (int i = 0; i < times; ++i) {
            const double before = ProcessCpu();
            RunOnce(run, elapsed);
            cpu.seconds.push_back(ProcessCpu() - before);
        }
        if (times == 1) return;
        std::printf("%d exports: elapsed fastest %.2f ms, median %.2f ms; processor time fastest %.2f ms, median %.2f ms\n",
                    times, elapsed.Min() * 1e3, elapsed.Median() * 1e3, cpu.Min() * 1e3, cpu.Median() * 1e3);
    };
    xlsfile::TExportOptions options;
    const bool limit = layout == "limit";
    if (layout == "workbook") options = WorkbookOptions();
    else if (layout == "portable") options = PortableOptions();
    else if (layout != "classic" && !limit) {
        std::fprintf(stderr, "bench_exports: unknown layout %s (classic, portable, workbook, limit)\n", layout.c_str());
        return 2;
    }
    if (workload == "grid") {
        const GridCells cells = MakeGridCells(rows);
        platform::TStringCells grid;
        FillGrid(grid, cells);
        if (limit) repeat([&] { GridLimit(cells, out); });
        else repeat([&] { xlsfile::StringGridToXLS(grid, out, options); });
    } else if (workload == "data-short" || workload == "data-long") {
        const Table table = MakeTable(rows, workload == "data-long");
        platform::TMemDataSet data;
        FillDataSet(data, table);
        if (limit) repeat([&] { TableLimit(table, out); });
        else repeat([&] { xlsfile::DataSetToXLS(data, out, options); });
    } else if (workload == "sqlite" && !limit) {
        const std::string db = dir + "/bench.db";
        MakeDatabase(db, rows);
        platform::TSQLiteDataSet data(db, "SELECT * FROM t");
        repeat([&] { xlsfile::DataSetToXLS(data, out, options); });
        std::remove(db.c_str());
    } else {
        std::fprintf(stderr, "bench_exports: unknown workload %s (grid, data-short, data-long, sqlite)\n",
                     workload.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    Bench b;
    b.dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xlsbench.XXXXXX";
    if (!::mkdtemp(b.dir.data())) Die("mkdtemp");
    b.paths = {b.dir + "/export.xls", b.dir + "/limit.xls", b.dir + "/quarter.xls"};
    int status = 0;
    try {
        if (argc >= 4 && argc <= 6 && std::string(argv[1]) == "--one") {
            const int times = argc == 6 ? std::atoi(argv[5]) : 1;
            if (times < 1) throw std::runtime_error(std::string("--one: TIMES must be 1 or more, not ") + argv[5]);
            status = RunOne(argv[2], argv[3], b.dir, argc >= 5 ? argv[4] : "classic", times);
        } else {
            // The workloads named (all without a name), in this order.
            const std::vector<std::pair<std::string, std::function<void()>>> workloads = {
                {"grid", [&] { GridWorkload(b); }},
                {"data", [&] {
                     DataSetWorkload(b, "data-short", false);
                     DataSetWorkload(b, "data-long", true);
                 }},
                {"sqlite", [&] { SQLiteWorkload(b); }},
                {"postgresql", [&] { PostgreSQLWorkload(b); }},
                {"mariadb", [&] { MariaDBWorkload(b); }},
                {"processes", [&] { ProcessWorkload(b); }},
                {"formats", [&] { FormatsWorkload(b); }},
                {"links", [&] { LinksWorkload(b); }},
                {"csv", [&] { CsvWorkload(b); }},
                {"tail", [&] { DurableTailWorkload(b); }},
                {"workbook", [&] { WorkbookWorkload(b); }},
                {"peers", [&] { PeersWorkload(b); }},
                {"memory", [&] { MemoryWorkload(b); }},
            };
            std::vector<std::string> named(argv + 1, argv + argc);
            for (const std::string& name : named)
                if (std::none_of(workloads.begin(), workloads.end(), [&](const auto& w) { return w.first == name; }))
                    throw std::runtime_error("unknown workload " + name +
                                             " (grid, data, sqlite, postgresql, mariadb, processes, formats, links, csv, tail, workbook, peers, memory)");
            const std::string loadBefore = Load();
            for (const auto& [name, run] : workloads)
                if (named.empty() || std::find(named.begin(), named.end(), name) != named.end()) run();
            std::printf("median and range of %d runs each, by turns; load average %s before, %s after\n", Runs,
                        loadBefore.c_str(), Load().c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_exports: %s\n", e.what());
        status = 1;
    }
    for (const std::string& p : {b.paths.exported, b.paths.limit, b.paths.quarter, b.dir + "/bench.db",
                                 b.dir + "/quarter.db"})
        std::remove(p.c_str());
    ::rmdir(b.dir.c_str());
    return status;
}
