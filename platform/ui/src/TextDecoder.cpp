#include "TextDecoder.h"

namespace platform {

TextDecoder::TextDecoder(const String& codePage)
    : iconv_("UTF-8", codePage.c_str(), "Code page " + codePage + " is not known on this system") {}

QString TextDecoder::Decode(const String& bytes) const {
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    if (ascii) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    std::string out(bytes.size() * 4 + 16, '\0');  // 4 bytes out per byte in is enough
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0 && iconv_.Convert(in, inLeft, o, outLeft) == detail::TIconv::Stop::Invalid) {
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
