/*
 * Parses a form resource's text by recursive descent: Document reads one root object, Object reads
 * properties and nested objects until 'end', and Value dispatches on a value's first character to
 * sets, lists, Number and Text. All steps share one position pos_ and line counter line_; each
 * token reader skips space and // comments first, and every error throws an Exception naming the
 * source and the current line.
 */
#include "platform/FormResource.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace platform {

namespace {

class Parser {
public:
    Parser(const String& text, const String& source) : text_(text), source_(source) {}

    TResourceObject Document() {
        SkipSpace();
        TResourceObject root = Object();
        SkipSpace();
        // Only one root object is allowed; anything but space and comments after its 'end' is an
        // error.
        if (pos_ < text_.size()) Fail("text after the last 'end'");
        return root;
    }

private:
    [[noreturn]] void Fail(const String& what) const {
        throw Exception(source_ + ", line " + std::to_string(line_) + ": " + what);
    }

    void SkipSpace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // A newline is counted as it is passed; a comment stops before its '\n', which the
            // next round counts and skips.
            if (c == '\n') ++line_;
            if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(c))) break;
            ++pos_;
        }
    }

    bool AtIdentStart() const {
        return pos_ < text_.size() &&
               (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_');
    }

    String Ident() {
        SkipSpace();
        if (!AtIdentStart()) Fail("a name is expected");
        const std::size_t start = pos_;
        // '.' is part of a name, so a dotted property such as Font.Height is read as one
        // identifier.
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                       text_[pos_] == '_' || text_[pos_] == '.'))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    void Expect(char c) {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != c) Fail(String("'") + c + "' is expected");
        ++pos_;
    }

    bool Peek(char c) {
        SkipSpace();
        return pos_ < text_.size() && text_[pos_] == c;
    }

    TResourceObject Object() {
        TResourceObject object;
        object.line = line_;
        const String keyword = Ident();
        if (keyword != "object") Fail("'object' is expected, not '" + keyword + "'");
        object.name = Ident();
        Expect(':');
        object.className = Ident();
        for (;;) {
            SkipSpace();
            if (pos_ >= text_.size()) Fail("'end' is missing for " + object.name);
            const std::size_t mark = pos_;
            const int markLine = line_;
            const String word = Ident();
            if (word == "end") return object;
            if (word == "object") {
                // Rewinding to the mark, line count included, lets the nested Object read its own
                // 'object' keyword and record the right line.
                pos_ = mark;
                line_ = markLine;
                object.children.push_back(Object());
                continue;
            }
            // Any other name is a property, so 'end' and 'object' can never be property names, and
            // the name must be followed by '='.
            TResourceProperty property;
            property.name = word;
            property.line = markLine;
            Expect('=');
            property.value = Value();
            object.properties.push_back(std::move(property));
        }
    }

    TResourceValue Value() {
        SkipSpace();
        if (pos_ >= text_.size()) Fail("a value is expected");
        TResourceValue value;
        value.line = line_;
        const char c = text_[pos_];
        if (c == '\'' || c == '#') {
            value.kind = TResourceValue::Text;
            value.text = Text();
        } else if (c == '[') {
            value.kind = TResourceValue::Set;
            ++pos_;
            // Commas between names are optional; an unclosed set ends in Ident failing at the end
            // of the text.
            while (!Peek(']')) {
                value.items.push_back(Ident());
                if (Peek(',')) ++pos_;
            }
            ++pos_;
        } else if (c == '(') {
            value.kind = TResourceValue::List;
            // Items are values separated only by space; at the end of the text without ')', Value
            // fails with "a value is expected".
            ++pos_;
            while (!Peek(')')) value.list.push_back(Value());
            ++pos_;
        } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            Number(value);
        } else if (AtIdentStart()) {
            value.kind = TResourceValue::Ident;
            value.text = Ident();
        } else {
            Fail(String("a value cannot start with '") + c + "'");
        }
        return value;
    }

    void Number(TResourceValue& value) {
        const std::size_t start = pos_;
        // A sign, then a run of digits, '.', 'e' or 'E'; any non-digit in the run makes the value
        // a Number instead of an Integer.
        if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
        bool isFloat = false;
        while (pos_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
                text_[pos_] == 'e' || text_[pos_] == 'E')) {
            if (!std::isdigit(static_cast<unsigned char>(text_[pos_]))) isFloat = true;
            ++pos_;
        }
        if (pos_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            Fail("'" + text_.substr(start, pos_ - start) + "' is not a number");
        }
        String digits = text_.substr(start, pos_ - start);
        // std::from_chars does not accept a leading '+', so it is dropped; a bare sign leaves no
        // digits and fails below.
        if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        if (isFloat) {
            value.kind = TResourceValue::Number;
            const auto [end, err] = std::from_chars(first, last, value.number);
            if (err != std::errc() || end != last) Fail("'" + digits + "' is not a number");
        } else {
            value.kind = TResourceValue::Integer;
            const auto [end, err] = std::from_chars(first, last, value.integer);
            if (err != std::errc() || end != last) Fail("'" + digits + "' is not an integer");
            // number is filled for an Integer too, so callers can read either field: -11 gives
            // integer -11 and number -11.0.
            value.number = static_cast<double>(value.integer);
        }
    }

    // 'quoted' parts and #nnn bytes side by side, and parts joined with +.
    String Text() {
        String out;
        for (;;) {
            if (pos_ < text_.size() && text_[pos_] == '\'') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated string");
                    if (text_[pos_] == '\'') {
                        // Inside quotes a doubled quote stands for one quote: 'it''s' gives it's.
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            out += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    out += text_[pos_++];
                }
            } else if (pos_ < text_.size() && text_[pos_] == '#') {
                ++pos_;
                const std::size_t start = pos_;
                while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
                int code = 0;
                // from_chars reports overflow for a long digit run and code > 255 catches the
                // rest, so each #nnn adds exactly one byte.
                const auto [end, err] = std::from_chars(text_.data() + start, text_.data() + pos_, code);
                if (start == pos_ || err != std::errc() || code > 255)
                    Fail("'#' needs a byte value from 0 to 255");
                out += static_cast<char>(code);
            } else {
                // Parts written with no space between them join directly; across space only a '+'
                // continues the string, so ( 'a' 'b' ) is two values.
                const std::size_t mark = pos_;
                const int markLine = line_;
                SkipSpace();
                if (pos_ < text_.size() && text_[pos_] == '+') {
                    ++pos_;
                    SkipSpace();
                    if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) continue;
                    Fail("a string is expected after '+'");
                }
                // No '+': both pos_ and line_ go back, so the caller skips the same space again
                // without counting its newlines twice.
                pos_ = mark;
                line_ = markLine;
                return out;
            }
        }
    }

    // References to the caller's strings: a Parser must not outlive them; ParseFormResource uses a
    // temporary within one call.
    const String& text_;
    const String& source_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

TResourceObject ParseFormResource(const String& text, const String& source) {
    return Parser(text, source).Document();
}

String DescribeValue(const TResourceValue& value) {
    switch (value.kind) {
    case TResourceValue::Integer: return std::to_string(value.integer);
    // std::to_string prints six fixed decimals, so 1.5 shows as 1.500000.
    case TResourceValue::Number: return std::to_string(value.number);
    case TResourceValue::Text: return "'" + value.text + "'";
    case TResourceValue::Ident: return value.text;
    case TResourceValue::Set: {
        String out = "[";
        for (std::size_t i = 0; i < value.items.size(); ++i) out += (i ? ", " : "") + value.items[i];
        return out + "]";
    }
    case TResourceValue::List: return "(...)";
    }
    return "?";
}

}  // namespace platform
