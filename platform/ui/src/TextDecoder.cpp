#include "TextDecoder.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

TextDecoder::TextDecoder(const String& codePage)
    : handle_(::iconv_open("UTF-8", codePage.c_str())) {
    if (handle_ == reinterpret_cast<void*>(-1))
        throw Exception("Code page " + codePage + " is not known on this system");
}

TextDecoder::~TextDecoder() { ::iconv_close(static_cast<iconv_t>(handle_)); }

QString TextDecoder::Decode(const String& bytes) const {
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    if (ascii) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    const auto cd = static_cast<iconv_t>(handle_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen: 4 bytes out per byte in is enough
        // An invalid or cut-off sequence: show one replacement character, go on.
        ++in;
        --inLeft;
        if (outLeft >= 3) {
            *o++ = '\xEF'; *o++ = '\xBF'; *o++ = '\xBD';
            outLeft -= 3;
        }
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(o - out.data()));
}

}  // namespace platform
