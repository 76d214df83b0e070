// The records of a CSV or TSV input: its bytes cut into fields, quotes and
// escapes undone, each record with the line it starts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteInput.h"

namespace platform::detail {

enum class TTextForm : std::uint8_t {
    Csv,  // RFC 4180: fields quoted with ", a quote doubled inside
    Tsv,  // PostgreSQL's COPY text format: \t, \n, \\ escapes, \N for NULL
};

// One record: its fields' texts one after another.
struct TTextRecord {
    std::string text;
    std::vector<std::size_t> ends;   // where each field's text ends in text
    std::vector<std::uint8_t> null;  // 1: the field is NULL
    std::uint64_t line = 0;          // the line it starts on, from 1
    bool lineBreak = false;          // it ended with a line break (not at the input's end)

    std::size_t Count() const { return ends.size(); }
    std::string_view Field(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(start, ends[i] - start);
    }
    void Clear() {
        text.clear();
        ends.clear();
        null.clear();
    }
};

class TRecordReader {
public:
    // name says the input in messages ("orders.csv", "standard input");
    // nullText, when hasNullText, is an unquoted (CSV) or unescaped (TSV)
    // field's text that means NULL.
    TRecordReader(TByteInput& input, String name, TTextForm form, char delimiter, bool hasNullText,
                  String nullText);
    // Reads the next record; false at the end of the input. Raises
    // "<name>, line N, field K: ..." for a quote never closed, text after a
    // closing quote, a quote inside an unquoted field, a backslash at the
    // very end.
    bool Next(TTextRecord& record);
    const String& Name() const { return name_; }

private:
    // The bytes from pos_ on: false at the end of the input.
    bool Fill();
    [[noreturn]] void Fail(std::uint64_t line, std::size_t field, const String& what) const;
    // How a field ended, its end taken: by a delimiter, a line break ("\n"
    // or "\r\n"), or the input's end.
    enum class TEnd { Delimiter, LineBreak, Input };
    TEnd CsvField(TTextRecord& record, std::size_t field);
    TEnd TsvField(TTextRecord& record, std::size_t field);
    // The end at pos_, taken; false for no end there, or a lone "\r"
    // (taken: it is text).
    bool TakeEnd(TEnd& end);

    TByteInput& input_;
    String name_;
    TTextForm form_;
    char delimiter_;
    bool hasNullText_;
    String nullText_;
    std::unique_ptr<char[]> buffer_;  // ReadBlock bytes, not cleared
    std::size_t pos_ = 0, end_ = 0;
    bool ended_ = false;
    bool started_ = false;  // the byte order mark has been looked for
    std::uint64_t line_ = 1;
};

}  // namespace platform::detail
