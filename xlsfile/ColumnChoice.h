// Which column of a sheet a column reference (TColumnRef: a heading's name
// or a number from 1) chooses, for the options that name columns (a
// number format, links). Internal to the worksheet module.
#pragma once

#include <vector>

#include "XLSFile.h"

namespace xlsfile {

// For each of refs, in order, the 0-based index of the column it chooses
// among fields, or -1 where the sheet has none: a name the first field
// whose name is that text exactly (as the heading writes it), a number the
// field of that number when the sheet has that many.
std::vector<int> ColumnsChosen(const std::vector<TColumnRef>& refs, const std::vector<platform::TField*>& fields);

}  // namespace xlsfile
