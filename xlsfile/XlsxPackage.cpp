/*
 * Builds the fixed parts of the package as whole XML strings: the content types, the package and
 * workbook relationships, the two document-property parts and the workbook itself. Each function
 * starts from the same XML declaration and returns a complete document, which the book deflates as
 * one part. The numbering must agree across parts: the workbook gives sheet i the relationship
 * rId<i>, WorkbookRelsXml points rId<i> at worksheets/sheet<i>.xml, and SheetPartName names the
 * ZIP entry with that same number. The root relationships live in a separate part, so their rId1
 * to rId3 never clash with the workbook's ids.
 */
#include "XlsxPackage.h"

#include <ctime>

#include "XmlText.h"

namespace xlsfile::detail {

namespace {
constexpr std::string_view Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view RelationshipsOpen =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view OfficeRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// One Relationship element. The package flag switches the type's namespace from the officeDocument
// one to the package metadata one, which the core properties need. For example, id 1, type
// "officeDocument" and target "xl/workbook.xml" give Id="rId1" with that type appended to the
// office namespace. The target is written unescaped, and the callers here pass only fixed part
// names.
std::string Relationship(std::size_t id, std::string_view type, std::string_view target, bool package = false) {
    std::string r = "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
    r += package ? "http://schemas.openxmlformats.org/package/2006/relationships/metadata/" : OfficeRelationship;
    r += type;
    r += "\" Target=\"";
    r += target;
    r += "\"/>";
    return r;
}

// Formats seconds since the Unix epoch as UTC in the W3CDTF form "YYYY-MM-DDTHH:MM:SSZ", which
// needs 20 characters plus the terminator within the 32-byte buffer. gmtime_r is the POSIX
// reentrant form, so no shared static tm is touched.
std::string W3cTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}
}  // namespace

std::string SheetPartName(std::size_t n) { return "xl/worksheets/sheet" + std::to_string(n) + ".xml"; }
std::string SheetRelsName(std::size_t n) { return "xl/worksheets/_rels/sheet" + std::to_string(n) + ".xml.rels"; }

namespace {
// 'Sheet 1'!$A$1:$C$20: a range of a sheet as a formula names it absolutely,
// the name quoted (a ' in it doubled).
std::string SheetRange(const std::string& sheet, const std::string& ref) {
    std::string quoted = "'";
    // Each apostrophe in the name is doubled inside the quotes, so a sheet named It's becomes
    // 'It''s'!.
    for (char c : sheet) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'!";
    // Splits a cell at its first digit and puts a $ before the column letters and another before
    // the row, so C20 becomes $C$20.
    const auto absolute = [](std::string_view cell) {
        const std::size_t digit = cell.find_first_of("0123456789");
        return "$" + std::string(cell.substr(0, digit)) + "$" + std::string(cell.substr(digit));
    };
    // The ref is split at its colon into two cells, and each is made absolute, so "A1:C20" becomes
    // $A$1:$C$20.
    const std::size_t colon = ref.find(':');
    return quoted + absolute(std::string_view(ref).substr(0, colon)) + ":" +
           absolute(std::string_view(ref).substr(colon + 1));
}
}  // namespace

std::string ContentTypesXml() {
    std::string x(Declaration);
    // The Default for "xml" claims every worksheet at once, so this part can be written at the
    // first sheet, before the sheets are counted. Each other .xml part then needs its own
    // Override, or readers would take it for a worksheet.
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "</Types>";
    return x;
}

std::string RootRelsXml() {
    std::string x(Declaration);
    x += RelationshipsOpen;
    x += Relationship(1, "officeDocument", WorkbookName);
    x += Relationship(2, "core-properties", CoreName, true);
    x += Relationship(3, "extended-properties", AppName);
    x += "</Relationships>";
    return x;
}

std::string CoreXml(std::int64_t unixSeconds) {
    const std::string when = W3cTime(unixSeconds);
    std::string x(Declaration);
    x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + when + "</dcterms:created>"
         "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + when + "</dcterms:modified>"
         "</cp:coreProperties>";
    return x;
}

std::string AppXml(const std::vector<std::string>& sheetNames) {
    const std::string n = std::to_string(sheetNames.size());
    std::string x(Declaration);
    x += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
         "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
         "</vt:variant><vt:variant><vt:i4>" + n + "</vt:i4></vt:variant></vt:vector></HeadingPairs>"
         "<TitlesOfParts><vt:vector size=\"" + n + "\" baseType=\"lpstr\">";
    // The names go in the order the sheets were added, matching the count n given both in
    // HeadingPairs and in the vector's size.
    for (const std::string& name : sheetNames) x += "<vt:lpstr>" + EscapeAttribute(name) + "</vt:lpstr>";
    x += "</vt:vector></TitlesOfParts><LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
         "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>16.0300</AppVersion></Properties>";
    return x;
}

std::string WorkbookXml(const std::vector<std::string>& sheetNames, const std::vector<std::string>& filterRefs) {
    std::string x(Declaration);
    x += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<bookViews><workbookView/></bookViews><sheets>";
    for (std::size_t i = 0; i < sheetNames.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        // sheetId and r:id are both i+1, so the first sheet is rId1, which is the id
        // WorkbookRelsXml gives to worksheets/sheet1.xml.
        x += "<sheet name=\"" + EscapeAttribute(sheetNames[i]) + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    }
    x += "</sheets>";
    bool names = false;
    // The loop stops at the shorter of the two vectors. The definedNames element is opened at the
    // first sheet that has a filter and only closed if one was opened, so a workbook with no
    // filters has no empty element. localSheetId is 0-based, unlike sheetId.
    for (std::size_t i = 0; i < sheetNames.size() && i < filterRefs.size(); ++i) {
        if (filterRefs[i].empty()) continue;
        if (!names) x += "<definedNames>";
        names = true;
        x += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) + "\" hidden=\"1\">" +
             EscapeAttribute(SheetRange(sheetNames[i], filterRefs[i])) + "</definedName>";
    }
    if (names) x += "</definedNames>";
    x += "</workbook>";
    return x;
}

std::string WorkbookRelsXml(std::size_t sheetCount) {
    std::string x(Declaration);
    x += RelationshipsOpen;
    for (std::size_t i = 1; i <= sheetCount; ++i)
        x += Relationship(i, "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
    // Styles and shared strings take the two ids after the sheets, so three sheets give styles
    // rId4 and shared strings rId5.
    x += Relationship(sheetCount + 1, "styles", "styles.xml");
    x += Relationship(sheetCount + 2, "sharedStrings", "sharedStrings.xml");
    x += "</Relationships>";
    return x;
}

}  // namespace xlsfile::detail
