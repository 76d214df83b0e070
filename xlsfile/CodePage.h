// Text in a Windows code page, for the portable layout's labels. Internal to
// the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/SysUtils.h"

namespace xlsfile::detail {

// Converts UTF-8 text to one Windows code page, a whole character at a time.
class TCodePageEncoder {
public:
    // Raises Exception "Code page N is not supported (...)" for a code page
    // that is not in SupportedCodePages.
    explicit TCodePageEncoder(std::uint16_t codePage);
    ~TCodePageEncoder();
    TCodePageEncoder(const TCodePageEncoder&) = delete;
    TCodePageEncoder& operator=(const TCodePageEncoder&) = delete;

    // What Encode found wrong with a text.
    struct Fault {
        std::size_t offset = 0;  // byte offset in the UTF-8 text
        bool invalidUtf8 = false;
    };

    // Writes the text's bytes in the code page into out, at most capacity of
    // them and never part of a character: a text that does not fit is cut
    // after its last whole character. Returns the byte count, or -1 with
    // fault set when the text is no UTF-8 or holds a character that the code
    // page has none for.
    std::ptrdiff_t Encode(std::string_view utf8, char* out, std::size_t capacity, Fault& fault);

    std::uint16_t CodePage() const { return codePage_; }

private:
    std::uint16_t codePage_;
    void* iconv_;  // iconv_t
};

// "U+4E2D \"中\"" for the UTF-8 character at text[offset], or "byte 0xFF" when
// no well-formed UTF-8 character starts there.
platform::String DescribeCharacter(std::string_view text, std::size_t offset);

// The Windows code pages a worksheet may declare in its CODEPAGE record.
inline constexpr std::uint16_t SupportedCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                                       1252, 1253, 1254, 1255, 1256, 1257, 1258};
bool IsSupportedCodePage(std::uint16_t codePage);

}  // namespace xlsfile::detail
