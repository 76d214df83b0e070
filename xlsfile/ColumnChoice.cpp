#include "ColumnChoice.h"

namespace xlsfile {

std::vector<int> ColumnsChosen(const std::vector<TColumnRef>& refs, const std::vector<platform::TField*>& fields) {
    std::vector<int> chosen;
    chosen.reserve(refs.size());
    for (const TColumnRef& ref : refs) {
        int index = -1;
        if (ref.name.empty()) {
            if (ref.number >= 1 && ref.number <= fields.size()) index = static_cast<int>(ref.number - 1);
        } else {
            for (std::size_t i = 0; i < fields.size() && index < 0; ++i)
                if (fields[i]->FieldName() == ref.name) index = static_cast<int>(i);
        }
        chosen.push_back(index);
    }
    return chosen;
}

}  // namespace xlsfile
