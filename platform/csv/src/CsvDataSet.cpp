/*
 * Makes a forward data set of a CSV or TSV input. The constructor opens a TByteInput and registers
 * a stop for it with the shared TRunningQuery, so a query's shutdown ends a read that is waiting
 * on a pipe. It then builds a TRecordReader and turns the heading into fields. Next it reads up to
 * SampleRows records or SampleBytes of text into one flat sample, narrowing each column's type
 * bits, and sets each field's type from those bits. Fetch gives out the sampled records first,
 * then drops the sample and reads one checked record at a time into current_. Decode converts each
 * field by its column's type, and a field that does not fit stays text and is counted.
 */
#include "platform/CsvDataSet.h"

#include <unistr.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "ByteInput.h"
#include "TextRecords.h"
#include "ValueTypes.h"

namespace platform {

namespace {

// One TRunningQuery for every CSV data set and for CsvSource, made on first use.
detail::TRunningQuery& Running() {
    static detail::TRunningQuery running;
    return running;
}

// A stop ends a read that waits on a pipe at once.
class TInputStop final : public detail::TQueryStop {
public:
    explicit TInputStop(detail::TByteInput& input) : input_(input) {}
    // Only writes to the input's stop pipe, so it may run on another thread.
    void ShutDown() noexcept override { input_.Stop(); }

private:
    detail::TByteInput& input_;
};

// Only text is lowercased, so end must be given in lowercase: "DATA.CSV" ends with ".csv".
bool EndsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
    return true;
}

bool StartsWith(std::string_view text, std::string_view start) {
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != start[i]) return false;
    return true;
}

// The form and the path a SOURCE names.
detail::TTextForm FormOf(const String& source, String& path) {
    // Both prefixes are four characters long, hence substr(4): "CSV:x.tsv" gives the path "x.tsv"
    // and the form Csv, because the prefix overrides the extension.
    for (const auto& [prefix, form] : {std::pair{"csv:", detail::TTextForm::Csv}, std::pair{"tsv:", detail::TTextForm::Tsv}})
        if (StartsWith(source, prefix)) {
            path = source.substr(4);
            return form;
        }
    path = source;
    // Without a prefix, a name not ending in .tsv or .tsv.gz is read as CSV.
    return EndsWith(source, ".tsv") || EndsWith(source, ".tsv.gz") ? detail::TTextForm::Tsv : detail::TTextForm::Csv;
}

std::unique_ptr<TDataSet> OpenTable(const String& source, const TTableOptions& options) {
    return std::make_unique<TCsvDataSet>(source, options);
}

std::unique_ptr<TDataSet> OpenQuery(const String&, const String&, const TQueryParams&) {
    throw Exception("A CSV or TSV source is the table itself: it takes no QUERY");
}

}  // namespace

TCsvDataSet::TCsvDataSet(const String& source, const TTableOptions& options) : TForwardDataSet("a CSV or TSV input") {
    const detail::TTextForm form = FormOf(source, path_);
    // "csv:" alone leaves the path empty.
    if (path_.empty()) throw Exception("The source " + source + " names no file (- for standard input)");
    name_ = path_ == "-" ? String("standard input") : path_;
    // A Delimiter of 0 takes the form's own: ',' for CSV, a tab for TSV.
    const char delimiter = options.Delimiter ? options.Delimiter : form == detail::TTextForm::Csv ? ',' : '\t';
    input_ = std::make_unique<detail::TByteInput>(path_, name_);
    // Registered as soon as input_ exists, because TInputStop keeps a reference to *input_.
    running_ = Running().Register(std::make_shared<TInputStop>(*input_));
    reader_ = std::make_unique<detail::TRecordReader>(*input_, name_, form, delimiter, options.HasNullText,
                                                      options.NullText);
    // current_ holds the heading first and is then reused for each record read.
    current_ = std::make_unique<detail::TTextRecord>();

    // The heading.
    detail::TTextRecord& heading = *current_;
    // The heading is read without ReadChecked: there is no count yet to check it against.
    if (!reader_->Next(heading)) throw Exception(name_ + " is empty: its first line must name the columns");
    // u8_check returns the first bad byte, or null. upper_bound finds the first field ending past
    // it. For example, with ends {3,7} and a bad byte at 5, it finds index 1 and the message says
    // field 2.
    if (const uint8_t* bad = u8_check(reinterpret_cast<const uint8_t*>(heading.text.data()), heading.text.size())) {
        const std::size_t at = static_cast<std::size_t>(reinterpret_cast<const char*>(bad) - heading.text.data());
        const std::size_t field = std::upper_bound(heading.ends.begin(), heading.ends.end(), at) - heading.ends.begin();
        throw Exception(name_ + ", line 1, field " + std::to_string(field + 1) + ": bytes that are not UTF-8");
    }
    // Every column starts as ftString, and its type is set once the sample has been read.
    for (std::size_t c = 0; c < heading.Count(); ++c) AddField(String(heading.Field(c)), ftString);
    // Columns that stay text: all of them under NoTypes, and those named in TextColumns.
    std::vector<bool> text(fields_.size(), options.NoTypes);
    for (const String& column : options.TextColumns) {
        std::size_t c = 0;
        while (c < fields_.size() && fields_[c]->FieldName() != column) ++c;
        if (c == fields_.size()) {
            String names;
            for (const auto& f : fields_) names += (names.empty() ? "" : ", ") + f->FieldName();
            throw Exception("--text " + column + ": " + name_ + " has no such column (its columns: " + names + ")");
        }
        text[c] = true;
    }

    // The sample: the first records, bounded in count and in bytes, each
    // column's types those of every value in it.
    const std::size_t columns = fields_.size();
    // Each non-null sampled value ANDs its bits into its column's, and a column stops being tested
    // once it reaches 0. A column whose sampled values are all NULL keeps AnyType.
    std::vector<std::uint8_t> types(columns, detail::AnyType);
    detail::TTextRecord& record = *current_;
    // Room for the whole sample at once (pages are touched only as filled):
    // no copy as it grows.
    sample_.text.reserve(SampleBytes + (1 << 16));
    sample_.ends.reserve(SampleRows * columns);
    sample_.null.reserve(SampleRows * columns);
    sample_.lines.reserve(SampleRows);
    // ReadChecked comes last, so no record is read and then lost once a bound is met.
    while (sample_.Records() < SampleRows && sample_.text.size() < SampleBytes && ReadChecked(record)) {
        // Record ends are offsets into the record's own text, so they are shifted by base. For
        // example, 10 bytes already sampled and ends {2,5} are stored as {12,15}.
        const std::size_t base = sample_.text.size();
        sample_.text += record.text;
        for (std::size_t c = 0; c < columns; ++c) {
            sample_.ends.push_back(base + record.ends[c]);
            sample_.null.push_back(record.null[c]);
            if (!record.null[c] && types[c] != 0) types[c] &= detail::TypesOf(record.Field(c));
        }
        sample_.lines.push_back(record.line);
    }
    bits_.assign(columns, 0);
    for (std::size_t c = 0; c < columns; ++c) {
        if (text[c]) continue;
        const TFieldType kind = detail::KindOfTypes(types[c]);
        fields_[c]->SetDataType(kind);
        // Columns kept as text keep bit 0, which Decode leaves as text.
        bits_[c] = detail::BitOfKind(kind);
    }
    // Open on the first record.
    eof_ = false;
    // With no records at all, Fetch sets eof_ again at once.
    Fetch();
}

TCsvDataSet::~TCsvDataSet() = default;

std::vector<String> TCsvDataSet::InputFiles() const {
    // Standard input names no file.
    if (path_ == "-") return {};
    return {path_};
}

bool TCsvDataSet::ReadChecked(detail::TTextRecord& record) {
    if (!reader_->Next(record)) return false;
    const std::size_t expected = fields_.size();
    // A record cut off before its line break: the input ended early.
    const bool cutShort = !record.lineBreak && (record.Count() < expected || !(input_->Regular() || input_->Compressed()));
    if (cutShort)
        throw Exception(name_ + " ends inside line " + std::to_string(record.line) + " (" +
                        std::to_string(record.Count()) + " of its " + std::to_string(expected) +
                        " fields, no line break): the input was cut short");
    if (record.Count() != expected)
        throw Exception(name_ + ", line " + std::to_string(record.line) + ": " + std::to_string(record.Count()) +
                        (record.Count() == 1 ? " field" : " fields") + " where the heading has " +
                        std::to_string(expected));
    if (const uint8_t* bad = u8_check(reinterpret_cast<const uint8_t*>(record.text.data()), record.text.size())) {
        const std::size_t at = static_cast<std::size_t>(reinterpret_cast<const char*>(bad) - record.text.data());
        const std::size_t field = std::upper_bound(record.ends.begin(), record.ends.end(), at) - record.ends.begin();
        char byte[8];
        // The bad byte is shown as \xHH.
        std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned>(*bad));
        throw Exception(name_ + ", line " + std::to_string(record.line) + ", field " + std::to_string(field + 1) +
                        ": bytes that are not UTF-8 (" + byte + "); the input must be UTF-8");
    }
    return true;
}

void TCsvDataSet::Fetch() {
    const std::size_t columns = fields_.size();
    if (nextSampled_ < sample_.Records()) {
        // A sampled record's first field starts where the previous record's last field ended. For
        // example, with 3 columns and nextSampled_ 2, first is 6 and start is ends[5].
        const std::size_t first = nextSampled_ * columns;
        Decode({sample_.text.data(), sample_.ends.data() + first, first == 0 ? 0 : sample_.ends[first - 1],
                sample_.null.data() + first, sample_.lines[nextSampled_]});
        ++nextSampled_;
        return;
    }
    // Runs once, since Records() is 0 afterwards. Views into the old sample end here too.
    if (sample_.Records() != 0) sample_ = TSample{};  // every sampled record given out: its memory goes
    if (!ReadChecked(*current_)) {
        eof_ = true;
        return;
    }
    const detail::TTextRecord& record = *current_;
    Decode({record.text.data(), record.ends.data(), 0, record.null.data(), record.line});
}

void TCsvDataSet::Decode(const TFields& record) {
    for (std::size_t c = 0; c < values_.size(); ++c) {
        TValue& value = values_[c];
        // Each value is reset, so nothing carries over from the previous record. A NULL stays the
        // default TValue.
        value = TValue{};
        if (record.null[c]) continue;
        const std::string_view text = record.Field(c);
        // Text points into sample_ or current_, so it holds only until a later Fetch changes them.
        value.Text = text;
        value.Form = TValueForm::Text;
        const std::uint8_t bit = bits_[c];
        if (bit == 0) continue;
        bool fits = false;
        switch (fields_[c]->DataType()) {
        case ftInteger:
            if ((fits = detail::ReadInteger(text, value.Integer))) {
                value.Form = TValueForm::Integer;
                // An integer keeps no text, while a decimal keeps its digits.
                value.Text = {};
            }
            break;
        case ftFloat:
            // The digits as written are the value's text; the number is theirs.
            if ((fits = detail::ReadDecimal(text, value.Double))) value.Form = TValueForm::Double;
            break;
        case ftBoolean:
            if ((fits = (detail::TypesOf(text) & bit) != 0)) {
                value.Form = TValueForm::Integer;
                // TypesOf has already accepted the text as a boolean. OR-ing 0x20 lowercases an
                // ASCII letter, so "TRUE" and "true" both give 1.
                value.Integer = (text[0] | 0x20) == 't' ? 1 : 0;
                value.Text = {};
            }
            break;
        default:  // a date, a date-time, a time: its ISO text
            if ((fits = (detail::TypesOf(text) & bit) != 0)) value.Form = detail::TextFormOf(fields_[c]->DataType());
            break;
        }
        if (fits) continue;
        // Not of its column's type: the text it is, and counted.
        value = TValue{};
        value.Form = TValueForm::Text;
        value.Text = text;
        value.Kind = ftString;
        // The increment comes after the test, so the first misfit's line and column are recorded
        // and later ones only counted.
        if (misfits_.Count++ == 0) {
            misfits_.FirstLine = record.line;
            misfits_.FirstColumn = fields_[c]->FieldName();
        }
    }
}

// Built once, on first use. The query opener always raises, and tables open through OpenTable.
const TSourceKind& CsvSource() {
    static const TSourceKind kind{
        {"csv:", "tsv:"},
        "FILE.csv, FILE.tsv, csv:PATH, tsv:PATH",
        "a table as text, no QUERY: CSV (RFC 4180) or TSV (PostgreSQL's COPY\n"
        "text: \\t \\n \\\\ escapes, \\N NULL), either also gzip'd (FILE.csv.gz);\n"
        "PATH - reads standard input; the first line names the columns",
        &OpenQuery,
        Running(),
        nullptr,
        &OpenTable,
        {".csv", ".tsv", ".csv.gz", ".tsv.gz"},
    };
    return kind;
}

}  // namespace platform
