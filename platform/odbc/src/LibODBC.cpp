#include "LibODBC.h"

#include "platform/Source.h"

namespace platform::libodbc {

namespace {

// The library's run-time name, as the libodbc2 package installs it.
constexpr const char* LibraryName = "libodbc.so.2";
constexpr const char* What = "ODBC driver manager";

detail::TLoadedLibrary<Functions> library;

}  // namespace

const Functions& Load() {
    return library.Load(LibraryName, What, [](void* library, Functions& functions) {
        const char* what = What;
        XLS_ODBC_FUNCTIONS(XLS_RESOLVE_FUNCTION)
    });
}

const Functions& Loaded() noexcept { return library.Loaded(); }

}  // namespace platform::libodbc
