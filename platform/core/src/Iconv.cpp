/*
 * Wraps one iconv descriptor: the constructor raises Exception(what) if it cannot open, and the
 * destructor closes it. Convert runs one conversion from a fresh state.
 */
#include "platform/detail/Iconv.h"

#include <iconv.h>

#include <cerrno>

namespace platform::detail {

TIconv::TIconv(const char* to, const char* from, const String& what) : handle_(::iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<void*>(-1)) throw Exception(what);
}

TIconv::~TIconv() { ::iconv_close(static_cast<iconv_t>(handle_)); }

TIconv::Stop TIconv::Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
    const auto cd = static_cast<iconv_t>(handle_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* from = const_cast<char*>(in);
    const std::size_t result = ::iconv(cd, &from, &inLeft, &out, &outLeft);
    in = from;
    if (result != static_cast<std::size_t>(-1)) return Stop::Done;
    // E2BIG means the output is full. Any other errno, such as an invalid or incomplete sequence,
    // gives Invalid, with in left at the byte where conversion stopped.
    return errno == E2BIG ? Stop::NoRoom : Stop::Invalid;
}

}  // namespace platform::detail
