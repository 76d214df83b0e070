#include "platform/MemDataSet.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// The text of a double: "%.15g", into out (at least 32 bytes); returns its length.
std::size_t FormatFloat(double value, char* out) {
    return static_cast<std::size_t>(std::snprintf(out, 32, "%.15g", value));
}

}  // namespace

class PLATFORM_LOCAL TMemDataSet::Field final : public TColumnField {
public:
    Field(TMemDataSet& owner, std::size_t column, String name, TFieldType type)
        : TColumnField(std::move(name), type), owner_(owner), column_(column) {}

    TFieldType ValueKind() const override { return type_; }
    bool IsNull() const override { return std::holds_alternative<std::monostate>(value()); }

    // Text as it is held; a number's text made in the field's own buffer.
    std::string_view AsStringView() const override {
        const TFieldValue& v = value();
        if (const auto* s = std::get_if<String>(&v)) return *s;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            if (type_ == ftBoolean) return BooleanText(*i != 0);
            const auto end = std::to_chars(digits_, digits_ + sizeof digits_, *i).ptr;
            return std::string_view(digits_, static_cast<std::size_t>(end - digits_));
        }
        if (const auto* d = std::get_if<double>(&v)) return std::string_view(digits_, FormatFloat(*d, digits_));
        return std::string_view();
    }

    std::int64_t AsInteger() const override {
        const TFieldValue& v = value();
        if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
        if (const auto* d = std::get_if<double>(&v)) {
            // Only a whole number within range has an integer form (a cast of
            // any other double is undefined).
            if (std::trunc(*d) == *d && *d >= -0x1p63 && *d < 0x1p63)
                return static_cast<std::int64_t>(*d);
            FailNotInteger();
        }
        if (const auto* s = std::get_if<String>(&v)) {
            std::int64_t result = 0;
            const auto [end, err] = std::from_chars(s->data(), s->data() + s->size(), result);
            if (err != std::errc() || end != s->data() + s->size())
                FailNotInteger();
            return result;
        }
        return 0;
    }

    double AsFloat() const override {
        const TFieldValue& v = value();
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        if (const auto* d = std::get_if<double>(&v)) return *d;
        if (const auto* s = std::get_if<String>(&v)) {
            double result = 0;
            const auto [end, err] = std::from_chars(s->data(), s->data() + s->size(), result);
            if (err != std::errc() || end != s->data() + s->size())
                FailNotNumber();
            return result;
        }
        return 0;
    }

private:
    const TFieldValue& value() const {
        static constexpr TFieldValue none;
        if (owner_.current_ >= owner_.recordCount_) return none;
        return owner_.values_[owner_.current_ * owner_.fields_.size() + column_];
    }

    TMemDataSet& owner_;
    std::size_t column_;
    mutable char digits_[32];
};

TMemDataSet::TMemDataSet() = default;
TMemDataSet::~TMemDataSet() = default;

void TMemDataSet::AddField(const String& name, TFieldType type) {
    if (recordCount_ > 0) throw Exception("Cannot add field " + name + " to a data set with records");
    fields_.push_back(std::make_unique<Field>(*this, fields_.size(), name, type));
}

void TMemDataSet::AppendRecord(std::vector<TFieldValue> values) {
    if (values.size() != fields_.size())
        throw Exception("A record needs " + std::to_string(fields_.size()) + " values, not " +
                        std::to_string(values.size()));
    for (TFieldValue& v : values) values_.push_back(std::move(v));
    ++recordCount_;
}

int TMemDataSet::FieldCount() const { return static_cast<int>(fields_.size()); }

TField& TMemDataSet::Fields(int index) { return *fields_[FieldPosition(index, fields_.size())]; }

void TMemDataSet::Next() {
    if (current_ < recordCount_) ++current_;
}

}  // namespace platform
