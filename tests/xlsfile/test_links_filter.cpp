// Links and filters of the exports, in the .xls workbook and the .xlsx, as
// the independent readers show them: a link column's addresses open their
// targets in the Hyperlink style, every other value stays text; the
// filter covers the heading to each sheet's last row; past a sheet's most
// links, or too long for Excel, an address stays text and is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "LinkAddress.h"
#include "Readers.h"
#include "TestSupport.h"
#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/MemDataSet.h"

using platform::String;
using platform::TMemDataSet;
using xlsfile::TExportOptions;
using xlsfile::TLayout;
using testsupport::RunProgram;

namespace {

using Lines = std::vector<std::string>;

// The values of the url column and whether each becomes a link.
struct UrlCase {
    const char* value;
    bool link;
};
const std::string TooLong = "https://example.com/" + std::string(xlsfile::LongestLinkAddress, 'x');
const UrlCase UrlCases[] = {
    {"https://example.com/a?b=1&c=2", true},
    {"mailto:someone@example.com", true},
    {"FTP://ftp.example.org/pub/x.txt", true},
    {"http://example.com/caf\xC3\xA9", true},  // an IRI: a character beyond ASCII
    {"javascript:alert(1)", false},
    {"file:///etc/passwd", false},
    {"docs/readme.html", false},
    {"see https://example.com", false},
    {"", false},
    {TooLong.c_str(), false},
};

// name, url, id: the urls above, one a record, then a NULL url.
void FillUrls(TMemDataSet& data) {
    data.AddField("name", platform::ftString);
    data.AddField("url", platform::ftString);
    data.AddField("id", platform::ftInteger);
    std::int64_t id = 0;
    for (const UrlCase& c : UrlCases) data.AppendRecord({String("n"), String(c.value), ++id});
    data.AppendRecord({String("n"), std::monostate(), ++id});
}

std::string Cell(int row, int col) { return testsupport::CellName({row, col}); }

TExportOptions LinkOptions(const TLayout& layout) {
    TExportOptions options;
    options.Layout = layout;
    options.Links = {{"url", 0}};
    options.Filter = true;
    return options;
}

const TLayout Books[] = {TLayout::Workbook(), TLayout::Xlsx()};
std::string Extension(const TLayout& layout) { return layout.IsXlsx() ? ".xlsx" : ".xls"; }

// text as a reader sees it that reads the XML of a relationship's Target as
// Latin-1 characters and leaves its escapes: each & as &amp;, each byte
// beyond ASCII a character of its own (its UTF-8 encoding).
std::string Undecoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '&') out += "&amp;";
        else if (c < 0x80) out += static_cast<char>(c);
        else out += static_cast<char>(0xC0 | c >> 6), out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A reader's lines in order, without the style lines (readers list a book's
// names, so its filters, after every sheet's links, or each after its sheet's).
Lines Sorted(Lines lines) {
    std::erase_if(lines, [](const std::string& line) { return line.rfind("STYLE\t", 0) == 0; });
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST(LinksAndFilter, ReadersOpenTheAddressesAndFindTheFilter) {
    testsupport::TempDir dir;
    for (const TLayout& layout : Books) {
        const std::string path = dir.File("links" + Extension(layout));
        TMemDataSet data;
        FillUrls(data);
        const xlsfile::TExportResult result = xlsfile::DataSetToXLS(data, path, LinkOptions(layout));
        // The address too long for Excel is counted, and named by its cell.
        EXPECT_EQ(result.Text.LinksLeft, 1u);
        EXPECT_EQ(result.Text.FirstLinkLeftRow, std::size(UrlCases));
        EXPECT_EQ(result.Text.FirstLinkLeftCol, 1u);

        Lines links;
        for (std::size_t i = 0; i < std::size(UrlCases); ++i)
            if (UrlCases[i].link)
                links.push_back("LINK\t0\t" + Cell(static_cast<int>(i) + 1, 1) + "\t" + UrlCases[i].value);
        const std::string filter = "FILTER\t0\tA1:C" + std::to_string(std::size(UrlCases) + 2);
        const std::vector<std::string> readers =
            layout.IsXlsx() ? std::vector<std::string>{"openpyxl", "poi", "sheetjs", "soffice", "gnumeric"}
                            : std::vector<std::string>{"xlrd", "poi", "sheetjs", "soffice", "gnumeric"};
        for (const std::string& reader : readers) {
            SCOPED_TRACE(path + " " + reader);
            Lines shown = testsupport::LinksAndFiltersAsShown(reader, path);
            Lines styles;
            std::erase_if(shown, [&](const std::string& line) {
                if (line.rfind("STYLE\t", 0) != 0) return false;
                styles.push_back(line);
                return true;
            });
            Lines expected;
            for (std::string line : links) {
                // LibreOffice writes a scheme in lower case, as RFC 3986 makes it.
                if (const std::size_t at = line.find("FTP:"); reader == "soffice" && at != std::string::npos)
                    line.replace(at, 4, "ftp:");
                // SheetJS reads an .xlsx relationship's Target undecoded: its
                // XML escapes stay, its UTF-8 is read as Latin-1.
                if (reader == "sheetjs" && layout.IsXlsx()) line = Undecoded(line);
                expected.push_back(line);
            }
            // Gnumeric keeps no filter of a .xls without its drop-down objects.
            if (!(reader == "gnumeric" && !layout.IsXlsx())) expected.push_back(filter);
            EXPECT_EQ(Sorted(shown), Sorted(expected));
            // The readers that tell a cell's style: each link in the Hyperlink style, underlined.
            if (reader == "xlrd" || reader == "openpyxl") {
                ASSERT_EQ(styles.size(), links.size());
                for (const std::string& style : styles)
                    EXPECT_EQ(style.substr(style.find('\t', style.find('\t', 6) + 1)), "\tHyperlink\t1");
            }
        }
        // Every cell keeps its text: a link shows the address it opens.
        const testsupport::ShownBook book =
            layout.IsXlsx() ? testsupport::ReadXlsxAsOpenpyxlShows(path) : testsupport::ReadBookAsXlrdShows(path);
        ASSERT_TRUE(book.error.empty()) << book.error;
        for (std::size_t i = 0; i + 1 < std::size(UrlCases); ++i)
            if (*UrlCases[i].value) EXPECT_EQ(book.sheets[0].cells.at({static_cast<int>(i) + 1, 1}).text, UrlCases[i].value);
    }
}

TEST(LinksAndFilter, TheXlsxPartsAreValidAndItsTargetsExternal) {
    testsupport::TempDir dir;
    const std::string path = dir.File("links.xlsx");
    TMemDataSet data;
    FillUrls(data);
    xlsfile::DataSetToXLS(data, path, LinkOptions(TLayout::Xlsx()));
    // Each part against ECMA-376's schemas (xmllint), as the writer's own tests check them.
    const testsupport::ProgramResult xmllint = RunProgram(
        {"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlsx_check.py", "schema", path,
         XLS_TEST_TOOLS_DIR "/ecma-376/OfficeOpenXML-XMLSchema-Transitional.zip"});
    EXPECT_EQ(xmllint.status, 0) << xmllint.out;
    EXPECT_NE(xmllint.out.find("valid xl/worksheets/sheet1.xml\n"), std::string::npos) << xmllint.out;
    EXPECT_NE(xmllint.out.find("valid xl/styles.xml\n"), std::string::npos) << xmllint.out;
    EXPECT_NE(xmllint.out.find("valid xl/workbook.xml\n"), std::string::npos) << xmllint.out;
    const testsupport::ShownBook poi = testsupport::ReadXlsxAsPoiShows(path);
    ASSERT_TRUE(poi.error.empty()) << poi.error;
    EXPECT_TRUE(poi.schema.invalid.empty()) << poi.schema.invalid.front();

    const testsupport::ShownPackage package = testsupport::ReadXlsxPackage(path);
    ASSERT_TRUE(package.error.empty()) << package.error;
    EXPECT_EQ(package.crc, "ok");
    EXPECT_TRUE(package.duplicateIds.empty());
    Lines external;
    for (const testsupport::ShownRelationship& r : package.relationships)
        if (r.source == "/xl/worksheets/sheet1.xml") external.push_back(r.id + " " + r.state + " " + r.target);
    Lines expected;
    int id = 0;
    for (const UrlCase& c : UrlCases)
        if (c.link) expected.push_back("rId" + std::to_string(++id) + " external " + c.value);
    EXPECT_EQ(external, expected);
}

// Each sheet of a split holds its own links, up to its most, and its own filter.
TEST(LinksAndFilter, EverySheetOfASplitHasItsFilterAndItsLinks) {
    testsupport::TempDir dir;
    for (const TLayout& layout : Books) {
        const std::string path = dir.File("split" + Extension(layout));
        TMemDataSet data;
        data.AddField("url", platform::ftString);
        for (int i = 1; i <= 5; ++i) data.AppendRecord({String("https://example.com/" + std::to_string(i))});
        TExportOptions options = LinkOptions(layout);
        options.Links = {{"", 1}};  // by number
        options.Split = true;
        options.SplitEvery = 2;
        xlsfile::DataSetToXLS(data, path, options);
        Lines expected;
        for (int sheet = 0, record = 1; sheet < 3; ++sheet) {
            for (int row = 1; row <= 2 && record <= 5; ++row, ++record)
                expected.push_back("LINK\t" + std::to_string(sheet) + "\tA" + std::to_string(row + 1) +
                                   "\thttps://example.com/" + std::to_string(record));
            expected.push_back("FILTER\t" + std::to_string(sheet) + "\tA1:A" + (sheet < 2 ? "3" : "2"));
        }
        for (const std::string& reader : {layout.IsXlsx() ? "openpyxl" : "xlrd", "poi", "sheetjs"}) {
            SCOPED_TRACE(path + " " + reader);
            EXPECT_EQ(Sorted(testsupport::LinksAndFiltersAsShown(reader, path)), Sorted(expected));
        }
    }
}

// Past Excel's 65,530 links a sheet, the addresses stay text, counted from the first.
TEST(LinksAndFilter, TheLinkPastASheetsMostStaysText) {
    testsupport::TempDir dir;
    for (const TLayout& layout : Books) {
        const std::string path = dir.File("many" + Extension(layout));
        TMemDataSet data;
        data.AddField("url", platform::ftString);
        for (std::size_t i = 0; i < xlsfile::MostLinksInASheet + 2; ++i)
            data.AppendRecord({String("https://e.com/" + std::to_string(i))});
        const xlsfile::TExportResult result = xlsfile::DataSetToXLS(data, path, LinkOptions(layout));
        EXPECT_EQ(result.Text.LinksLeft, 2u);
        EXPECT_EQ(result.Text.FirstLinkLeftRow, xlsfile::MostLinksInASheet + 1);
        const Lines shown = testsupport::LinksAndFiltersAsShown(layout.IsXlsx() ? "openpyxl" : "sheetjs", path);
        std::size_t links = 0;
        std::string last;
        for (const std::string& line : shown)
            if (line.rfind("LINK\t", 0) == 0) ++links, last = line;
        EXPECT_EQ(links, xlsfile::MostLinksInASheet);
        EXPECT_EQ(last, "LINK\t0\tA" + std::to_string(xlsfile::MostLinksInASheet + 1) + "\thttps://e.com/" +
                            std::to_string(xlsfile::MostLinksInASheet - 1));
    }
}

// Links and filters are records of a file of sheets, and a filter stands on the heading.
TEST(LinksAndFilter, TheLayoutsWithoutThemRefuseThemBeforeTheFileIsOpened) {
    struct Case {
        TLayout layout;
        bool links, filter, heading;
        const char* message;
    };
    const Case cases[] = {
        {TLayout::Classic(), true, false, true, "Links need a file of sheets: the classic and portable layouts have none"},
        {TLayout::Portable(), false, true, true, "A filter needs a file of sheets: the classic and portable layouts have none"},
        {TLayout::Workbook(), false, true, false, "A filter's buttons stand on the heading row, and the export has none"},
        {TLayout::Xlsx(), false, true, false, "A filter's buttons stand on the heading row, and the export has none"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("refused" + Extension(c.layout));
        TMemDataSet data;
        data.AddField("url", platform::ftString);
        TExportOptions options;
        options.Layout = c.layout;
        if (c.links) options.Links = {{"url", 0}};
        options.Filter = c.filter;
        options.Heading = c.heading;
        try {
            xlsfile::DataSetToXLS(data, path, options);
            ADD_FAILURE() << c.message;
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(testsupport::PathExists(path));
    }
}

// A column a sheet does not have makes no links there; the workbook's other sheets keep theirs.
TEST(LinksAndFilter, ASheetWithoutTheColumnHasNoLinks) {
    testsupport::TempDir dir;
    for (const TLayout& layout : Books) {
        const std::string path = dir.File("sheets" + Extension(layout));
        TMemDataSet plain, linked;
        plain.AddField("name", platform::ftString);
        plain.AppendRecord({String("https://example.com/plain")});
        linked.AddField("url", platform::ftString);
        linked.AppendRecord({String("https://example.com/linked")});
        xlsfile::TWorkbookExport book(path, layout);
        TExportOptions options = LinkOptions(layout);
        book.AddDataSet("Plain", plain, options);
        book.AddDataSet("Linked", linked, options);
        book.Commit();
        EXPECT_EQ(Sorted(testsupport::LinksAndFiltersAsShown(layout.IsXlsx() ? "openpyxl" : "xlrd", path)),
                  Sorted({"FILTER\t0\tA1:A2", "LINK\t1\tA2\thttps://example.com/linked", "FILTER\t1\tA1:A2"}));
    }
}
