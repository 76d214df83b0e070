/*
 * Converts values in a data set's current row into the types callers ask for. A TValue has a form
 * (null, integer, unsigned, double or text) and may also carry a text. The values:: functions pick
 * the field type a value reports and turn it into text, integer, float or date. TValueField reads
 * its column from the owner's CurrentValues() row and hands it to those functions. When an integer
 * or number conversion fails, FailNotInteger or FailNotNumber raises an error quoting the field's
 * text.
 */
#include "platform/DB.h"

#include "platform/detail/Parse.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace platform {

// The table is indexed by the enum's value, so its order must follow TFieldType. Any value at or
// past FieldTypeCount maps to "Unknown".
const char* FieldTypeName(TFieldType type) {
    static const char* const names[FieldTypeCount] = {
        "Unknown",    "String",      "SmallInt",  "Integer",    "Word",
        "Boolean",    "Float",       "Currency",  "BCD",        "Date",
        "Time",       "DateTime",    "Bytes",     "VarBytes",   "AutoInc",
        "Blob",       "Memo",        "Graphic",   "FmtMemo",    "ParadoxOle",
        "dBaseOle",   "TypedBinary", "Cursor",    "FixedChar",  "WideString",
        "LargeInt",   "ADT",         "Array",     "Reference",  "DataSet",
        "HugeBlob",   "HugeClob",    "Variant",   "Interface",  "Dispatch",
        "Guid",       "SQLTimeStamp", "FMTBcdField",
    };
    return type < FieldTypeCount ? names[type] : "Unknown";
}

namespace values {

namespace {

template <typename T>
std::string_view Digits(T value, char* out) {
    // out must have room for 32 chars, which is more than any 64-bit integer needs. The view
    // points into out, so it lasts only until out is written again.
    const auto end = std::to_chars(out, out + 32, value).ptr;
    return std::string_view(out, static_cast<std::size_t>(end - out));
}

}  // namespace

namespace {

// A number in its binary form (which may come with a text of its own).
bool IsNumber(TValueForm form) {
    return form == TValueForm::Integer || form == TValueForm::Unsigned || form == TValueForm::Double;
}

}  // namespace

TFieldType KindOf(const TValue& value, TFieldType column) {
    // An explicit Kind always wins. An unsigned above INT64_MAX is reported as a string because
    // Integer() cannot hold it, unless the column is boolean. For example, 18446744073709551615 in
    // an integer column reports ftString.
    if (value.Kind != ftUnknown) return value.Kind;
    if (value.Form == TValueForm::Unsigned && value.Unsigned > static_cast<std::uint64_t>(INT64_MAX) &&
        column != ftBoolean)
        return ftString;
    return column;
}

// digits is a caller's buffer of at least 32 chars, and the view returned may point into it or
// into value.Text. Null gives an empty view. A number in a boolean column gives BooleanText of
// whether it is nonzero. A double prints with 15 significant digits, so 0.1 gives "0.1" and 1e20
// gives "1e+20".
std::string_view Text(const TValue& value, TFieldType column, char* digits) {
    if (IsNumber(value.Form) && !value.Text.empty()) return value.Text;  // the source's own
    switch (value.Form) {
    case TValueForm::Null: return {};
    case TValueForm::Integer:
        if (column == ftBoolean) return TColumnField::BooleanText(value.Integer != 0);
        return Digits(value.Integer, digits);
    case TValueForm::Unsigned:
        if (column == ftBoolean) return TColumnField::BooleanText(value.Unsigned != 0);
        return Digits(value.Unsigned, digits);
    case TValueForm::Double:
        return std::string_view(digits, static_cast<std::size_t>(std::snprintf(digits, 32, "%.15g", value.Double)));
    default: return value.Text;
    }
}

// Null counts as 0 and succeeds. An unsigned above INT64_MAX fails. A double such as 3.0 gives 3,
// while 2.5 fails.
bool Integer(const TValue& value, std::int64_t& result) {
    switch (value.Form) {
    case TValueForm::Null: result = 0; return true;
    case TValueForm::Integer: result = value.Integer; return true;
    case TValueForm::Unsigned:
        if (value.Unsigned > static_cast<std::uint64_t>(INT64_MAX)) return false;
        result = static_cast<std::int64_t>(value.Unsigned);
        return true;
    case TValueForm::Double: {
        // A real read from text has the integer its text shows ("2", not "2.0").
        if (!value.Text.empty()) return detail::ParseNumber(value.Text, result);
        const double d = value.Double;
        // Only a whole number within range has an integer form (a cast of
        // any other double is undefined).
        if (!(std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63)) return false;
        result = static_cast<std::int64_t>(d);
        return true;
    }
    // Text succeeds only if detail::ParseNumber accepts it.
    default: return detail::ParseNumber(value.Text, result);
    }
}

// There is no range check: an unsigned above 2^53 is rounded to the nearest double.
bool Float(const TValue& value, double& result) {
    switch (value.Form) {
    case TValueForm::Null: result = 0; return true;
    case TValueForm::Integer: result = static_cast<double>(value.Integer); return true;
    case TValueForm::Unsigned: result = static_cast<double>(value.Unsigned); return true;
    case TValueForm::Double: result = value.Double; return true;
    default: return detail::ParseNumber(value.Text, result);
    }
}

bool DateTime(const TValue& value, TFieldType kind, TDateTime& result) {
    // Nulls and numbers without a text of their own never make a date. Both date kinds go through
    // TryISO8601ToDate, which also accepts a time part.
    if (value.Form == TValueForm::Null || (IsNumber(value.Form) && value.Text.empty())) return false;
    switch (kind) {
    case ftDate:
    case ftDateTime: return TryISO8601ToDate(value.Text, result);
    case ftTime: return TryISO8601ToTime(value.Text, result);
    default: return false;
    }
}

}  // namespace values

std::vector<String> TDataSet::InputFiles() const { return {}; }

// asText and digits are ignored here, and column is not range-checked. Without a current row, a
// default TValue is returned.
TValue TDataSet::FieldValue(std::size_t column, bool /*asText*/, char* /*digits*/) const {
    const TValue* row = CurrentValues();
    return row ? row[column] : TValue{};
}

const TValue& TValueField::Row() const {
    // The static stands in when there is no current row, so the returned reference stays valid.
    static constexpr TValue none;
    const TValue* row = owner_.CurrentValues();
    return row ? row[column_] : none;
}

TFieldType TValueField::ValueKind() const { return values::KindOf(Row(), type_); }

bool TValueField::IsNull() const { return Row().Form == TValueForm::Null; }

// digits_ is this field's own buffer, so the view is good only until the next call on this field.
std::string_view TValueField::AsStringView() const { return values::Text(Value(true), type_, digits_); }

std::int64_t TValueField::AsInteger() const {
    std::int64_t result = 0;
    if (!values::Integer(Value(false), result)) FailNotInteger();
    return result;
}

double TValueField::AsFloat() const {
    double result = 0;
    if (!values::Float(Value(false), result)) FailNotNumber();
    return result;
}

// The value is read from the row directly, and its kind decides how its text is parsed.
bool TValueField::TryAsDateTime(TDateTime& moment) const {
    const TValue& value = Row();
    return values::DateTime(value, values::KindOf(value, type_), moment);
}

std::size_t TDataSet::FieldPosition(int index, std::size_t count) {
    // For example, index 3 with count 3 raises, as does any negative index.
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        throw Exception("Field index out of range: " + std::to_string(index));
    return static_cast<std::size_t>(index);
}

void TColumnField::FailNotInteger() const {
    throw Exception("Field " + name_ + " holds " + QuotedExcerpt(AsString()) + ", which is not an integer");
}

void TColumnField::FailNotNumber() const {
    throw Exception("Field " + name_ + " holds " + QuotedExcerpt(AsString()) + ", which is not a number");
}

std::string_view TField::AsStringView() const {
    // The copy is kept in textCopy_, so the view lasts until the next AsStringView on this field.
    textCopy_ = AsString();
    return textCopy_;
}

bool TField::TryAsDateTime(TDateTime& value) const {
    switch (ValueKind()) {
    case ftDate:
    case ftDateTime:
        return TryISO8601ToDate(AsStringView(), value);
    case ftTime:
        return TryISO8601ToTime(AsStringView(), value);
    default:
        return false;
    }
}

}  // namespace platform
