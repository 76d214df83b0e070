// The workbook writer's cells as the exports reach them: each kind of cell
// the model decides, written by the writer's own inline bodies, and the
// sheet's report the model counts in. Internal to the worksheet module.
#pragma once

#include "CellModel.h"
#include "XLSWorkbook.h"

namespace xlsfile::detail {

// A workbook holds every kind of value as what it is, booleans too.
inline constexpr TKindTable WorkbookKinds = TypedKinds(TCellKind::Boolean);

// Each kind of cell, out of line (the writer's state is its own).
struct TWorkbookAccess {
    static void Text(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::string_view text,
                     std::uint16_t xf);
    static void Heading(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::string_view text);
    static void Integer(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::int64_t value,
                        std::uint16_t xf);
    static void Number(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, double value, std::uint16_t xf);
    static void Boolean(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, bool value);
    // A moment in the XF of its format, which shows it in shown characters.
    static void Moment(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, double value, std::uint16_t xf,
                       std::uint8_t shown);
    // The XF of a cell in the number format code (its FORMAT and XF are
    // written at the commit: a code may be added until then).
    static std::uint16_t AddFormat(TWorkbookWriter& book, std::string_view code);
    // A text that is a link to itself, in the Hyperlink style.
    static void Link(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::string_view text);
    // Filter buttons on the current sheet's heading over its first columns.
    static void Filter(TWorkbookWriter& book, std::uint16_t columns);
    static TTextReport& Report(TWorkbookWriter& book);
};

}  // namespace xlsfile::detail
