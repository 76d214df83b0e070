// The styles part of a .xlsx workbook (xl/styles.xml): two fonts (regular
// and bold), the fills and border every workbook has, one cell style
// (Normal), and the cell formats in the order of their ids: General, the
// date, the time, the date and time, the bold heading, then each one added.
// With links, a third font (blue, underlined), the Hyperlink cell style and
// its cell format, added as the first link asks for it.
// A number format code Excel has built in keeps its built-in id; any other
// gets one from 164 on. Internal to the worksheet module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsfile::detail {

class TXlsxStyles {
public:
    // Excel's most cell formats in a workbook.
    static constexpr std::size_t MaxStyles = 64000;

    TXlsxStyles();
    // The cell format of a number format code (as Excel writes it, e.g.
    // "0.00" or "yyyy-mm-dd"), bold or not: a new one, or the one added
    // earlier with the same code and weight. Returns its id.
    std::uint16_t Add(std::string_view code, bool bold);
    std::size_t Count() const { return styles_.size(); }
    // The cell format of links, in the Hyperlink cell style: made at the first call.
    std::uint16_t Link();
    std::string Xml() const;

private:
    static constexpr std::size_t FirstShared = 5;  // after the five built in
    struct TStyle {
        std::uint16_t numFmtId;
        bool bold;
        bool link = false;
    };
    struct TFormat {
        std::uint16_t id;
        std::string code;
    };
    std::uint16_t FormatId(std::string_view code);
    std::vector<TStyle> styles_;
    std::vector<TFormat> formats_;  // the codes of their own, from 164
    int link_ = -1;                 // the links' cell format, once made
};

}  // namespace xlsfile::detail
