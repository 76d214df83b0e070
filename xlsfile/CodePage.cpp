/*
 * Converts UTF-8 labels to a Windows code page picked from a fixed list. The constructor checks
 * the number against SupportedCodePages and opens iconv under the name "CP<n>", so an unlisted
 * number raises before iconv is asked. Encode copies text whose first capacity bytes are all ASCII
 * as they are. Any other text is composed to NFC into composed_ and converted by iconv, where each
 * character iconv stops at either fails the text or becomes '?'. DescribeCharacter names the
 * character at a fault offset, for messages.
 */
#include "CodePage.h"

#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "XLSFile.h"
#include "platform/detail/Utf8.h"

namespace xlsfile {

const std::vector<TCodePageInfo>& SupportedCodePages() {
    // A function-local static, built on the first call; its order is the order the
    // unsupported-page message lists.
    static const std::vector<TCodePageInfo> pages = {
        {874, "Thai"},           {932, "Japanese"},    {936, "Simplified Chinese"},
        {949, "Korean"},         {950, "Traditional Chinese"},
        {1250, "Central European"}, {1251, "Cyrillic"}, {1252, "Western"},
        {1253, "Greek"},         {1254, "Turkish"},    {1255, "Hebrew"},
        {1256, "Arabic"},        {1257, "Baltic"},     {1258, "Vietnamese"},
    };
    return pages;
}

bool CodePageSupported(std::uint16_t codePage) {
    const auto& pages = SupportedCodePages();
    return std::any_of(pages.begin(), pages.end(), [&](const TCodePageInfo& p) { return p.CodePage == codePage; });
}

namespace detail {

namespace {

std::string IconvName(std::uint16_t codePage) {
    if (!CodePageSupported(codePage)) {
        platform::String list;
        for (const TCodePageInfo& p : SupportedCodePages())
            list += (list.empty() ? "" : ", ") + std::to_string(p.CodePage);
        // For 437 the message reads "Code page 437 is not supported (supported: 874, 932, ...)",
        // every listed number joined by ", ".
        throw platform::Exception("Code page " + std::to_string(codePage) + " is not supported (supported: " +
                                  list + ")");
    }
    // 1252 gives "CP1252".
    return "CP" + std::to_string(codePage);
}

}  // namespace

TCodePageEncoder::TCodePageEncoder(std::uint16_t codePage, bool replaceUnmappable)
    : iconv_(IconvName(codePage).c_str(), "UTF-8",
             "Code page " + std::to_string(codePage) + " is not known to this system's iconv"),
      replace_(replaceUnmappable) {}

namespace {

// What is composed of a text at most: a label holds 255 bytes, each of at
// least one character of at most 4 bytes.
constexpr std::size_t MaxComposedInput = 4 * 255 + 64;

}  // namespace

TCodePageEncoder::Result TCodePageEncoder::Encode(std::string_view utf8, char* out, std::size_t capacity,
                                                  std::string_view& text) {
    Result r;
    text = utf8;
    // ASCII is the same bytes in every supported code page, and composed.
    const std::size_t plain = std::min(utf8.size(), capacity);
    std::size_t i = 0;
    while (i < plain && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    if (i == plain) {
        if (plain > 0) std::memcpy(out, utf8.data(), plain);
        r.bytes = static_cast<std::ptrdiff_t>(plain);
        r.shown = plain;
        r.cut = plain < utf8.size();
        return r;
    }

    // NFC, of as much as a label can hold; text that is no UTF-8 is converted
    // as it is, so that the fault names its byte.
    const std::string_view head = utf8.substr(0, platform::detail::Utf8CutLength(utf8, MaxComposedInput));
    std::size_t length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    // u8_check returns null for well-formed UTF-8; otherwise text stays the whole original, so
    // fault offsets point into the caller's bytes.
    if (u8_check(bytes, head.size()) != nullptr) {
        // not UTF-8: converted as it is
    } else if (std::uint8_t* composed = u8_normalize(UNINORM_NFC, reinterpret_cast<const std::uint8_t*>(head.data()),
                                              head.size(), nullptr, &length)) {
        // The copy lets text keep pointing at the composed form after u8_normalize's buffer is
        // freed, until the next Encode overwrites composed_.
        composed_.assign(reinterpret_cast<const char*>(composed), length);
        std::free(composed);
        text = composed_;
    }
    // Only the composed path converts head alone; when the original is used as it is, nothing was
    // dropped.
    const bool shortened = text.data() != utf8.data() ? head.size() < utf8.size() : false;

    const char* in = text.data();
    std::size_t inLeft = text.size();
    char* to = out;
    std::size_t outLeft = capacity;
    for (;;) {
        const auto stop = iconv_.Convert(in, inLeft, to, outLeft);
        if (stop == platform::detail::TIconv::Stop::Done) break;
        if (stop == platform::detail::TIconv::Stop::NoRoom) {  // cut after the last whole character
            r.cut = true;
            break;
        }
        // The byte offset in text where iconv stopped, reported as faultOffset on failure.
        const std::size_t offset = static_cast<std::size_t>(in - text.data());
        char32_t code;
        const std::size_t size = platform::detail::DecodeUtf8(text, offset, code);
        // A byte that decodes as no character fails the text even when replacing.
        if (size == 0 || !replace_) {
            r.bytes = -1;
            r.faultOffset = offset;
            r.invalidUtf8 = size == 0;
            return r;
        }
        // No room is left for the '?', so the text ends before that character.
        if (outLeft == 0) {
            r.cut = true;
            break;
        }
        *to++ = '?';
        --outLeft;
        ++r.replaced;
        in += size;
        inLeft -= size;
    }
    r.cut = r.cut || shortened;
    r.bytes = to - out;
    // Counts every character consumed, replaced ones included.
    r.shown = platform::detail::Utf8CharacterCount(text.substr(0, static_cast<std::size_t>(in - text.data())));
    return r;
}

platform::String DescribeCharacter(std::string_view text, std::size_t offset) {
    char32_t code = 0;
    const std::size_t length = platform::detail::DecodeUtf8(text, offset, code);
    char buffer[32];
    if (length == 0) {
        std::snprintf(buffer, sizeof buffer, "byte 0x%02X",
                      offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0u);
        return buffer;
    }
    // %04X pads to at least four digits, so 0x41 prints "U+0041" and 0x1F600 prints "U+1F600".
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
    return platform::String(buffer) + " \"" + platform::String(text.substr(offset, length)) + "\"";
}

}  // namespace detail
}  // namespace xlsfile
