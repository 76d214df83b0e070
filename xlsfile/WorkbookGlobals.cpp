#include "WorkbookGlobals.h"

#include <algorithm>

#include "CellModel.h"
#include "SharedStrings.h"

namespace xlsfile::detail {

namespace {
// FONT index 4 does not exist (readers skip it): the fifth FONT is index 5.
constexpr std::uint16_t FontBold = 5;
constexpr std::uint16_t FontLink = 6;  // blue, underlined
}  // namespace

TGlobals::TGlobals(const std::vector<const biff8::TChars*>& sheetNames, const TGlobalsFeatures& features) {
    biff8::TBytes& g = bytes_;
    biff8::PutBOF(g, biff8::BofGlobals);
    biff8::PutInterfaceHdr(g);
    biff8::PutMms(g);
    biff8::PutInterfaceEnd(g);
    biff8::PutWriteAccess(g, "XLSFile");
    biff8::PutCodePage(g);
    biff8::PutDSF(g);
    biff8::PutTabId(g, sheetNames.size());
    biff8::PutFnGroupCount(g);
    biff8::PutProtection(g);
    biff8::PutWindow1(g);
    biff8::PutBookOptions(g);
    for (int i = 0; i < 4; ++i) biff8::PutFont(g, 200, biff8::WeightNormal, "Arial");
    biff8::PutFont(g, 200, biff8::WeightBold, "Arial");
    if (features.hyperlinkStyleXf != 0) biff8::PutFont(g, 200, biff8::WeightNormal, "Arial", biff8::ColourBlue, biff8::UnderlineSingle);
    for (const TFormatRecord& format : BuiltInFormats) biff8::PutFormat(g, format.index, format.code);
    biff8::PutFormat(g, FormatDate, Formats[cfDate].code);
    biff8::PutFormat(g, FormatTime, Formats[cfTime].code);
    biff8::PutFormat(g, FormatDateTime, Formats[cfDateTime].code);
    // A code (checked, at most 254 characters) in its UTF-16 units: a
    // currency or a quoted text may be any character.
    biff8::TChars code;
    std::string composed;
    for (std::size_t i = 0; i < features.ownFormats.size(); ++i) {
        EncodeText(features.ownFormats[i], 255, code.units, composed);
        biff8::PutFormat(g, static_cast<std::uint16_t>(FormatFirstOwn + i), code);
    }
    // The style XFs as Excel has them: Normal in font 0, the outline levels'
    // styles in fonts 1 and 2, then font 0, none of them adding an attribute
    // of its own.
    biff8::PutXF(g, {0, 0, true, 0});
    for (std::uint16_t i = 1; i <= 14; ++i)
        biff8::PutXF(g, {static_cast<std::uint16_t>(i <= 2 ? 1 : i <= 4 ? 2 : 0), 0, true, 0xF4});
    biff8::PutXF(g, {0, 0, false, 0});
    biff8::PutXF(g, {0, FormatDate, false, biff8::XFUsesNumber});
    biff8::PutXF(g, {0, FormatTime, false, biff8::XFUsesNumber});
    biff8::PutXF(g, {0, FormatDateTime, false, biff8::XFUsesNumber});
    biff8::PutXF(g, {FontBold, 0, false, biff8::XFUsesFont});
    for (const TOwnXf& xf : features.ownXfs) {
        switch (xf.kind) {
        case TOwnXf::Format:
            biff8::PutXF(g, {0, static_cast<std::uint16_t>(FormatFirstOwn + xf.format), false, biff8::XFUsesNumber});
            break;
        // The Hyperlink style holds its font alone; the links' cells are of that style.
        case TOwnXf::HyperlinkStyle: biff8::PutXF(g, {FontLink, 0, true, 0xF4}); break;
        case TOwnXf::Link:
            biff8::PutXF(g, {FontLink, 0, false, biff8::XFUsesFont, features.hyperlinkStyleXf});
            break;
        }
    }
    biff8::PutBuiltInStyle(g, 0, biff8::StyleNormal);
    if (features.hyperlinkStyleXf != 0) biff8::PutBuiltInStyle(g, features.hyperlinkStyleXf, biff8::StyleHyperlink);
    biff8::PutUsesElfs(g);
    for (const biff8::TChars* name : sheetNames) boundSheetAt_.push_back(biff8::PutBoundSheet(g, 0, *name));
    biff8::PutCountry(g);
    // A _FilterDatabase name refers to its sheet through EXTERNSHEET's entry
    // of the sheet (entry i is sheet i), which refers to this workbook's SUPBOOK.
    // One EXTERNSHEET record holds the entries of the first 1,370 sheets
    // (a record's 8,224 bytes): a filter of a later sheet is left out.
    if (!features.filters.empty()) {
        const std::size_t entries = std::min<std::size_t>(sheetNames.size(), MostFilteredSheets);
        biff8::PutSelfSupBook(g, static_cast<std::uint16_t>(sheetNames.size()));
        biff8::PutExternSheet(g, static_cast<std::uint16_t>(entries));
        for (const TSheetFilter& filter : features.filters)
            if (filter.sheet < entries) biff8::PutFilterDatabaseName(g, filter.sheet, filter.sheet, filter.range);
    }
}

void TGlobals::SetSheetPositions(const std::vector<std::uint64_t>& positions) {
    for (std::size_t i = 0; i < boundSheetAt_.size() && i < positions.size(); ++i)
        biff8::Set32(bytes_.data() + boundSheetAt_[i], static_cast<std::uint32_t>(positions[i]));
}

}  // namespace xlsfile::detail
