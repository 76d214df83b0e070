// Text in a Windows code page, for the portable layout's labels. Internal to
// the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/SysUtils.h"
#include "platform/detail/Iconv.h"

namespace xlsfile::detail {

// Converts UTF-8 text to one Windows code page, a whole character at a time.
class TCodePageEncoder {
public:
    // Raises Exception "Code page N is not supported (supported: ...)" for a
    // code page that is not one of SupportedCodePages().
    explicit TCodePageEncoder(std::uint16_t codePage);

    // What Encode found wrong with a text.
    struct Fault {
        std::size_t offset = 0;  // byte offset in the UTF-8 text
        bool invalidUtf8 = false;
    };

    // Writes the text's bytes in the code page into out, at most capacity of
    // them and never part of a character: a text that does not fit is cut
    // after its last whole character (cut set). Returns the byte count, or -1
    // with fault set when the text is no UTF-8 or holds a character that the
    // code page has none for.
    std::ptrdiff_t Encode(std::string_view utf8, char* out, std::size_t capacity, bool& cut, Fault& fault);

private:
    platform::detail::TIconv iconv_;
};

// "U+4E2D \"中\"" for the UTF-8 character at text[offset], or "byte 0xFF" when
// no well-formed UTF-8 character starts there.
platform::String DescribeCharacter(std::string_view text, std::size_t offset);

}  // namespace xlsfile::detail
