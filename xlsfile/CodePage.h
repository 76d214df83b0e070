// Text in a Windows code page, for the portable layout's labels. Internal to
// the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/SysUtils.h"
#include "platform/detail/Iconv.h"

namespace xlsfile::detail {

// Converts UTF-8 text to one Windows code page, a whole character at a time,
// after bringing it to its composed form (NFC), so that a letter stored as a
// base letter and a combining mark becomes the code page's one letter.
class TCodePageEncoder {
public:
    // Raises Exception "Code page N is not supported (supported: ...)" for a
    // code page that is not one of SupportedCodePages(). replaceUnmappable: a
    // character the code page has none for is written as '?' instead of
    // failing the text.
    TCodePageEncoder(std::uint16_t codePage, bool replaceUnmappable);

    struct Result {
        std::ptrdiff_t bytes = 0;  // written; -1 when the text failed
        std::size_t shown = 0;     // characters written
        std::size_t replaced = 0;  // of them '?' for a character the code page lacks
        bool cut = false;          // the text did not fit
        // When it failed: where (a byte offset in text) and why.
        std::size_t faultOffset = 0;
        bool invalidUtf8 = false;
    };

    // Writes the text's bytes in the code page into out, at most capacity of
    // them and never part of a character: a text that does not fit is cut
    // after its last whole character. Fails for text that is no UTF-8, or
    // that holds a character the code page has none for (unless replacing).
    // text is where the fault offset points: the composed form when it differs.
    Result Encode(std::string_view utf8, char* out, std::size_t capacity, std::string_view& text);

private:
    platform::detail::TIconv iconv_;
    bool replace_;
    platform::String composed_;  // the last text's composed form
};

// "U+4E2D \"中\"" for the UTF-8 character at text[offset], or "byte 0xFF" when
// no well-formed UTF-8 character starts there.
platform::String DescribeCharacter(std::string_view text, std::size_t offset);

}  // namespace xlsfile::detail
