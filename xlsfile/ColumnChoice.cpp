/*
 * Marks which fields a list of column references picks, by 1-based number when positive, otherwise
 * by exact field name.
 */
#include "ColumnChoice.h"

namespace xlsfile {

std::vector<bool> ColumnsChosen(const std::vector<TColumnRef>& refs, const std::vector<platform::TField*>& fields) {
    std::vector<bool> chosen(fields.size(), false);
    for (const TColumnRef& ref : refs)
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (ref.number > 0 ? ref.number == i + 1 : ref.name == fields[i]->FieldName()) chosen[i] = true;
    return chosen;
}

}  // namespace xlsfile
