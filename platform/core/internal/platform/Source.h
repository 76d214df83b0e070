// A kind of data source as a program offers it, and what the sources share:
// loading a client library when the first query needs it, and messages that
// are one line and show no secret. Not part of the installed library.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/DB.h"

namespace platform {

// One moment of a database, read by several queries: a read transaction that
// every Query() reads in, begun (and its moment fixed) when the snapshot is
// opened and ended when it is destroyed. Only reads; one query at a time:
// the data set of one Query() is read to its end before the next.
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

// One kind of source: how a SOURCE argument names it, how a query of it is
// opened and stopped, and what the help says of it.
struct TSourceKind {
    std::vector<std::string_view> Prefixes; // how its SOURCEs start ("postgresql://"); none: a file name
    const char* Synopsis;                   // how SOURCE is written: "postgresql://..."
    const char* Help;                       // where its password comes from, its placeholders
    // Connects or opens and runs sql with params bound in order; raises
    // Exception saying why it cannot.
    std::unique_ptr<TDataSet> (*Open)(const String& source, const String& sql, const TQueryParams& params);
    // Asks the query of this kind that this process runs now (if any) to
    // stop; the read in progress then fails. Called from a thread of its own,
    // never from a signal handler.
    void (*CancelRunning)() noexcept;
    // Connects or opens and begins a read transaction of one moment, which
    // later queries read; raises Exception saying why it cannot. nullptr for a
    // kind that offers none: each query is then opened by Open on its own.
    std::unique_ptr<TSnapshot> (*OpenSnapshot)(const String& source) = nullptr;
};

// TSourceKind::Open for a data set constructed from (source, sql, params).
template <typename DataSet>
std::unique_ptr<TDataSet> OpenAs(const String& source, const String& sql, const TQueryParams& params) {
    return std::make_unique<DataSet>(source, sql, params);
}

namespace detail {

// A client's message on one line: runs of blanks that hold a line break
// become one space, and the trailing line break goes.
String OneLine(std::string_view message);

// text with every occurrence of secret replaced by asterisks.
String WithoutSecret(String text, std::string_view secret);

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
    // The functions once Load() has succeeded: only reads a pointer, so a
    // signal handler may call it.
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
