/*
 * Splits the bytes of a TByteInput into records of fields, in CSV form (quoted fields, doubled
 * quotes) or TSV form (backslash escapes). Fill refills a ReadBlock buffer only once pos_ reaches
 * end_, and each scanner calls it before looking at buffer_[pos_]. Next clears the record and
 * skips a UTF-8 byte order mark on the first call. It then calls CsvField or TsvField for each
 * field until one ends at a line break or at the input's end. Each field appends its decoded text
 * to record.text and pushes its end offset and a NULL flag. line_ counts the line breaks consumed,
 * including those inside fields, so a record's line is the one it starts on.
 */
#include "TextRecords.h"

#include <cstring>

namespace platform::detail {

namespace {

constexpr std::size_t ReadBlock = 1 << 20;

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// -1 ends a \x escape's digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TRecordReader::TRecordReader(TByteInput& input, String name, TTextForm form, char delimiter, bool hasNullText,
                             String nullText)
    : input_(input), name_(std::move(name)), form_(form), delimiter_(delimiter), hasNullText_(hasNullText),
      nullText_(std::move(nullText)), buffer_(new char[ReadBlock]) {}

// True while unread bytes remain. ended_ keeps the input from being read again once it has given
// 0.
bool TRecordReader::Fill() {
    if (pos_ < end_) return true;
    if (ended_) return false;
    pos_ = 0;
    end_ = input_.Read(buffer_.get(), ReadBlock);
    if (end_ == 0) ended_ = true;
    return end_ > 0;
}

// field counts from 0, and the message counts from 1.
void TRecordReader::Fail(std::uint64_t line, std::size_t field, const String& what) const {
    throw Exception(name_ + ", line " + std::to_string(line) + ", field " + std::to_string(field + 1) + ": " + what);
}

bool TRecordReader::Next(TTextRecord& record) {
    record.Clear();
    if (!started_) {
        started_ = true;
        // A UTF-8 byte order mark before the heading is no part of it.
        static const char bom[] = "\xEF\xBB\xBF";
        std::size_t matched = 0;
        while (matched < 3 && Fill() && buffer_[pos_] == bom[matched]) ++pos_, ++matched;
        if (matched != 0 && matched != 3) {
            // Only part of one: those bytes are text (and not UTF-8, which the caller finds).
            record.text.assign(bom, matched);
        }
    }
    // No bytes and no partial mark: there is no record.
    if (!Fill() && record.text.empty()) return false;
    record.line = line_;
    record.lineBreak = false;
    for (std::size_t field = 0;; ++field) {
        const TEnd end = form_ == TTextForm::Csv ? CsvField(record, field) : TsvField(record, field);
        // The fields go on until one ends at a line break or at the input's end, and the latter
        // leaves lineBreak false.
        if (end == TEnd::Delimiter) continue;
        record.lineBreak = end == TEnd::LineBreak;
        return true;
    }
}

// False when the next byte ends no field. A lone "\r" is consumed even then, and "\r\n" counts as
// one line break.
bool TRecordReader::TakeEnd(TEnd& end) {
    if (!Fill()) {
        end = TEnd::Input;
        return true;
    }
    const char c = buffer_[pos_];
    if (c == delimiter_) {
        ++pos_;
        end = TEnd::Delimiter;
        return true;
    }
    if (c == '\n') {
        ++pos_;
        ++line_;
        end = TEnd::LineBreak;
        return true;
    }
    if (c != '\r') return false;
    ++pos_;
    // Fill here lets a "\r\n" split across two blocks still be one break.
    if (Fill() && buffer_[pos_] == '\n') {
        ++pos_;
        ++line_;
        end = TEnd::LineBreak;
        return true;
    }
    return false;  // a lone "\r", taken: the caller's text
}

TRecordReader::TEnd TRecordReader::CsvField(TTextRecord& record, std::size_t field) {
    std::string& text = record.text;
    const std::size_t start = text.size();
    TEnd end = TEnd::Input;
    if (Fill() && buffer_[pos_] == '"') {
        const std::uint64_t opened = line_;
        ++pos_;
        for (;;) {
            if (!Fill()) Fail(opened, field, "a quote that is never closed (the input ends inside it)");
            const char* from = buffer_.get() + pos_;
            // Everything up to the next quote in the buffer is text, and each newline in it
            // advances line_.
            const char* quote = static_cast<const char*>(std::memchr(from, '"', end_ - pos_));
            const char* stop = quote ? quote : buffer_.get() + end_;
            for (const char* p = from; (p = static_cast<const char*>(std::memchr(p, '\n', stop - p))); ++p) ++line_;
            text.append(from, stop);
            pos_ = stop - buffer_.get();
            if (!quote) continue;
            ++pos_;  // the quote
            // After a quote, a second quote is a literal one. Anything else means the first quote
            // closed the field.
            if (Fill() && buffer_[pos_] == '"') {  // a doubled quote is one quote of the text
                text += '"';
                ++pos_;
                continue;
            }
            break;
        }
        // Only a delimiter, a line break or the input's end may follow the closing quote.
        if (!TakeEnd(end))
            Fail(line_, field, "text after the closing quote (a quote inside a quoted field is doubled: \"\")");
        record.ends.push_back(text.size());
        // A quoted field is never NULL, even when it is empty or equals NullText.
        record.null.push_back(0);
        return end;
    }
    // Unquoted: up to the delimiter or the line's end; a lone "\r" is text.
    for (;;) {
        if (!Fill()) break;
        const char* p = buffer_.get() + pos_;
        const char* last = buffer_.get() + end_;
        const char* q = p;
        while (q < last && *q != delimiter_ && *q != '\n' && *q != '\r' && *q != '"') ++q;
        text.append(p, q);
        pos_ = q - buffer_.get();
        // The buffer is used up, so the same field goes on after a refill.
        if (q == last) continue;
        if (*q == '"')
            Fail(line_, field, "a quote inside a field that does not start with one (quote the whole field)");
        if (TakeEnd(end)) break;
        text += '\r';
    }
    const std::string_view value = std::string_view(text).substr(start);
    // For example, in "a,,b" the second field is empty and so NULL. A NULL field's text is cut
    // back, so it takes no bytes.
    const bool null = value.empty() || (hasNullText_ && value == nullText_);
    if (null) text.resize(start);
    record.ends.push_back(text.size());
    record.null.push_back(null ? 1 : 0);
    return end;
}

TRecordReader::TEnd TRecordReader::TsvField(TTextRecord& record, std::size_t field) {
    std::string& text = record.text;
    const std::size_t start = text.size();
    bool escaped = false;
    TEnd end = TEnd::Input;
    for (;;) {
        if (!Fill()) break;
        const char* p = buffer_.get() + pos_;
        const char* last = buffer_.get() + end_;
        const char* q = p;
        while (q < last && *q != delimiter_ && *q != '\n' && *q != '\r' && *q != '\\') ++q;
        text.append(p, q);
        pos_ = q - buffer_.get();
        if (q == last) continue;
        if (*q != '\\') {
            if (TakeEnd(end)) break;
            text += '\r';
            continue;
        }
        ++pos_;
        if (!Fill()) Fail(line_, field, "a backslash at the end of the input, escaping nothing");
        // Any escape keeps the field from matching NullText.
        escaped = true;
        const char c = buffer_[pos_++];
        switch (c) {
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'v': text += '\v'; break;
        case 'N': {
            // \N alone is NULL; inside a longer field it is the letter.
            TEnd after = TEnd::Input;
            // NULL only when \N is the whole field: "\N" followed by a tab is NULL, while "\Nx"
            // gives the text "Nx".
            if (text.size() == start && TakeEnd(after)) {
                record.ends.push_back(text.size());
                record.null.push_back(1);
                return after;
            }
            text += 'N';
            break;
        }
        case 'x': {
            int value = 0, digits = 0;
            // Up to two hex digits: "\x41" gives the byte 65. "\xz" gives "x" and leaves z to the
            // scan.
            for (int d; digits < 2 && Fill() && (d = HexDigit(buffer_[pos_])) >= 0; ++digits, ++pos_)
                value = value * 16 + d;
            if (digits == 0) text += 'x';
            else text += static_cast<char>(value);
            break;
        }
        // An escaped newline is text, and it still advances line_.
        case '\n':
            ++line_;
            text += '\n';
            break;
        default:
            if (IsOctal(c)) {
                int value = c - '0';
                // Up to three octal digits: "\101" gives 65, and "\777" is 511, which & 0xFF turns
                // into 255.
                for (int digits = 1; digits < 3 && Fill() && IsOctal(buffer_[pos_]); ++digits, ++pos_)
                    value = value * 8 + (buffer_[pos_] - '0');
                text += static_cast<char>(value & 0xFF);
            } else {
                text += c;  // any other escaped character is itself
            }
            break;
        }
    }
    // Unlike in CSV, an empty TSV field is an empty text, not NULL.
    const bool null = !escaped && hasNullText_ && std::string_view(text).substr(start) == nullText_;
    if (null) text.resize(start);
    record.ends.push_back(text.size());
    record.null.push_back(null ? 1 : 0);
    return end;
}

}  // namespace platform::detail
