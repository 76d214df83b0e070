// Which columns of a table a choice of columns names (a --link, a
// --format, a TExportOptions' list): by the name its heading shows, or by
// its number from 1. Internal: not installed.
#pragma once

#include <vector>

#include "XLSFile.h"

namespace xlsfile {

// Per field of fields, whether one of refs names it: a name the field's
// name equals exactly, or its number from 1.
std::vector<bool> ColumnsChosen(const std::vector<TColumnRef>& refs, const std::vector<platform::TField*>& fields);

}  // namespace xlsfile
