/*
 * Decides whether a UTF-8 text is a number format code, giving one clause on failure and the kind
 * of value its first section shows. A first pass rejects invalid UTF-8 and control characters, and
 * counts UTF-16 units against LongestFormatCode. A second pass reads the code token by token,
 * keeping each section's parts in a Section that CheckSection judges at every ';' and at the end;
 * bracket contents go through CheckBracket, which sets the same flags. Two pieces of state carried
 * from one token to the next let the 0s in "ss.000" count as a fraction of seconds and the digits
 * in "?/16" count as a denominator.
 */
#include "FormatCode.h"

#include <array>
#include <cctype>
#include <cstring>

#include "platform/detail/Utf8.h"

namespace xlsfile {

namespace {

// Compares without regard to case; lower must already be lowercase, so "Red" matches "red" but
// "red" never matches "Red".
bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

// at must not exceed text.size(), since the size difference is unsigned.
bool StartsWithLetters(std::string_view text, std::size_t at, std::string_view lower) {
    return text.size() - at >= lower.size() && SameLetters(text.substr(at, lower.size()), lower);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What a section holds so far.
struct Section {
    bool number = false;  // digit placeholders, %, E+, General
    bool date = false;    // date and time parts, elapsed time
    bool text = false;    // @
    bool colour = false, condition = false, fill = false;
};

// The clause a bracket's content gives, or empty when it is one the grammar
// knows; sets the section's colour, condition and date.
std::string CheckBracket(std::string_view inside, Section& section) {
    // Built before any check so that every clause quotes the bracket as it was written.
    const std::string shown = "[" + std::string(inside) + "]";
    if (inside.empty()) return "empty brackets []";
    if (inside[0] == '$') {
        // [$currency-LCID]: a currency text (maybe none), then an optional
        // '-' and the locale's identifier in hexadecimal (or x-sysdate, x-systime).
        const std::size_t dash = inside.find('-', 1);
        // "[$€]" (a currency with no locale) passes; "[$]" alone names nothing and fails.
        if (dash == std::string_view::npos) return inside.size() > 1 ? "" : "locale [$] names no currency or locale";
        const std::string_view id = inside.substr(dash + 1);
        // The system's long date and time (F800, F400, x-sysdate, x-systime)
        // show a date or time with no part of their own.
        if (SameLetters(id, "x-sysdate") || SameLetters(id, "x-systime") || SameLetters(id, "f800") ||
            SameLetters(id, "f400")) {
            section.date = true;
            return "";
        }
        // The identifier takes one to eight hex digits: "[$-409]" passes, while "[$€-]" and
        // "[$-40G]" fail.
        if (id.empty() || id.size() > 8) return "locale " + shown + " has no hexadecimal identifier after '-'";
        for (char c : id)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return "locale " + shown + " has no hexadecimal identifier after '-'";
        return "";
    }
    // Grammar: an operator, an optional '-', then digits with an optional fraction. For "<=100",
    // at moves to 2 past "<=", three digits follow and at ends at the size; "==5" fails because a
    // second '=' is taken only after '<' or '>'.
    if (inside[0] == '<' || inside[0] == '>' || inside[0] == '=') {
        std::size_t at = 1;
        // < > = <= >= <>
        if (at < inside.size() && ((inside[0] != '=' && inside[at] == '=') || (inside[0] == '<' && inside[at] == '>')))
            ++at;
        if (at < inside.size() && inside[at] == '-') ++at;
        std::size_t digits = 0;
        while (at < inside.size() && IsDigit(inside[at])) ++at, ++digits;
        if (at < inside.size() && inside[at] == '.') {
            ++at;
            while (at < inside.size() && IsDigit(inside[at])) ++at, ++digits;
        }
        // digits counts both sides of the point, so ".5" passes while "." and "<" alone fail.
        if (digits == 0 || at != inside.size()) return "condition " + shown + " is not a comparison with a number";
        if (section.condition) return "more than one condition in a section";
        section.condition = true;
        return "";
    }
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(inside[0])));
    // Elapsed time is a run of one letter in either case, such as "[hh]" or "[MM]"; a mixed "[hm]"
    // falls through and ends as "unknown colour [hm]".
    if (first == 'h' || first == 'm' || first == 's') {
        bool elapsed = true;
        for (char c : inside) elapsed = elapsed && std::tolower(static_cast<unsigned char>(c)) == first;
        if (elapsed) {
            section.date = true;
            return "";
        }
    }
    static constexpr std::array<std::string_view, 8> Colours = {"black", "blue", "cyan",  "green",
                                                                 "magenta", "red", "white", "yellow"};
    bool colour = false;
    for (std::string_view name : Colours) colour = colour || SameLetters(inside, name);
    // "[Color7]" gives n = 7; "[Color]", "[Color057]" and "[Color0]" fail the one-or-two-digit, 1
    // to 56 rule.
    if (!colour && StartsWithLetters(inside, 0, "color")) {
        const std::string_view number = inside.substr(5);
        int n = 0;
        bool digits = !number.empty() && number.size() <= 2;
        for (char c : number) digits = digits && IsDigit(c), n = n * 10 + (c - '0');
        if (!digits || n < 1 || n > 56) return "colour " + shown + " is not one of [Color1] to [Color56]";
        colour = true;
    }
    if (colour) {
        if (section.colour) return "more than one colour in a section";
        section.colour = true;
        return "";
    }
    // A bracket of letters only reads as a colour name ("[Purple]": unknown colour); anything else
    // is an unknown bracket ("[1]").
    bool word = true;
    for (char c : inside) word = word && std::isalpha(static_cast<unsigned char>(c));
    return (word ? "unknown colour " : "unknown bracket ") + shown;
}

// The clause for the section's mix of parts, or empty.
std::string CheckSection(const Section& section, std::size_t index, bool last) {
    // The order of the tests picks which clause wins when a section breaks more than one rule.
    if (section.text && (section.number || section.date)) return "text (@) beside number or date parts in a section";
    if (section.number && section.date) return "number placeholders beside date or time parts in a section";
    if (section.text && !last) return "text (@) in a section other than the last";
    // index 3 is the fourth section, which only formats text.
    if (index == 3 && (section.number || section.date)) return "number or date parts in the fourth (text) section";
    return "";
}

// Characters Excel shows as they are, without quotes.
bool IsPlainLiteral(char c) { return c != '\0' && std::strchr("$-+/():!^&'~{}<>= ", c) != nullptr; }

}  // namespace

TFormatCheck CheckFormatCode(std::string_view code) {
    TFormatCheck result;
    // Returns result with the clause set, keeping any Kind already taken from the first section.
    auto fail = [&](std::string clause) {
        result.Error = std::move(clause);
        return result;
    };
    if (code.empty()) return fail("empty");
    std::size_t units = 0;  // UTF-16 units, as the records count characters
    for (std::size_t at = 0; at < code.size();) {
        char32_t c = 0;
        const std::size_t length = platform::detail::DecodeUtf8(code, at, c);
        if (length == 0) return fail("not valid UTF-8");
        if (c < 0x20 || c == 0x7F) return fail("a control character");
        // A code point above 0xFFFF takes a surrogate pair, so one emoji counts as 2 of the 254.
        units += c > 0xFFFF ? 2 : 1;
        at += length;
    }
    if (units > LongestFormatCode) return fail("longer than " + std::to_string(LongestFormatCode) + " characters");

    Section section;
    std::size_t index = 0;  // of the section
    // Where the last part leaves seconds: a '.' right after them starts
    // their fraction ("ss.000"), whose 0s are no number placeholders.
    enum class Seconds { None, Just, Point, Fraction } seconds = Seconds::None;
    bool denominator = false;  // digits here are a fraction's fixed denominator ("# ?/16")
    auto character = [&](std::size_t at) {  // the whole character at code[at], for \x _x *x
        char32_t c = 0;
        return platform::detail::DecodeUtf8(code, at, c);
    };
    // The grammar pass; the first pass has proved the bytes valid UTF-8, which the non-ASCII
    // branch relies on.
    for (std::size_t at = 0; at < code.size();) {
        const char c = code[at];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The previous token's state is captured and then cleared, so each state reaches only the
        // next token unless its branch sets it again. For "ss.000": the s run sets Just, '.' turns
        // Just into Point, the first '0' makes Fraction, and each later '0' keeps it.
        const Seconds before = seconds;
        const bool wasDenominator = denominator;
        seconds = Seconds::None;
        denominator = false;
        if (c == ';') {
            if (index == 3) return fail("more than four sections");
            std::string clause = CheckSection(section, index, false);
            if (!clause.empty()) return fail(clause);
            // The kind is taken from the first section as it closes; later sections never change
            // it.
            if (index == 0) result.Kind = section.date ? TFormatKind::DateTime : TFormatKind::Number;
            ++index;
            section = Section();
            ++at;
        } else if (c == '"') {
            const std::size_t close = code.find('"', at + 1);
            if (close == std::string_view::npos) return fail("unbalanced quote");
            at = close + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            // A length of 0 means no character follows to be escaped, measured or repeated.
            const std::size_t length = character(at + 1);
            if (length == 0)
                return fail(c == '\\' ? "a backslash at the end escapes nothing"
                            : c == '_' ? "an underscore at the end has no character to take the width of"
                                       : "an asterisk at the end has no character to repeat");
            if (c == '*') {
                if (section.fill) return fail("more than one fill (*) in a section");
                section.fill = true;
            }
            // Skips the marker and the whole UTF-8 character after it, so "_€" consumes all its
            // bytes.
            at += 1 + length;
        } else if (c == '[') {
            const std::size_t close = code.find(']', at + 1);
            if (close == std::string_view::npos) return fail("unclosed bracket");
            const std::string_view inside = code.substr(at + 1, close - at - 1);
            std::string clause = CheckBracket(inside, section);
            if (!clause.empty()) return fail(clause);
            // Only elapsed seconds ([s], [ss]) pass CheckBracket starting with 's', so "[ss].00"
            // takes a fraction as well.
            if (!inside.empty() && (inside[0] == 's' || inside[0] == 'S')) seconds = Seconds::Just;
            at = close + 1;
        } else if (c == '@') {
            section.text = true;
            ++at;
        } else if (c == '0' && (before == Seconds::Point || before == Seconds::Fraction)) {
            seconds = Seconds::Fraction;
            ++at;
        } else if (c == '0' || c == '#' || c == '?') {
            section.number = true;
            // A '0' continues a denominator only right after '/' or a denominator digit, as in "#
            // ?/10".
            denominator = c == '0' && wasDenominator;
            ++at;
        } else if (c >= '1' && c <= '9') {
            // Digits 1 to 9 stand only as a fixed denominator: "# ?/16" passes, while "0.5" fails
            // at the 5.
            if (!wasDenominator) return fail(std::string("the digit ") + c + " must be quoted or escaped");
            denominator = true;
            ++at;
        } else if (c == '.') {
            // A point right after seconds starts their fraction; anywhere else it is the decimal
            // point.
            if (before == Seconds::Just) seconds = Seconds::Point;
            ++at;
        } else if (c == ',' || c == ' ') {
            ++at;
        } else if (c == '%') {
            section.number = true;
            ++at;
        } else if (c == '/') {
            // '/' is both the date separator and the fraction bar; it only allows digits to
            // follow, so "dd/mm" is unaffected.
            denominator = true;
            ++at;
        } else if (lower == 'e') {
            // "0.00E+00" passes. at moves past "E+" only, leaving the placeholder for the next
            // token.
            if (at + 1 >= code.size() || (code[at + 1] != '+' && code[at + 1] != '-'))
                return fail(std::string("the letter ") + c + " must be quoted or escaped (an exponent is E+ or E-)");
            if (at + 2 >= code.size() || std::strchr("0#?", code[at + 2]) == nullptr)
                return fail("the exponent E" + std::string(1, code[at + 1]) + " has no digit placeholder after it");
            section.number = true;
            at += 2;
        } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
            section.date = true;
            while (at < code.size() && std::tolower(static_cast<unsigned char>(code[at])) == lower) ++at;
            if (lower == 's') seconds = Seconds::Just;
        } else if (StartsWithLetters(code, at, "am/pm") || StartsWithLetters(code, at, "a/p")) {
            section.date = true;
            // "AM/PM" is tested first so that it is never taken as "A/P" followed by a stray M.
            at += StartsWithLetters(code, at, "am/pm") ? 5 : 3;
        } else if (StartsWithLetters(code, at, "general")) {
            section.number = true;
            at += 7;
        } else if (IsPlainLiteral(c)) {
            ++at;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // A character beyond ASCII is shown as it is and is skipped whole.
            at += character(at);  // beyond ASCII: shown as it is (checked above)
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            return fail(std::string("the letter ") + c + " must be quoted or escaped");
        } else {
            return fail(std::string("the character ") + c + " must be quoted or escaped");
        }
    }
    // The last section is checked with last set, so '@' is accepted only here.
    std::string clause = CheckSection(section, index, true);
    if (!clause.empty()) return fail(clause);
    // Only a one-section code gets its kind here, so "@" gives Text; in "0;@" the kind stays
    // Number, taken at the first ';'.
    if (index == 0)
        result.Kind = section.date ? TFormatKind::DateTime : section.text ? TFormatKind::Text : TFormatKind::Number;
    return result;
}

}  // namespace xlsfile
