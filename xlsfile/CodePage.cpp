#include "CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "XLSFile.h"
#include "platform/detail/Utf8.h"

namespace xlsfile {

const std::vector<TCodePageInfo>& SupportedCodePages() {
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
        throw platform::Exception("Code page " + std::to_string(codePage) + " is not supported (supported: " +
                                  list + ")");
    }
    return "CP" + std::to_string(codePage);
}

}  // namespace

TCodePageEncoder::TCodePageEncoder(std::uint16_t codePage)
    : iconv_(IconvName(codePage).c_str(), "UTF-8",
             "Code page " + std::to_string(codePage) + " is not known to this system's iconv") {}

std::ptrdiff_t TCodePageEncoder::Encode(std::string_view utf8, char* out, std::size_t capacity, bool& cut,
                                        Fault& fault) {
    // ASCII is the same bytes in every supported code page.
    const std::size_t plain = std::min(utf8.size(), capacity);
    std::size_t i = 0;
    while (i < plain && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    if (i == plain) {
        if (plain > 0) std::memcpy(out, utf8.data(), plain);
        cut = plain < utf8.size();
        return static_cast<std::ptrdiff_t>(plain);
    }

    const char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* to = out;
    std::size_t outLeft = capacity;
    switch (iconv_.Convert(in, inLeft, to, outLeft)) {
    case platform::detail::TIconv::Stop::Done:
        cut = false;
        break;
    case platform::detail::TIconv::Stop::NoRoom:  // cut after the last whole character
        cut = true;
        break;
    case platform::detail::TIconv::Stop::Invalid: {
        fault.offset = static_cast<std::size_t>(in - utf8.data());
        char32_t code;
        fault.invalidUtf8 = platform::detail::DecodeUtf8(utf8, fault.offset, code) == 0;
        return -1;
    }
    }
    return to - out;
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
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
    return platform::String(buffer) + " \"" + platform::String(text.substr(offset, length)) + "\"";
}

}  // namespace detail
}  // namespace xlsfile
