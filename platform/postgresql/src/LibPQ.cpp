#include "LibPQ.h"

#include "platform/Source.h"

namespace platform::libpq {

namespace {

// The library's run-time name, as the libpq5 package installs it.
constexpr const char* LibraryName = "libpq.so.5";
constexpr const char* What = "PostgreSQL client library";

detail::TLoadedLibrary<Functions> library;

}  // namespace

const Functions& Load() {
    return library.Load(LibraryName, What, [](void* library, Functions& functions) {
        const char* what = What;
        XLS_LIBPQ_FUNCTIONS(XLS_RESOLVE_FUNCTION)
    });
}

const Functions& Loaded() noexcept { return library.Loaded(); }

}  // namespace platform::libpq
