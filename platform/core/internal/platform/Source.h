// A kind of data source as a program offers it, and what the sources share:
// loading a client library when the first query needs it, and messages that
// are one line and show no secret. Not part of the installed library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DB.h"

namespace platform {

namespace detail {

// What stopping one running query takes, apart from the data set, so that a
// stop under way may outlive it.
class TQueryStop {
public:
    virtual ~TQueryStop() = default;
    // Asks the server to stop the query over a connection of its own, within
    // CancelTime; false when it could not ask, or once the descriptor
    // abandon turns readable (the stop is to end at once). Uses only what it
    // holds itself: it runs outside the registration's lock.
    virtual bool Cancel(int /*abandon*/) noexcept { return false; }
    // Ends the query at once: the connection shut down (shutdown(2)) so that
    // a read waiting on it returns, or the local engine interrupted. Runs
    // under the registration's lock, only while the query is registered (so
    // what it touches is alive): it must not wait.
    virtual void ShutDown() noexcept = 0;
};

// The query of one kind of source that runs now in this process, for a stop
// asked from another thread. A data set registers its stop while its query
// runs and keeps the token, declared after what the stop touches: the
// token's destructor unregisters under the lock, so a stop never reaches a
// freed connection.
class TRunningQuery {
public:
    class TToken {
    public:
        TToken() = default;
        TToken(TToken&& other) noexcept : owner_(other.owner_), id_(other.id_) { other.owner_ = nullptr; }
        TToken& operator=(TToken&& other) noexcept;
        ~TToken() { Reset(); }
        // Unregisters now (nothing when already done).
        void Reset() noexcept;

    private:
        friend class TRunningQuery;
        TToken(TRunningQuery* owner, std::uint64_t id) : owner_(owner), id_(id) {}
        TRunningQuery* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // Registers stop as the running query's, in place of any earlier one.
    [[nodiscard]] TToken Register(std::shared_ptr<TQueryStop> stop) noexcept;
    // Asks the running query to stop (TQueryStop::Cancel); shuts it down at
    // once when it could not be asked. Nothing when none runs.
    void Cancel(int abandon) noexcept;
    // Shuts the running query down at once (TQueryStop::ShutDown).
    void ShutDown() noexcept;

private:
    void Unregister(std::uint64_t id) noexcept;

    std::mutex mutex_;
    std::shared_ptr<TQueryStop> stop_;
    std::uint64_t id_ = 0;  // the registration's number; 0: none
    std::uint64_t last_ = 0;
};

// How long a cancel may take to ask a server that does not answer.
inline constexpr std::chrono::seconds CancelTime{2};
// How long the rows of a stopped query may go on coming before its end.
inline constexpr std::chrono::seconds DrainTime{30};

// Waits until fd is ready for events (poll's POLLIN, POLLOUT); false once
// deadline has passed or abandon (when not -1) turns readable.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline, int abandon) noexcept;

}  // namespace detail

// A data set that reads its rows forward once, as a server sends them: its
// fields, First (which stays on the first row and raises once the data set
// has moved: the rows are read once), Next and Eof, for every such source.
// The current row is held as values (CurrentValues), one per field, which
// every field reads through the one table of values; the source only
// decodes its next row into them in Fetch.
class TForwardDataSet : public TDataSet {
public:
    int FieldCount() const override { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) override { return *fields_[FieldPosition(index, fields_.size())]; }
    void First() override;
    void Next() override;
    bool Eof() const override { return eof_; }
    const TValue* CurrentValues() const override { return eof_ ? nullptr : values_.data(); }

protected:
    // what names the source's queries in messages ("a PostgreSQL query").
    explicit TForwardDataSet(const char* what) : what_(what) {}
    // Reads the next row into values_; sets eof_ at the end, and raises when
    // the source failed.
    virtual void Fetch() = 0;
    // Adds the field of the next column, and its value (none yet).
    TValueField& AddField(String name, TFieldType type);

    std::vector<std::unique_ptr<TValueField>> fields_;
    std::vector<TValue> values_;  // the current row: a value per field
    bool eof_ = true;

private:
    const char* what_;
    bool moved_ = false;
};

// One moment of a database, read by several queries: a read transaction that
// every Query() reads in, begun (and its moment fixed) when the snapshot is
// opened and ended when it is destroyed. Only reads; one query at a time:
// the data set of one Query() is read to its end, or destroyed, before the
// next; and every data set is destroyed before the snapshot (a server's
// borrows its connection).
class TSnapshot {
public:
    // Ends the read transaction; never raises.
    virtual ~TSnapshot() = default;
    // Runs sql with params bound in order, in the snapshot; raises Exception
    // as TSourceKind::Open does.
    virtual std::unique_ptr<TDataSet> Query(const String& sql, const TQueryParams& params) = 0;
    // When the moment was fixed (the clock of this computer).
    virtual std::chrono::system_clock::time_point Taken() const = 0;
};

// How a source of tables held as text (CSV, TSV) reads them: what the
// tool's options say beside the file's name.
struct TTableOptions {
    char Delimiter = 0;                // between fields; 0: the form's own (',' or a tab)
    std::vector<String> TextColumns;   // columns kept as text, by their heading
    bool NoTypes = false;              // every column text
    bool HasNullText = false;          // NullText, read as NULL, was given
    String NullText;
};

// The values a source wrote as text because they did not fit their
// column's type, for the tool's warning: how many, and where the first was.
struct TMisfits {
    std::uint64_t Count = 0;
    std::uint64_t FirstLine = 0;  // the input's line (from 1) where its record starts
    String FirstColumn;           // its column's heading
};

// A data set that tells of its misfits (read by the tool once the rows are read).
class TReportsMisfits {
public:
    virtual TMisfits Misfits() const = 0;

protected:
    ~TReportsMisfits() = default;
};

// One kind of source: how a SOURCE argument names it, how a query of it is
// opened and stopped, and what the help says of it.
struct TSourceKind {
    std::vector<std::string_view> Prefixes; // how its SOURCEs start ("postgresql://"); none: a file name
    const char* Synopsis;                   // how SOURCE is written: "postgresql://..."
    const char* Help;                       // where its password comes from, its placeholders
    // Connects or opens and runs sql with params bound in order; raises
    // Exception saying why it cannot.
    std::unique_ptr<TDataSet> (*Open)(const String& source, const String& sql, const TQueryParams& params);
    // The query of this kind that runs now, to stop it from another thread
    // (the read in progress then fails).
    detail::TRunningQuery& Running;
    // Connects or opens and begins a read transaction of one moment, which
    // later queries read; raises Exception saying why it cannot. nullptr for a
    // kind that offers none: each query is then opened by Open on its own.
    std::unique_ptr<TSnapshot> (*OpenSnapshot)(const String& source) = nullptr;
    // For a kind whose SOURCE is the table itself (no QUERY): opens it with
    // the tool's options; raises Exception saying why it cannot. nullptr for
    // a kind that runs queries.
    std::unique_ptr<TDataSet> (*OpenTable)(const String& source, const TTableOptions& options) = nullptr;
    // The endings of file names this kind takes without a prefix (".csv"),
    // in any case.
    std::vector<std::string_view> Suffixes = {};
};

// TSourceKind::Open for a data set constructed from (source, sql, params).
template <typename DataSet>
std::unique_ptr<TDataSet> OpenAs(const String& source, const String& sql, const TQueryParams& params) {
    return std::make_unique<DataSet>(source, sql, params);
}

namespace detail {

// A client's message on one line: runs of blanks that hold a line break
// become one space, a line that starts with a capital letter ends the one
// before it with a full stop where it had none, and the trailing line break
// goes.
String OneLine(std::string_view message);

// The parts of a message (a server's primary text, its detail and hint)
// as sentences of one line, each after its label ("Hint: "), empty parts
// left out: "column \"x\" does not exist. Hint: Perhaps you meant ...".
String Sentences(std::initializer_list<std::pair<std::string_view, std::string_view>> parts);

// text with every occurrence of secret replaced by asterisks: the one way a
// message hides a password.
String WithoutSecret(String text, std::string_view secret);

// How a text value of a column of kind is held: a date's, a time's, a
// date-time's, bytes (ftBlob) or text.
TValueForm TextFormOf(TFieldType kind);

// value as a single-precision real's shortest digits (0.1, not 0.100000001),
// made in digits (16 bytes), and the double they read as.
void SetSingle(TValue& value, float single, char* digits);
// value's text, for a double that has none: its shortest digits, made in
// digits (32 bytes), as a driver's double shows (TDataSet::FieldValue).
void ShowShortest(TValue& value, char* digits);

// Raises "The query takes <expected> parameter(s), not <given>" when they differ.
void CheckParameterCount(std::size_t expected, std::size_t given);
// Raises "The snapshot's connection was shut down: ..." when lost: a query
// before left rows unread and its server did not stop it in time (silent for
// CancelTime, or no end within DrainTime),
// so the connection was shut down and no later query can read the snapshot.
void CheckSnapshotConnection(bool lost);

// The shared library file (dlopen, its symbols bound now, kept to itself),
// loaded for the process's life; raises "Cannot load the <what>: <reason>".
void* OpenLibrary(const char* file, const char* what);
// A function of library; raises "Cannot load the <what>: <name> is missing".
void* LibrarySymbol(void* library, const char* name, const char* what);

// A client library's functions, loaded by the first Load() and kept for the
// process's life.
template <typename Functions>
class TLoadedLibrary {
public:
    // Opens file and fills the functions by resolve(library, functions), once;
    // raises as OpenLibrary and LibrarySymbol do (a later call tries again).
    template <typename Resolve>
    const Functions& Load(const char* file, const char* what, Resolve resolve) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const Functions* f = loaded_.load()) return *f;
        Functions candidate;
        resolve(OpenLibrary(file, what), candidate);
        functions_ = candidate;
        loaded_.store(&functions_);
        return functions_;
    }
    // The functions once Load() has succeeded (only reads a pointer).
    const Functions& Loaded() const noexcept { return *loaded_.load(); }

private:
    std::mutex mutex_;
    Functions functions_;
    std::atomic<const Functions*> loaded_{nullptr};
};

// A member per function of an X-macro list (X(PQclear) X(PQexec) ...): its
// pointer, filled by TLoadedLibrary::Load with XLS_RESOLVE_FUNCTION.
#define XLS_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;

// Resolves every function of an X-macro list into a Functions struct.
#define XLS_RESOLVE_FUNCTION(name) \
    functions.name = reinterpret_cast<decltype(&::name)>(::platform::detail::LibrarySymbol(library, #name, what));

}  // namespace detail

}  // namespace platform
