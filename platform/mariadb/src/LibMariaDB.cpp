#include "LibMariaDB.h"

#include <atomic>
#include <mutex>

#include "platform/Source.h"

namespace platform::libmariadb {

namespace {

// The library's run-time name, as the libmariadb3 package installs it.
constexpr const char* LibraryName = "libmariadb.so.3";

std::atomic<const Functions*> loaded{nullptr};

}  // namespace

const Functions& Load() {
    static std::mutex mutex;
    static Functions functions;
    std::lock_guard<std::mutex> lock(mutex);
    if (const Functions* f = loaded.load()) return *f;
    constexpr const char* what = "MariaDB client library";
    void* library = detail::OpenLibrary(LibraryName, what);
    Functions candidate;
#define XLS_MARIADB_RESOLVE(name) \
    candidate.name = reinterpret_cast<decltype(&::name)>(detail::LibrarySymbol(library, #name, what));
    XLS_MARIADB_FUNCTIONS(XLS_MARIADB_RESOLVE)
#undef XLS_MARIADB_RESOLVE
    // Once, before any thread connects (the cancel of a query connects on
    // another thread).
    if (candidate.mysql_server_init(0, nullptr, nullptr) != 0)
        throw Exception("Cannot load the MariaDB client library: it does not start");
    functions = candidate;  // the library stays loaded for the process's life
    loaded.store(&functions);
    return functions;
}

const Functions& Loaded() noexcept { return *loaded.load(); }

}  // namespace platform::libmariadb
