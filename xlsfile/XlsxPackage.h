// The fixed parts of a .xlsx package (ECMA-376 Part 1 for the parts, Part 2
// for the content types and relationships), each as its whole XML text:
// small, made once a workbook. Internal to the worksheet module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlsfile::detail {

// The parts' names in the package, as the ZIP entries and the relationships name them.
inline constexpr const char* ContentTypesName = "[Content_Types].xml";
inline constexpr const char* RootRelsName = "_rels/.rels";
inline constexpr const char* CoreName = "docProps/core.xml";
inline constexpr const char* AppName = "docProps/app.xml";
inline constexpr const char* WorkbookName = "xl/workbook.xml";
inline constexpr const char* WorkbookRelsName = "xl/_rels/workbook.xml.rels";
inline constexpr const char* StylesName = "xl/styles.xml";
inline constexpr const char* SharedStringsName = "xl/sharedStrings.xml";
// xl/worksheets/sheet<n>.xml, n from 1; its relationships (the links' targets).
std::string SheetPartName(std::size_t n);
std::string SheetRelsName(std::size_t n);

// Every part's content type: the worksheets by the Default of the extension
// "xml" (so the part is written before the sheets are counted), every other
// part of that extension by an Override.
std::string ContentTypesXml();
// The package's relationships: the workbook and the two property parts.
std::string RootRelsXml();
// Created and modified at unixSeconds (UTC).
std::string CoreXml(std::int64_t unixSeconds);
// The application's properties, with the sheets' names as Excel lists them.
std::string AppXml(const std::vector<std::string>& sheetNames);
// The sheets in order, each by its relationship rId<n>; one workbook view;
// for each sheet whose filterRefs entry is a range ("A1:C20"), its hidden
// _xlnm._FilterDatabase name.
std::string WorkbookXml(const std::vector<std::string>& sheetNames, const std::vector<std::string>& filterRefs);
// rId1..rIdN the sheets, then the styles and the shared strings.
std::string WorkbookRelsXml(std::size_t sheetCount);

}  // namespace xlsfile::detail
