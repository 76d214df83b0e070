// Data sets and fields: the read side of a table, as the exports see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Classes.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

namespace platform {

// The kinds of field, in the platform's order (the numbers are stable).
enum TFieldType : std::uint8_t {
    ftUnknown, ftString, ftSmallInt, ftInteger, ftWord,              // 0..4
    ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,                   // 5..9
    ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc,              // 10..14
    ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,              // 15..19
    ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,  // 20..24
    ftLargeInt, ftADT, ftArray, ftReference, ftDataSet,              // 25..29
    ftHugeBlob, ftHugeClob, ftVariant, ftInterface, ftDispatch,      // 30..34
    ftGuid, ftSQLTimeStamp, ftFMTBcd,                                // 35..37
};

inline constexpr int FieldTypeCount = ftFMTBcd + 1;

// One value: none (NULL), an integer, a double or text. Booleans are
// integers (0 is False); dates and times are text.
using TFieldValue = std::variant<std::monostate, std::int64_t, double, String>;

// How a value of a row is held: a number in its binary form, or text (text,
// bytes, and dates and times in ISO-8601). A 32-bit float is held as Double,
// with its shortest digits as its text. The numbers are stable (4 is unused).
enum class TValueForm : std::uint8_t { Null, Integer, Unsigned, Double, Text = 5, Bytes, Date, Time, DateTime };

// One value of the current record, as its source decoded it; a text is a
// view, valid until the data set moves. A number may come with the text its
// source shows it by (a driver's digits, SQLite's text of a real): then that
// text is what the value reads as text, and a real's integer is that text's.
struct TValue {
    TValueForm Form = TValueForm::Null;
    // The kind this value shows where its source knows it otherwise than by
    // its column (SQLite, whose columns hold values of any type; a zero date
    // that is text); ftUnknown: its column's.
    TFieldType Kind = ftUnknown;
    union {
        std::int64_t Integer = 0;
        std::uint64_t Unsigned;
        double Double;
    };
    std::string_view Text;
};

// The one table that reads a value of a column of kind column, for every
// source that holds its record as values.
namespace values {
// The kind the value shows: its own (TValue::Kind) when it has one, else the
// column's, except an unsigned integer beyond 2^63 (its digits: ftString).
PLATFORM_API TFieldType KindOf(const TValue& value, TFieldType column);
// Its text: a number's own text, or made in digits (at least 32 bytes), a
// boolean column's integer "True" or "False".
PLATFORM_API std::string_view Text(const TValue& value, TFieldType column, char* digits);
// Its integer; false when it has none (a fraction, text that is no integer,
// a real whose own text is no integer).
PLATFORM_API bool Integer(const TValue& value, std::int64_t& result);
// Its number; false when it has none.
PLATFORM_API bool Float(const TValue& value, double& result);
// The date or time its text holds, read as kind (ftDate, ftDateTime: a date
// with an optional time of day; ftTime: a time of day); false for anything
// else, and for a number that has no text of its own.
PLATFORM_API bool DateTime(const TValue& value, TFieldType kind, TDateTime& result);
}  // namespace values

// The parameters of a query, bound in order to its placeholders, each as text
// (never pasted into the query's text).
using TQueryParams = std::vector<String>;

// The platform's name of a kind ("Unknown", "String", ... "FMTBcdField").
PLATFORM_API const char* FieldTypeName(TFieldType type);

// One column of a data set, read at the data set's current record.
class PLATFORM_API TField {
public:
    virtual ~TField() = default;

    virtual const String& FieldName() const = 0;
    virtual TFieldType DataType() const = 0;
    // The kind of the value at the current record: DataType(), except in a
    // source whose columns may hold values of any type (SQLite), where a
    // value that does not fit its column's kind tells what it is (ftInteger,
    // ftFloat, ftString, or ftBlob for what is neither number nor text).
    virtual TFieldType ValueKind() const { return DataType(); }
    // True when the current record holds no value in this field.
    virtual bool IsNull() const = 0;
    virtual String AsString() const = 0;
    // The same text as AsString(), without a copy: valid until the data set
    // moves or this field's text is asked for again. The sources hand a view
    // of the text they hold; the default keeps a copy in the field.
    virtual std::string_view AsStringView() const;
    // Raises Exception when the value has no integer form.
    virtual std::int64_t AsInteger() const = 0;
    // Raises Exception when the value has no numeric form.
    virtual double AsFloat() const = 0;
    // The value of a date or time field (ValueKind ftDate, ftDateTime: an
    // ISO-8601 date, optionally with a time of day; ftTime: a time of day).
    // False, with value untouched, for text that is no such date or time, and
    // for every other kind. Reads AsString() unless a source knows better.
    virtual bool TryAsDateTime(TDateTime& value) const;
    // The decimals the column's declared type fixes (numeric(12,2),
    // DECIMAL(10,2): 2), for a format that shows that many; -1 when its type
    // fixes none (a numeric of any scale, an integer, a real, text, and
    // whatever a source cannot tell).
    virtual int DecimalScale() const { return -1; }

private:
    mutable String textCopy_;  // the default AsStringView's text
};

// A field that is one column of a data set: its name and kind kept, its text
// the view that AsStringView gives. The base of every source's fields.
class PLATFORM_API TColumnField : public TField {
public:
    TColumnField(String name, TFieldType type) : name_(std::move(name)), type_(type) {}

    const String& FieldName() const override { return name_; }
    TFieldType DataType() const override { return type_; }
    String AsString() const override { return String(AsStringView()); }
    std::string_view AsStringView() const override = 0;
    int DecimalScale() const override { return scale_; }
    // The decimals the column's type declares, as its source learns them.
    void SetDecimalScale(int scale) { scale_ = scale; }

    // How a boolean reads as text.
    static std::string_view BooleanText(bool value) { return value ? "True" : "False"; }

protected:
    // "Field <name> holds '<text>', which is not an integer" (a number).
    [[noreturn]] void FailNotInteger() const;
    [[noreturn]] void FailNotNumber() const;

    String name_;
    TFieldType type_;
    int scale_ = -1;
};

// A table read record by record: First, then Next until Eof.
class PLATFORM_API TDataSet : public TObject {
public:
    virtual int FieldCount() const = 0;
    // The field at index 0 .. FieldCount() - 1.
    virtual TField& Fields(int index) = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    // Set once a move has gone past the last record, and at once when there is none.
    virtual bool Eof() const = 0;
    // The files the records are read from (none for data held in memory): an
    // export must never write over one of them.
    virtual std::vector<String> InputFiles() const;
    // The current record as FieldCount() values, valid until the data set
    // moves, for a data set that holds it so (read by the table in
    // platform::values, with no call per value); nullptr when it is read
    // through Fields only.
    virtual const TValue* CurrentValues() const { return nullptr; }

protected:
    friend class TValueField;
    // index as a position among count fields; raises "Field index out of range: <index>".
    static std::size_t FieldPosition(int index, std::size_t count);
    // The value of column at the current record as a field reads it for its
    // text (asText) or its number: CurrentValues()'s (none past the end), or
    // that value with what its source makes only when a field asks, never
    // for an export's row (a double's shortest digits, SQLite's text of a
    // real and number of a text); digits (32 bytes) may hold a text made for it.
    virtual TValue FieldValue(std::size_t column, bool asText, char* digits) const;
};

// The one field of every data set that holds its record as values: a column
// read through the table in platform::values, at the current record.
class PLATFORM_API TValueField final : public TColumnField {
public:
    TValueField(const TDataSet& owner, std::size_t column, String name, TFieldType type)
        : TColumnField(std::move(name), type), owner_(owner), column_(column) {}

    TFieldType ValueKind() const override;
    bool IsNull() const override;
    std::string_view AsStringView() const override;
    std::int64_t AsInteger() const override;
    double AsFloat() const override;
    bool TryAsDateTime(TDateTime& moment) const override;
    // The column's kind, for a source that learns it from the first record.
    void SetDataType(TFieldType type) { type_ = type; }

private:
    PLATFORM_LOCAL const TValue& Row() const;
    TValue Value(bool asText) const { return owner_.FieldValue(column_, asText, digits_); }

    const TDataSet& owner_;
    std::size_t column_;
    mutable char digits_[32];  // a number's text, made by the table or the source
};

}  // namespace platform
