/*
 * Collects the workbook's cell formats and writes them as the styles XML. Add maps a code to a
 * number format id through FormatId. It then returns an existing cell format with the same id and
 * weight, or appends one. Link adds the hyperlink format once. Xml reads the state as it stands,
 * so it belongs after every Add and Link call.
 */
#include "XlsxStyles.h"

#include "XmlText.h"
#include "platform/SysUtils.h"

namespace xlsfile::detail {

namespace {

// The built-in number formats (ECMA-376 Part 1, 18.8.30) a code may name.
struct TBuiltIn {
    std::uint16_t id;
    std::string_view code;
};
constexpr TBuiltIn BuiltIn[] = {
    {0, "General"}, {1, "0"},           {2, "0.00"},     {3, "#,##0"},   {4, "#,##0.00"},
    {9, "0%"},      {10, "0.00%"},      {11, "0.00E+00"}, {12, "# ?/?"}, {13, "# ?\?/?\?"},
    {14, "mm-dd-yy"}, {18, "h:mm AM/PM"}, {20, "h:mm"},  {21, "h:mm:ss"}, {22, "m/d/yy h:mm"},
    {45, "mm:ss"},  {46, "[h]:mm:ss"},  {47, "mmss.0"},  {48, "##0.0E+0"}, {49, "@"},
};
constexpr std::uint16_t FirstCustomFormat = 164;

}  // namespace

TXlsxStyles::TXlsxStyles() {
    // Added in this order so their ids are 0 to 4. The built-in General gets number format 0, and
    // the other three codes, not built in, get 164, 165 and 166.
    Add("General", false);
    Add("yyyy-mm-dd", false);
    Add("hh:mm:ss", false);
    Add("yyyy-mm-dd hh:mm:ss", false);
    Add("General", true);
}

std::uint16_t TXlsxStyles::FormatId(std::string_view code) {
    for (const TBuiltIn& b : BuiltIn)
        if (b.code == code) return b.id;
    for (const TFormat& f : formats_)
        if (f.code == code) return f.id;
    // Custom ids run on from 164 in the order the codes first come.
    const auto id = static_cast<std::uint16_t>(FirstCustomFormat + formats_.size());
    formats_.push_back({id, std::string(code)});
    return id;
}

std::uint16_t TXlsxStyles::Add(std::string_view code, bool bold) {
    // Checked before anything is looked up, so once MaxStyles formats exist even a repeated one
    // throws.
    if (styles_.size() >= MaxStyles)
        throw platform::Exception("A workbook holds at most " + std::to_string(MaxStyles) + " cell formats");
    if (code.empty()) throw platform::Exception("A number format needs a code: it was empty");
    const std::uint16_t numFmtId = FormatId(code);
    // The built-in styles are told apart by their ids, so only later ones are shared.
    for (std::size_t i = FirstShared; i < styles_.size(); ++i)
        if (styles_[i].numFmtId == numFmtId && styles_[i].bold == bold) return static_cast<std::uint16_t>(i);
    styles_.push_back({numFmtId, bold});
    return static_cast<std::uint16_t>(styles_.size() - 1);
}

std::uint16_t TXlsxStyles::Link() {
    if (link_ < 0) {
        link_ = Add("General", false);
        // The flag makes Xml give this format the link font and the Hyperlink cell style; link_
        // keeps its id for later calls.
        styles_.back().link = true;
    }
    return static_cast<std::uint16_t>(link_);
}

std::string TXlsxStyles::Xml() const {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!formats_.empty()) {
        x += "<numFmts count=\"" + std::to_string(formats_.size()) + "\">";
        for (const TFormat& f : formats_)
            x += "<numFmt numFmtId=\"" + std::to_string(f.id) + "\" formatCode=\"" + EscapeAttribute(f.code) + "\"/>";
        x += "</numFmts>";
    }
    const bool links = link_ >= 0;
    // Fonts 0 and 1 are regular and bold; with links, font 2 is the link font that the Hyperlink
    // style and the link format point to.
    x += links ? "<fonts count=\"3\">" : "<fonts count=\"2\">";
    x += "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    if (links)  // the Hyperlink style's font, as Excel's default theme colours it
        x += "<font><u/><sz val=\"11\"/><color rgb=\"FF0563C1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    x += "</fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"";
    x += links ? "2" : "1";
    x += "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
    // The Hyperlink cell style's base format, referred to as xfId 1.
    if (links) x += "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" applyFont=\"1\"/>";
    x += "</cellStyleXfs>";
    x += "<cellXfs count=\"" + std::to_string(styles_.size()) + "\">";
    for (const TStyle& s : styles_) {
        // A format's position is its id as cells name it. For example, the constructor's fifth,
        // index 4, is numFmtId 0, fontId 1 and xfId 0, with applyFont.
        x += "<xf numFmtId=\"" + std::to_string(s.numFmtId) + "\" fontId=\"" + (s.link ? "2" : s.bold ? "1" : "0") +
             "\" fillId=\"0\" borderId=\"0\" xfId=\"" + (s.link ? "1" : "0") + "\"";
        // General needs no flag; any other format says it applies its number format.
        if (s.numFmtId != 0) x += " applyNumberFormat=\"1\"";
        if (s.bold || s.link) x += " applyFont=\"1\"";
        x += "/>";
    }
    x += "</cellXfs>";
    x += links ? "<cellStyles count=\"2\">" : "<cellStyles count=\"1\">";
    x += "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>";
    if (links) x += "<cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/>";
    x += "</cellStyles></styleSheet>";
    return x;
}

}  // namespace xlsfile::detail
