// Where each part of a workbook's stream starts, from every part's size:
// the globals, the shared strings' records (SST, CONTINUE, EXTSST), the
// globals' EOF, then each sheet's head, cell table and tail. Internal to the
// worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SharedStrings.h"
#include "WorkbookSheet.h"

namespace xlsfile::detail {

struct TStreamPlan {
    std::vector<std::uint64_t> sheetAt;  // each sheet's BOF
    std::uint64_t cellsAt = 0;           // the first sheet's cell table
    std::uint64_t total = 0;             // the stream's length
};

// Lays the stream out, adding to strings what the layout needs of strings
// no cell refers to: a stream shorter than a compound file's smallest
// ordinary stream (which would belong in the mini stream) gets them until
// it is long enough; with cellsOnSector (the first sheet's cells are in the
// file already, from a sector on), until those cells start a sector of the
// stream, and the SST record's last string, once the records after it went
// into the file, is sized so that they start one. Raises platform::Exception
// for a stream past the compound file's 2 GiB, or that no padding lays out.
TStreamPlan LayOutStream(const std::vector<TSheet>& sheets, TSharedStrings& strings, std::size_t globalsSize,
                         std::size_t eofSize, bool cellsOnSector);

}  // namespace xlsfile::detail
