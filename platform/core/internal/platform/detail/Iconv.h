// The system's character set conversion (glibc iconv), once, for the
// worksheet's code pages and for text shown on screen. Internal: not installed.
#pragma once

#include <cstddef>

#include "platform/SysUtils.h"

namespace platform::detail {

class TIconv {
public:
    // Converts from the character set named from to the one named to; raises
    // Exception "<what>" when the system has no such conversion.
    TIconv(const char* to, const char* from, const String& what);
    ~TIconv();
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // How a conversion ended.
    enum class Stop { Done, NoRoom, Invalid };
    // Converts as much of in[0 .. inLeft) into out[0 .. outLeft) as fits,
    // advancing both; starts in the initial state. NoRoom: out is full, after
    // the last whole character; Invalid: in points at a character that the
    // target has none for or that is not valid in the source.
    Stop Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft);

private:
    void* handle_;  // iconv_t
};

}  // namespace platform::detail
