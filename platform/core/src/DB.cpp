#include "platform/DB.h"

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

}  // namespace platform
