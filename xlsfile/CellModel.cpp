#include "CellModel.h"

#include "CodePage.h"

namespace xlsfile::detail {

void FailCell(std::uint32_t row, std::uint32_t col, const std::string& why) {
    throw ECellError("Cell row " + std::to_string(std::uint64_t{row} + 1) + ", column " + std::to_string(col + 1) + " " + why);
}

void FailOutside(std::uint32_t row, std::uint32_t col, std::uint32_t lastRow, std::uint32_t columnLimit) {
    FailCell(row, col,
             "is outside the worksheet, which holds rows 1.." + std::to_string(std::uint64_t{lastRow} + 1) +
                 " and columns 1.." + std::to_string(columnLimit));
}

void FailNotUtf8(std::uint32_t row, std::uint32_t col, std::string_view text, std::size_t faultOffset) {
    throw ECellError("The text at row " + std::to_string(std::uint64_t{row} + 1) + ", column " +
                     std::to_string(col + 1) + " is not UTF-8: " + DescribeCharacter(text, faultOffset) +
                     " at byte " + std::to_string(faultOffset + 1));
}

}  // namespace xlsfile::detail
