// The workbook's container: a compound file with one stream, written front
// to back, read back by olefile (an independent reader) at the sizes where its
// FAT and DIFAT change shape.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "CompoundFile.h"
#include "Readers.h"
#include "TestSupport.h"
#include "platform/Classes.h"

using platform::TFileStream;
using testsupport::Bytes;
using xlsfile::detail::TCompoundFile;

namespace {

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320).
class Crc32 {
public:
    Crc32() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table_[i] = c;
        }
    }
    void Add(const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) crc_ = table_[(crc_ ^ data[i]) & 0xFF] ^ (crc_ >> 8);
    }
    std::string Hex() const {
        char text[9];
        std::snprintf(text, sizeof text, "%08x", crc_ ^ 0xFFFFFFFFu);
        return text;
    }

private:
    std::array<std::uint32_t, 256> table_{};
    std::uint32_t crc_ = 0xFFFFFFFFu;
};

// Bytes that no two places of a stream share by chance (xorshift).
class Noise {
public:
    void Fill(std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            out[i] = static_cast<std::uint8_t>(state_ >> 24);
        }
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Writes a compound file whose stream holds length noisy bytes, handed over
// in pieces of every size (single bytes, sector-sized ones, blocks larger than
// the file stream's buffer); returns the stream's CRC-32.
std::string WriteNoise(const std::string& path, std::uint64_t length) {
    TFileStream out(path);
    TCompoundFile file(out);
    file.Begin(length);
    static const std::size_t pieces[] = {1, 7, 511, 512, 513, 4093, 70001, TFileStream::BufferSize + 3, 3};
    Noise noise;
    Crc32 crc;
    Bytes block;
    std::uint64_t left = length;
    for (std::size_t i = 0; left > 0; ++i) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, pieces[i % std::size(pieces)]));
        block.resize(n);
        noise.Fill(block.data(), n);
        crc.Add(block.data(), n);
        file.Write(block.data(), n);
        left -= n;
    }
    file.End();
    out.Commit();
    return crc.Hex();
}

std::string Hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

struct SizeCase {
    const char* label;
    std::uint64_t length;
    // Worked out by hand: 128 FAT entries a sector, for FAT, DIFAT,
    // directory and stream sectors; 109 FAT sectors named in the header,
    // 127 in each DIFAT sector.
    std::uint32_t fatSectors;
    std::uint32_t difatSectors;
};

constexpr std::uint64_t S = 512;
const SizeCase sizeCases[] = {
    {"the least stream: 8 sectors", 4096, 1, 0},
    {"one byte into a ninth sector", 4097, 1, 0},
    {"one FAT sector full: 1 + 1 + 126 sectors", 126 * S, 1, 0},
    {"one byte past it: a second FAT sector", 126 * S + 1, 2, 0},
    {"109 FAT sectors full, no DIFAT yet", (109 * 128 - 110) * S, 109, 0},
    {"one byte past: a 110th FAT sector and the first DIFAT sector", (109 * 128 - 110) * S + 1, 110, 1},
    {"109*128 sectors of stream", 109 * 128 * S, 110, 1},
    {"236 FAT sectors full with one DIFAT sector", (236 * 128 - 238) * S, 236, 1},
    {"one byte past: a second DIFAT sector", (236 * 128 - 238) * S + 1, 237, 2},
    {"20 MiB", 20ull << 20, 323, 2},
};

}  // namespace

TEST(CompoundFile, OlefileReadsTheStreamBackAtEverySizeWhereTheTablesChangeShape) {
    for (const SizeCase& c : sizeCases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir.File("book.xls");
        const std::string crc = WriteNoise(path, c.length);

        const std::uint64_t streamSectors = (c.length + S - 1) / S;
        const std::uint32_t directory = c.fatSectors + c.difatSectors;
        EXPECT_EQ(testsupport::ReadFileBytes(path).size(), (1 + directory + 1 + streamSectors) * S);
        const TCompoundFile::TLayout layout = TCompoundFile::LayoutFor(c.length);
        EXPECT_EQ(layout.fatSectors, c.fatSectors);
        EXPECT_EQ(layout.difatSectors, c.difatSectors);

        const testsupport::ShownContainer shown = testsupport::ReadAsOlefileShows(path);
        ASSERT_EQ(shown.error, "");
        EXPECT_EQ(shown.header, (std::vector<std::string>{"3", "62", std::to_string(c.fatSectors),
                                                          std::to_string(c.difatSectors), "0", "FFFFFFFE"}));
        ASSERT_EQ(shown.streams.size(), 1u);
        EXPECT_EQ(shown.streams[0].path, "Workbook");
        EXPECT_EQ(shown.streams[0].length, c.length);
        EXPECT_EQ(shown.streams[0].crc32, crc);
        EXPECT_EQ(shown.marks, "ok");
        EXPECT_TRUE(shown.defects.empty()) << shown.defects.front();
        // The root storage with its one child, both black, no mini stream;
        // the stream right after the directory sector.
        const std::vector<std::vector<std::string>> entries = {
            {"0", "Root Entry", "5", "1", "FFFFFFFF", "FFFFFFFF", "00000001", "FFFFFFFE", "0"},
            {"1", "Workbook", "2", "1", "FFFFFFFF", "FFFFFFFF", "FFFFFFFF", Hex8(directory + 1),
             std::to_string(c.length)},
        };
        EXPECT_EQ(shown.entries, entries);
    }
}

namespace {
// The runs of a stream written from sector front on, then its first front sectors.
std::vector<TCompoundFile::TRun> Rotated(std::uint64_t length, std::uint32_t front) {
    const auto n = static_cast<std::uint32_t>((length + S - 1) / S);
    std::vector<TCompoundFile::TRun> runs;
    if (front < n) runs.push_back({front, n - front});
    if (front > 0) runs.push_back({0, front});
    return runs;
}
}  // namespace

// A stream written from its middle: the header's place, the stream from
// sector front on, then its first front sectors; the tables after them.
// Its sizes take the FAT to a second sector and the DIFAT past the header.
TEST(CompoundFile, OlefileReadsAStreamWrittenFromItsMiddleInItsOrder) {
    struct Case {
        const char* label;
        std::uint64_t length;
        std::uint32_t front;
        std::uint32_t fatSectors, difatSectors;
    };
    const Case cases[] = {
        {"the least stream, not turned", 4096, 0, 1, 0},
        {"the least stream, its first sector last", 4096, 1, 1, 0},
        {"a part sector at the end, all but the last sector moved", 5000, 9, 1, 0},
        {"every sector moved", 5120, 10, 1, 0},
        {"a second FAT sector", 126 * S + 1, 40, 2, 0},
        {"the first DIFAT sector", (109 * 128 - 110) * S + 1, 3, 110, 1},
        {"20 MiB, a megabyte moved", 20ull << 20, 2048, 323, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir.File("book.xls");
        Bytes stream(c.length);
        Noise().Fill(stream.data(), stream.size());
        Crc32 crc;
        crc.Add(stream.data(), stream.size());
        {
            TFileStream out(path);
            const Bytes place(TCompoundFile::HeaderSize, 0);
            out.Write(place.data(), place.size());
            const std::size_t moved = std::size_t{c.front} * S;
            out.Write(stream.data() + moved, stream.size() - moved);
            const std::array<std::uint8_t, S> zeros{};
            out.Write(zeros.data(), (S - c.length % S) % S);
            out.Write(stream.data(), moved);
            TCompoundFile::FinishMapped(out, c.length, Rotated(c.length, c.front));
            out.Commit();
        }
        const testsupport::ShownContainer shown = testsupport::ReadAsOlefileShows(path);
        ASSERT_EQ(shown.error, "");
        EXPECT_EQ(shown.header, (std::vector<std::string>{"3", "62", std::to_string(c.fatSectors),
                                                          std::to_string(c.difatSectors), "0", "FFFFFFFE"}));
        ASSERT_EQ(shown.streams.size(), 1u);
        EXPECT_EQ(shown.streams[0].length, c.length);
        EXPECT_EQ(shown.streams[0].crc32, crc.Hex());
        EXPECT_EQ(shown.marks, "ok");
        EXPECT_TRUE(shown.defects.empty()) << shown.defects.front();
        const std::uint64_t sectors = (c.length + S - 1) / S;
        EXPECT_EQ(testsupport::ReadFileBytes(path).size(), (1 + sectors + c.fatSectors + c.difatSectors + 1) * S);
        // The stream starts where its first sector was put: after the others.
        ASSERT_EQ(shown.entries.size(), 2u);
        EXPECT_EQ(shown.entries[1][7], Hex8(static_cast<std::uint32_t>(c.front == 0 ? 0 : sectors - c.front)));
    }
    // What cannot make a file: a file of another length than the sectors, runs past them.
    testsupport::TempDir dir;
    TFileStream out(dir.File("short.xls"));
    const Bytes some(TCompoundFile::HeaderSize + 7 * S, 0);
    out.Write(some.data(), some.size());
    EXPECT_THROW(TCompoundFile::FinishMapped(out, 4096, Rotated(4096, 0)), platform::Exception);
    EXPECT_THROW(TCompoundFile::FinishMapped(out, 4096, {{0, 9}}), platform::Exception);
}

TEST(CompoundFile, HeaderAndDirectoryHoldEveryFieldAsTheFormatFixesIt) {
    testsupport::TempDir dir;
    const std::string path = dir.File("book.xls");
    WriteNoise(path, 5000);
    const Bytes file = testsupport::ReadFileBytes(path);
    ASSERT_EQ(file.size(), 13 * S);  // header, FAT, directory, 10 stream sectors
    // Signature, zero CLSID, version 3.62, FFFE, shifts 9 and 6, reserved,
    // 0 directory sectors, 1 FAT sector, directory at 1, transaction 0,
    // cutoff 4096, no mini FAT, no DIFAT, FAT sector 0 and 108 free slots.
    Bytes expected = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    expected.resize(24, 0);
    for (std::uint8_t b : {0x3E, 0x00, 0x03, 0x00, 0xFE, 0xFF, 0x09, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0,
                           0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})
        expected.push_back(b);
    expected.resize(512, 0xFF);
    EXPECT_EQ(testsupport::Hex(Bytes(file.begin(), file.begin() + 512)), testsupport::Hex(expected));

    // The FAT: itself, the directory's one-sector chain, the stream's chain
    // of sectors 2..11, then free.
    auto fat = [&](std::size_t i) {
        const std::size_t at = 512 + 4 * i;
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
               std::uint32_t{file[at + 3]} << 24;
    };
    EXPECT_EQ(fat(0), 0xFFFFFFFDu);
    EXPECT_EQ(fat(1), 0xFFFFFFFEu);
    for (std::size_t i = 2; i < 11; ++i) EXPECT_EQ(fat(i), i + 1) << i;
    EXPECT_EQ(fat(11), 0xFFFFFFFEu);
    for (std::size_t i = 12; i < 128; ++i) EXPECT_EQ(fat(i), 0xFFFFFFFFu) << i;

    // The names in UTF-16LE with their lengths in bytes, terminator included;
    // the two free entries all zero but their links.
    const std::size_t d = 1024;
    EXPECT_EQ(file[d + 0], 'R');
    EXPECT_EQ(file[d + 1], 0);
    EXPECT_EQ(file[d + 18], 'y');
    EXPECT_EQ(file[d + 20] | file[d + 21], 0);
    EXPECT_EQ(file[d + 64], 22);
    EXPECT_EQ(file[d + 128 + 14], 'k');
    EXPECT_EQ(file[d + 128 + 64], 18);
    for (std::size_t e = 2; e < 4; ++e) {
        for (std::size_t i = 0; i < 128; ++i) {
            const bool link = i >= 68 && i < 80;
            EXPECT_EQ(file[d + 128 * e + i], link ? 0xFF : 0) << "entry " << e << " byte " << i;
        }
    }
    // The stream after the header, the FAT and the directory: sector 2.
    EXPECT_EQ(TCompoundFile::LayoutFor(5000).StreamOffset(), 1536u);
    EXPECT_EQ(TCompoundFile::LayoutFor(5000).fileSize, file.size());
    // The padding after the stream's last byte: zeros to the sector's end.
    for (std::size_t i = 1536 + 5000; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
}

TEST(CompoundFile, RefusesWhatWouldMakeABrokenFile) {
    testsupport::TempDir dir;
    struct Case {
        const char* label;
        void (*act)(TCompoundFile&);
        const char* message;
    };
    const Case cases[] = {
        {"a stream for the mini stream", [](TCompoundFile& f) { f.Begin(4095); }, "4096 to 2147483648 bytes, not 4095"},
        {"a stream past version 3's limit", [](TCompoundFile& f) { f.Begin(0x80000001ull); }, "not 2147483649"},
        {"bytes before Begin", [](TCompoundFile& f) { f.Write("x", 1); }, "between Begin and End"},
        {"Begin twice", [](TCompoundFile& f) { f.Begin(4096); f.Begin(4096); }, "begun twice"},
        {"more bytes than announced",
         [](TCompoundFile& f) {
             f.Begin(4096);
             const Bytes block(4097, 0);
             f.Write(block.data(), block.size());
         },
         "passes the 4096 bytes"},
        {"fewer bytes than announced",
         [](TCompoundFile& f) {
             f.Begin(4096);
             f.Write("x", 1);
             f.End();
         },
         "holds 1 bytes, not the 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TFileStream out(dir.File("refused.xls"));
        TCompoundFile file(out);
        try {
            c.act(file);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that has bytes already cannot hold a compound file at its start.
    TFileStream out(dir.File("late.xls"));
    out.Write("x", 1);
    TCompoundFile late(out);
    EXPECT_THROW(late.Begin(4096), platform::Exception);
}

namespace {

void ExpectSameBook(const testsupport::ShownBook& shown, const testsupport::ShownBook& original) {
    ASSERT_EQ(shown.error, "");
    ASSERT_EQ(shown.sheets.size(), original.sheets.size());
    for (std::size_t i = 0; i < shown.sheets.size(); ++i) {
        const testsupport::ShownSheet& a = shown.sheets[i];
        const testsupport::ShownSheet& b = original.sheets[i];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.cells, b.cells);
        EXPECT_EQ(a.widths, b.widths);
        EXPECT_EQ(a.pane, b.pane);
        EXPECT_EQ(a.boldHeading, b.boldHeading);
    }
}

}  // namespace

// A workbook stream that another program wrote (xlwt), put in this container
// as it is and padded with zeros to need two DIFAT sectors (a reader stops at
// the last sheet's EOF record, and xlwt pads its own with zeros): every reader
// shows the same book as from the original file.
TEST(CompoundFile, EveryReaderShowsAWorkbookInThisContainerAsInTheOriginal) {
    testsupport::TempDir dir;
    const std::string original = dir.File("original.xls");
    ASSERT_EQ(testsupport::MakeWorkbookFixture(original), "");
    std::string error;
    const Bytes stream = testsupport::ReadStreamAsOlefileGives(original, "Workbook", error);
    ASSERT_EQ(error, "");
    ASSERT_GE(stream.size(), TCompoundFile::MinStreamLength);

    struct Reader {
        const char* label;
        testsupport::ShownBook (*read)(const std::string&);
    };
    const Reader readers[] = {{"xlrd", testsupport::ReadBookAsXlrdShows},
                              {"POI", testsupport::ReadBookAsPoiShows},
                              {"SheetJS", testsupport::ReadBookAsSheetJSShows},
                              {"Gnumeric", testsupport::ReadBookAsGnumericShows},
                              {"LibreOffice", testsupport::ReadBookAsLibreOfficeShows}};
    std::vector<testsupport::ShownBook> originals;
    for (const Reader& r : readers) originals.push_back(r.read(original));

    // Padded to one byte past two DIFAT sectors' start: the chain from the
    // first to the second, which names one FAT sector.
    for (const std::uint64_t length : {std::uint64_t{stream.size()}, (236 * 128 - 238) * S + 1}) {
        SCOPED_TRACE(length);
        const std::string path = dir.File("rewrapped-" + std::to_string(length) + ".xls");
        {
            TFileStream out(path);
            TCompoundFile file(out);
            file.Begin(length);
            file.Write(stream.data(), stream.size());
            const Bytes zeros(static_cast<std::size_t>(length - stream.size()), 0);
            file.Write(zeros.data(), zeros.size());
            file.End();
            out.Commit();
        }
        EXPECT_EQ(testsupport::ReadAsOlefileShows(path).header.at(3), length > stream.size() ? "2" : "0");
        for (std::size_t i = 0; i < std::size(readers); ++i) {
            SCOPED_TRACE(readers[i].label);
            ExpectSameBook(readers[i].read(path), originals[i]);
        }
        EXPECT_EQ(testsupport::PandasFormatOf(path), "xls");
    }
}

// A stream written in runs of sectors in any order (as a workbook's cells
// and shared strings come in turns): olefile reads it in the stream's order.
TEST(CompoundFile, OlefileReadsAStreamWrittenInRunsInAnyOrder) {
    using TRun = TCompoundFile::TRun;
    struct Case {
        const char* label;
        std::uint64_t length;
        std::vector<TRun> runs;  // in the file's order
    };
    const Case cases[] = {
        {"one run", 5000, {{0, 10}}},
        {"every sector on its own, backwards", 4096, {{7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}},
        {"two regions taking turns, the front last",
         300 * S + 17,
         {{40, 30}, {200, 50}, {70, 30}, {250, 51}, {100, 100}, {0, 40}}},
        {"the last sector first", 126 * S + 1, {{126, 1}, {0, 126}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir.File("book.xls");
        const std::uint64_t sectors = (c.length + S - 1) / S;
        Bytes stream(sectors * S, 0);
        Noise().Fill(stream.data(), c.length);
        Crc32 crc;
        crc.Add(stream.data(), c.length);
        {
            TFileStream out(path);
            const Bytes place(TCompoundFile::HeaderSize, 0);
            out.Write(place.data(), place.size());
            for (const TRun& r : c.runs) out.Write(stream.data() + std::size_t{r.first} * S, std::size_t{r.count} * S);
            TCompoundFile::FinishMapped(out, c.length, c.runs);
            out.Commit();
        }
        const testsupport::ShownContainer shown = testsupport::ReadAsOlefileShows(path);
        ASSERT_EQ(shown.error, "");
        ASSERT_EQ(shown.streams.size(), 1u);
        EXPECT_EQ(shown.streams[0].length, c.length);
        EXPECT_EQ(shown.streams[0].crc32, crc.Hex());
        EXPECT_EQ(shown.marks, "ok");
        EXPECT_TRUE(shown.defects.empty()) << shown.defects.front();
    }
    // Runs that miss a sector, or hold one twice, make no file.
    for (const std::vector<TRun>& runs : {std::vector<TRun>{{0, 3}, {4, 5}}, std::vector<TRun>{{0, 5}, {4, 3}}}) {
        testsupport::TempDir dir;
        TFileStream out(dir.File("wrong.xls"));
        const Bytes some(TCompoundFile::HeaderSize + 8 * S, 0);
        out.Write(some.data(), some.size());
        EXPECT_THROW(TCompoundFile::FinishMapped(out, 4096, runs), platform::Exception);
    }
}
