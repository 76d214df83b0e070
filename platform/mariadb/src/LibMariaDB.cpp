#include "LibMariaDB.h"

#include "platform/Source.h"

namespace platform::libmariadb {

namespace {

// The library's run-time name, as the libmariadb3 package installs it.
constexpr const char* LibraryName = "libmariadb.so.3";
constexpr const char* What = "MariaDB client library";

detail::TLoadedLibrary<Functions> library;

}  // namespace

const Functions& Load() {
    return library.Load(LibraryName, What, [](void* library, Functions& functions) {
        const char* what = What;
        XLS_MARIADB_FUNCTIONS(XLS_RESOLVE_FUNCTION)
        // Once, before any thread connects (a cancel connects on another thread).
        if (functions.mysql_server_init(0, nullptr, nullptr) != 0)
            throw Exception("Cannot load the MariaDB client library: it does not start");
    });
}

const Functions& Loaded() noexcept { return library.Loaded(); }

}  // namespace platform::libmariadb
