#include "platform/DB.h"

#include <string>

namespace platform {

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

std::vector<String> TDataSet::InputFiles() const { return {}; }

std::size_t TDataSet::FieldPosition(int index, std::size_t count) {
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
