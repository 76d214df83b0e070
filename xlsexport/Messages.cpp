#include "Messages.h"

#include <unictype.h>
#include <unistr.h>

#include <cstdio>

namespace xlsexport {

platform::String PrintableLine(std::string_view text) {
    platform::String out;
    out.reserve(text.size());
    bool afterLetter = false;  // a combining mark may follow what it combines with
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        ucs4_t c = 0;
        const int n = u8_mbtoucr(&c, p, static_cast<std::size_t>(end - p));
        char code[16];
        if (n < 0) {  // not UTF-8 (or cut short): the byte's value
            std::snprintf(code, sizeof code, "\\x%02X", *p);
            out += code;
            ++p;
            afterLetter = false;
            continue;
        }
        const bool lineBreak = c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
        const bool mark = uc_is_general_category(c, UC_CATEGORY_M);
        const bool invisible = uc_is_general_category(c, UC_CATEGORY_Cc) || uc_is_general_category(c, UC_CATEGORY_Cf) ||
                               uc_is_general_category(c, UC_CATEGORY_Zl) || uc_is_general_category(c, UC_CATEGORY_Zp) ||
                               uc_is_general_category(c, UC_CATEGORY_Co) || uc_is_general_category(c, UC_CATEGORY_Cn);
        if (lineBreak) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            afterLetter = false;
        } else if (invisible || (mark && !afterLetter)) {
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            out += code;
            afterLetter = false;
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            afterLetter = mark || uc_is_general_category(c, UC_CATEGORY_L) || uc_is_general_category(c, UC_CATEGORY_N);
        }
        p += n;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace xlsexport
