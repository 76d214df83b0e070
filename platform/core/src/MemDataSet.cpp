/*
 * Holds a data set in memory. Fields are defined first, then records are appended into one flat
 * TValue vector, one field-count stride per record. A string's Text refers to its copy kept in
 * texts_. Next moves the cursor, and CurrentValues gives the row that TValueField reads.
 */
#include "platform/MemDataSet.h"

namespace platform {

TMemDataSet::TMemDataSet() = default;
TMemDataSet::~TMemDataSet() = default;

void TMemDataSet::AddField(const String& name, TFieldType type) {
    // A field added after records would break the row stride of the earlier records.
    if (recordCount_ > 0) throw Exception("Cannot add field " + name + " to a data set with records");
    fields_.push_back(std::make_unique<TValueField>(*this, fields_.size(), name, type));
}

void TMemDataSet::AppendRecord(std::vector<TFieldValue> values) {
    if (values.size() != fields_.size())
        throw Exception("A record needs " + std::to_string(fields_.size()) + " values, not " +
                        std::to_string(values.size()));
    // Any alternative other than these three keeps a default-constructed TValue.
    for (TFieldValue& v : values) {
        TValue value;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            value.Form = TValueForm::Integer;
            value.Integer = *i;
        } else if (const auto* d = std::get_if<double>(&v)) {
            value.Form = TValueForm::Double;
            value.Double = *d;
        } else if (auto* s = std::get_if<String>(&v)) {
            value.Form = TValueForm::Text;
            value.Text = texts_.emplace_back(std::move(*s));
        }
        values_.push_back(value);
    }
    ++recordCount_;
}

int TMemDataSet::FieldCount() const { return static_cast<int>(fields_.size()); }

TField& TMemDataSet::Fields(int index) { return *fields_[FieldPosition(index, fields_.size())]; }

void TMemDataSet::Next() {
    // The cursor stops one past the last record, where CurrentValues returns null.
    if (current_ < recordCount_) ++current_;
}

const TValue* TMemDataSet::CurrentValues() const {
    // With 3 fields, record 2 starts at offset 6.
    return current_ < recordCount_ ? values_.data() + current_ * fields_.size() : nullptr;
}

}  // namespace platform
