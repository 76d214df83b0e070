// A data set over a table held as text: a CSV or TSV file, or standard
// input, plain or compressed with gzip, read forward once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DB.h"
#include "platform/Source.h"

namespace platform {

namespace detail {
class TByteInput;
class TRecordReader;
struct TTextRecord;
enum class TTextForm : std::uint8_t;
}  // namespace detail

// The first line is the heading: a field per column, named after it. The
// records follow, each with as many fields as the heading; a column's kind
// comes from its values in the first SampleRows records (or SampleBytes of
// their text, whichever ends first): ftInteger, ftFloat (decimals with a
// point), ftBoolean (true/false), ftDate, ftDateTime, ftTime (ISO 8601
// only) when every value sampled reads as one (see ValueTypes.h), else
// ftString; a value with a leading zero ("007") is text, so its column is.
// A later value that does not fit its column is its text (TValue::Kind
// ftString), counted in Misfits().
//
// NULL: an unquoted empty CSV field, TSV's \N, and a field that is
// TTableOptions::NullText (unquoted, unescaped). A quoted empty CSV field
// is an empty text.
//
// Raises Exception, naming the input, its line and field: "orders.csv,
// line 7: 4 fields where the heading has 3"; a quote never closed; bytes
// that are not UTF-8; an input that ends inside a record from a pipe (a
// regular file's last line may lack its line break), or inside its gzip
// data.
class TCsvDataSet : public TForwardDataSet, public TReportsMisfits {
public:
    // The records the types are taken from, and the most text they may hold.
    static constexpr std::size_t SampleRows = 20000;
    static constexpr std::size_t SampleBytes = 16u << 20;

    // source: "FILE.csv", "FILE.tsv" (either with ".gz"), "csv:PATH",
    // "tsv:PATH"; PATH "-" is standard input.
    TCsvDataSet(const String& source, const TTableOptions& options);
    ~TCsvDataSet() override;
    TCsvDataSet(const TCsvDataSet&) = delete;
    TCsvDataSet& operator=(const TCsvDataSet&) = delete;

    std::vector<String> InputFiles() const override;
    TMisfits Misfits() const override { return misfits_; }
    // The input's name in messages: the file's, or "standard input".
    const String& InputName() const { return name_; }

private:
    void Fetch() override;
    // Reads the next record into record, checked: its fields' count and
    // UTF-8; false at the end.
    bool ReadChecked(detail::TTextRecord& record);
    // One record's fields, where they are held: the reader's record or the sample.
    struct TFields {
        const char* text;
        const std::size_t* ends;  // each field's end in text
        std::size_t start;        // where the first field starts
        const std::uint8_t* null;
        std::uint64_t line;
        std::string_view Field(std::size_t c) const {
            const std::size_t from = c == 0 ? start : ends[c - 1];
            return {text + from, ends[c] - from};
        }
    };
    // The sampled records, flat: every field's text one after another.
    struct TSample {
        std::string text;
        std::vector<std::size_t> ends;
        std::vector<std::uint8_t> null;
        std::vector<std::uint64_t> lines;
        std::size_t Records() const { return lines.size(); }
    };
    // Decodes a record into values_ by the columns' kinds.
    void Decode(const TFields& record);

    String path_, name_;
    std::unique_ptr<detail::TByteInput> input_;
    std::unique_ptr<detail::TRecordReader> reader_;
    // The sampled records, given out first; then one record at a time.
    TSample sample_;
    std::size_t nextSampled_ = 0;
    std::unique_ptr<detail::TTextRecord> current_;
    TMisfits misfits_;
    std::vector<std::uint8_t> bits_;  // each column's bit a value must have (0: text)
    detail::TRunningQuery::TToken running_;  // declared after input_: unregistered before it goes
};

// The CSV and TSV source as a program offers it: "csv:" and "tsv:", and
// file names that end in .csv, .tsv, .csv.gz or .tsv.gz.
const TSourceKind& CsvSource();

}  // namespace platform
