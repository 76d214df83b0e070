// The workbook's globals, the records before the shared strings: BOF, the
// interface and the book's settings, then its formatting (FONT, FORMAT, XF,
// STYLE: the grammar wants 1 to 510 fonts, 8 to 218 formats, 16 to 4050 XFs
// and at least one style), USESELFS, a BOUNDSHEET per sheet and COUNTRY,
// then for sheets with a filter the SUPBOOK and EXTERNSHEET of this workbook
// and each one's _FilterDatabase NAME; and the XF indexes the cells name.
// Internal to the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Biff8Records.h"

namespace xlsfile::detail {

// The XF records: 16 style XFs (0 Normal, 1-14 the outline levels' styles),
// 15 the default cell XF, then the cells' own.
inline constexpr std::uint16_t XfDefault = 15;
inline constexpr std::uint16_t XfDate = 16, XfTime = 17, XfDateTime = 18, XfHeading = 19;
// The XF of a cell in each built-in row of the cell model's formats (by
// TCellFormat); a workbook's own XFs (its formats', the Hyperlink style's
// and its links') follow the heading's, in the order they were first used.
inline constexpr std::uint16_t XfOfFormat[] = {XfDefault, XfDate, XfTime, XfDateTime};
inline constexpr std::uint16_t XfFirstOwn = XfHeading + 1;

// The FORMAT records: the eight built-in currency and accounting formats
// that Excel writes in every file, with their en-US codes, then the dates'
// formats from the first index of a workbook's own ones.
struct TFormatRecord {
    std::uint16_t index;
    std::string_view code;
};
inline constexpr TFormatRecord BuiltInFormats[] = {
    {5, R"("$"#,##0_);\("$"#,##0\))"},
    {6, R"("$"#,##0_);[Red]\("$"#,##0\))"},
    {7, R"("$"#,##0.00_);\("$"#,##0.00\))"},
    {8, R"("$"#,##0.00_);[Red]\("$"#,##0.00\))"},
    {41, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
    {42, R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))"},
    {43, R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
    {44, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
};
inline constexpr std::uint16_t FormatDate = 164, FormatTime = 165, FormatDateTime = 166;
// A workbook's own formats, each a FORMAT from FormatFirstOwn on and its XF:
// the grammar's 218 FORMAT records at most leave 207 (MostOwnFormats).
inline constexpr std::uint16_t FormatFirstOwn = FormatDateTime + 1;
inline constexpr std::size_t MostOwnFormats = 218 - std::size(BuiltInFormats) - 3;

// A sheet's filter: the sheet's index from 0 and the range it covers.
struct TSheetFilter {
    std::uint16_t sheet = 0;
    biff8::TRange range;
};

// The sheets an EXTERNSHEET record has entries for, and so the sheets a
// filter may be on: the first 1,370 (a record's 8,224 bytes, 6 an entry).
inline constexpr std::size_t MostFilteredSheets = (biff8::MaxRecordData - 2) / 6;

// One of a workbook's own XFs, XfFirstOwn on: a cell XF in an own format
// (format: its index among ownFormats), the Hyperlink style's XF, or the
// links' cell XF, whose parent is that style's.
struct TOwnXf {
    enum TKind : std::uint8_t { Format, HyperlinkStyle, Link } kind = Format;
    std::uint16_t format = 0;
};

// What the globals hold beside the sheets' names.
struct TGlobalsFeatures {
    std::vector<std::string> ownFormats;  // the codes of FORMAT FormatFirstOwn on
    std::vector<TOwnXf> ownXfs;           // XF XfFirstOwn on, in order
    std::uint16_t hyperlinkStyleXf = 0;   // its XF when a link was written (the font and STYLE then too); 0 none
    std::vector<TSheetFilter> filters;    // in the sheets' order
};

// The globals of a workbook of these sheets, each BOUNDSHEET's lbPlyPos 0
// until SetSheetPositions gives it.
class TGlobals {
public:
    TGlobals(const std::vector<const biff8::TChars*>& sheetNames, const TGlobalsFeatures& features = {});
    const biff8::TBytes& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    // Each sheet's BOF, as offsets in the stream, in the sheets' order.
    void SetSheetPositions(const std::vector<std::uint64_t>& positions);

private:
    biff8::TBytes bytes_;
    std::vector<std::size_t> boundSheetAt_;  // where each BOUNDSHEET's lbPlyPos is in bytes_
};

}  // namespace xlsfile::detail
