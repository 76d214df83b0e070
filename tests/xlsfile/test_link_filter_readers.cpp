// The link and filter records as independent readers take them: a workbook
// the writer made, with HLINK, the _FilterDatabase NAME (and the SUPBOOK and
// EXTERNSHEET it needs) and AUTOFILTERINFO put in where MS-XLS's grammar
// has them, every offset the stream holds moved with its record, read back
// by xlrd, and by LibreOffice and Gnumeric through the .xlsx each makes of
// it (openpyxl reading that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Biff8Records.h"
#include "CompoundFile.h"
#include "Readers.h"
#include "TestSupport.h"
#include "XLSWorkbook.h"
#include "platform/Classes.h"

namespace b = xlsfile::biff8;
using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::RunProgram;

namespace {

// One record of the stream: where it was (-1 for one put in), its id and data.
struct Placed {
    long old = -1;
    std::uint16_t id = 0;
    Bytes data;
};

std::uint32_t Get32(const Bytes& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
void Set32(Bytes& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The records that an encoder appends, as Placed ones.
std::vector<Placed> Records(const b::TBytes& bytes) {
    std::vector<Placed> out;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        Placed p;
        p.id = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
        p.data.assign(bytes.begin() + static_cast<long>(at + 4), bytes.begin() + static_cast<long>(at + 4 + length));
        out.push_back(std::move(p));
        at += 4 + length;
    }
    return out;
}

// The stream with the globals' and the sheet's new records put in: before
// the SST, before DIMENSIONS, before the sheet's EOF. Each offset the stream
// holds (BOUNDSHEET's, INDEX's, EXTSST's) then points where its record went.
Bytes Spliced(const Bytes& stream, const b::TBytes& globals, const b::TBytes& head, const b::TBytes& tail) {
    std::vector<Placed> records;
    std::size_t at = 0;
    int eofs = 0;
    while (eofs < 2 && at + 4 <= stream.size()) {
        Placed p;
        p.old = static_cast<long>(at);
        p.id = static_cast<std::uint16_t>(stream[at] | stream[at + 1] << 8);
        const std::size_t length = stream[at + 2] | stream[at + 3] << 8;
        p.data.assign(stream.begin() + static_cast<long>(at + 4), stream.begin() + static_cast<long>(at + 4 + length));
        at += 4 + length;
        if (p.id == b::IdEOF) ++eofs;
        records.push_back(std::move(p));
    }
    const Bytes rest(stream.begin() + static_cast<long>(at), stream.end());  // the padding to the stream's least length
    std::vector<Placed> out;
    eofs = 0;
    for (Placed& p : records) {
        const std::vector<Placed> before = p.id == b::IdSST          ? Records(globals)
                                           : p.id == b::IdDimensions ? Records(head)
                                           : p.id == b::IdEOF && eofs == 1 ? Records(tail)
                                                                           : std::vector<Placed>{};
        out.insert(out.end(), before.begin(), before.end());
        if (p.id == b::IdEOF) ++eofs;
        out.push_back(std::move(p));
    }
    std::vector<long> placedAt;
    long offset = 0;
    for (const Placed& p : out) {
        placedAt.push_back(offset);
        offset += 4 + static_cast<long>(p.data.size());
    }
    const auto moved = [&](std::uint32_t old) {
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i].old >= 0 && old >= out[i].old && old < out[i].old + 4 + static_cast<long>(out[i].data.size()))
                return static_cast<std::uint32_t>(placedAt[i] + (old - out[i].old));
        ADD_FAILURE() << "no record at " << old;
        return old;
    };
    for (Placed& p : out) {
        if (p.id == b::IdBoundSheet) Set32(p.data, 0, moved(Get32(p.data, 0)));
        if (p.id == b::IdIndex)
            for (std::size_t f = 12; f + 4 <= p.data.size(); f += 4) Set32(p.data, f, moved(Get32(p.data, f)));
        if (p.id == b::IdExtSST)
            for (std::size_t f = 2; f + 8 <= p.data.size(); f += 8) Set32(p.data, f, moved(Get32(p.data, f)));
    }
    Bytes result;
    for (const Placed& p : out) {
        result.push_back(static_cast<std::uint8_t>(p.id & 0xFF));
        result.push_back(static_cast<std::uint8_t>(p.id >> 8));
        result.push_back(static_cast<std::uint8_t>(p.data.size() & 0xFF));
        result.push_back(static_cast<std::uint8_t>(p.data.size() >> 8));
        result.insert(result.end(), p.data.begin(), p.data.end());
    }
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

void WriteCompoundFile(const std::string& path, const Bytes& stream) {
    platform::TFileStream out(path);
    xlsfile::detail::TCompoundFile file(out);
    file.Begin(stream.size());
    file.Write(stream.data(), stream.size());
    file.End();
    out.Commit();
}

// The dump's lines but its cells' styles, which this test leaves to the exports' tests.
std::vector<std::string> Lines(const ProgramResult& r) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        if (r.out.compare(start, 6, "STYLE\t") != 0) lines.push_back(r.out.substr(start, end - start));
    return lines;
}

// The .xlsx that LibreOffice or Gnumeric makes of path, as openpyxl shows its links and filter.
std::vector<std::string> ThroughXlsx(const std::string& reader, const std::string& path,
                                     const testsupport::TempDir& dir) {
    const std::string xlsx = dir.File(reader + ".xlsx");
    ProgramResult r;
    if (reader == "soffice") {
        r = RunProgram({"soffice", "-env:UserInstallation=file://" + dir.File("profile"), "--headless", "--norestore",
                        "--convert-to", "xlsx", "--outdir", dir.File("lo"), path},
                       {"HOME=" + dir.Path()});
        const std::string made = dir.File("lo/links.xlsx");
        if (testsupport::PathExists(made)) testsupport::WriteFileBytes(xlsx, testsupport::ReadFileBytes(made));
    } else {
        r = RunProgram({"ssconvert", "--export-type=Gnumeric_Excel:xlsx2", path, xlsx});
    }
    if (!testsupport::PathExists(xlsx)) return {reader + " failed: " + r.err};
    return Lines(RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/links_filter_dump.py", "xlsx", xlsx}));
}

}  // namespace

TEST(LinkFilterReaders, ReadersOpenTheLinksAndFindTheFilter) {
    testsupport::TempDir dir;
    const std::string plain = dir.File("plain.xls"), path = dir.File("links.xls");
    {
        xlsfile::TWorkbookWriter w(plain);
        w.AddSheet("Links");
        w.CellHeading(0, 0, "name");
        w.CellHeading(0, 1, "url");
        w.CellStr(1, 0, "Example");
        w.CellStr(1, 1, "https://example.com/a?b=1");
        w.CellStr(2, 0, "Mail");
        w.CellStr(2, 1, "mailto:someone@example.com");
        w.Commit();
    }
    std::string error;
    const Bytes stream = testsupport::ReadStreamAsOlefileGives(plain, "Workbook", error);
    ASSERT_TRUE(error.empty()) << error;
    b::TBytes globals, head, tail;
    b::PutSelfSupBook(globals, 1);
    b::PutExternSheet(globals, 1);
    b::PutFilterDatabaseName(globals, 0, 0, {0, 2, 0, 1});
    b::PutAutoFilterInfo(head, 2);
    b::PutHLink(tail, 1, 1, b::Ascii("https://example.com/a?b=1"));
    b::PutHLink(tail, 2, 1, b::Ascii("mailto:someone@example.com"));
    WriteCompoundFile(path, Spliced(stream, globals, head, tail));

    const std::vector<std::string> xlrd =
        Lines(RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/links_filter_dump.py", "xlrd", path}));
    EXPECT_EQ(xlrd, (std::vector<std::string>{"LINK\t0\tB2\thttps://example.com/a?b=1",
                                              "LINK\t0\tB3\tmailto:someone@example.com",
                                              "NAME\t_FilterDatabase\t1\t0\tA1:B3"}));
    // The cells keep their text: a link shows the cell's own; POI reads the
    // book with the records in it.
    for (const auto& shown : {testsupport::ReadBookAsXlrdShows(path), testsupport::ReadBookAsPoiShows(path)}) {
        ASSERT_TRUE(shown.error.empty()) << shown.error;
        ASSERT_EQ(shown.sheets.size(), 1u);
        EXPECT_EQ(shown.sheets[0].cells.at({1, 1}).text, "https://example.com/a?b=1");
        EXPECT_EQ(shown.sheets[0].cells.at({2, 1}).text, "mailto:someone@example.com");
    }
    const std::vector<std::string> links = {"LINK\t0\tB2\thttps://example.com/a?b=1",
                                            "LINK\t0\tB3\tmailto:someone@example.com"};
    std::vector<std::string> linksAndFilter = links;
    linksAndFilter.push_back("FILTER\t0\tA1:B3");
    EXPECT_EQ(ThroughXlsx("soffice", path, dir), linksAndFilter);
    // Gnumeric keeps a sheet's filter only when the sheet also holds its
    // drop-down objects (OBJ records of the buttons), which these records leave out.
    EXPECT_EQ(ThroughXlsx("ssconvert", path, dir), links);
}
