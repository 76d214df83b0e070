#include "LibPQ.h"

#include <atomic>
#include <mutex>

#include "platform/Source.h"

namespace platform::libpq {

namespace {

// The library's run-time name, as the libpq5 package installs it.
constexpr const char* LibraryName = "libpq.so.5";

std::atomic<const Functions*> loaded{nullptr};

}  // namespace

const Functions& Load() {
    static std::mutex mutex;
    static Functions functions;
    std::lock_guard<std::mutex> lock(mutex);
    if (const Functions* f = loaded.load()) return *f;
    constexpr const char* what = "PostgreSQL client library";
    void* library = detail::OpenLibrary(LibraryName, what);
    Functions candidate;
#define XLS_LIBPQ_RESOLVE(name) \
    candidate.name = reinterpret_cast<decltype(&::name)>(detail::LibrarySymbol(library, #name, what));
    XLS_LIBPQ_FUNCTIONS(XLS_LIBPQ_RESOLVE)
#undef XLS_LIBPQ_RESOLVE
    functions = candidate;  // the library stays loaded for the process's life
    loaded.store(&functions);
    return functions;
}

const Functions& Loaded() noexcept { return *loaded.load(); }

}  // namespace platform::libpq
