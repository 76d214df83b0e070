// The workbook writer: cells buffered a block of 32 rows at a time (ROW
// records, then the cells, then DBCELL, as the cell table of a worksheet
// has them), each block handed to a scratch file; the shared strings to
// another. Commit() knows every size and offset and writes the stream in
// one pass: the globals, the SST, EXTSST, EOF, then each sheet's head (BOF,
// INDEX, its settings, COLINFO, DIMENSIONS), its blocks and its tail
// (WINDOW2, PANE, SELECTION, EOF).
#include "XLSWorkbook.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Biff8Records.h"
#include "CodePage.h"
#include "CompoundFile.h"
#include "Layout.h"
#include "Scratch.h"
#include "SharedStrings.h"
#include "SheetNames.h"

namespace xlsfile {

using platform::String;
using platform::TField;

static_assert(TWorkbookWriter::LastRow == TXLSWriter::DefaultMaxRows, "RecordCap holds a sheet of a workbook as a classic worksheet");

namespace detail {

namespace {

// The XF records: 16 style XFs (0 Normal, 1-14 the outline levels' styles),
// 15 the default cell XF, then the cells' own.
constexpr std::uint16_t XfDefault = 15;
constexpr std::uint16_t XfDate = 16, XfTime = 17, XfDateTime = 18, XfHeading = 19;
// The formats of the dates, from the first index of a workbook's own ones.
constexpr std::uint16_t FormatDate = 164, FormatTime = 165, FormatDateTime = 166;
// FONT index 4 does not exist (readers skip it): the fifth FONT is index 5.
constexpr std::uint16_t FontBold = 5;
constexpr std::size_t RowsPerBlock = 32;


// One row of the block being filled: where its cells start in the block.
struct TBlockRow {
    std::uint32_t cellsAt = 0;
    std::uint16_t firstCol = 0, lastCol = 0;
    bool any = false;
};

// A block's bytes, laid out in one buffer as the stream has them: room for
// its ROW records in front (those of the rows it has end where its cells
// begin), then the cells as they come, then DBCELL. A block holds at most
// 32 rows of 256 cells.
constexpr std::size_t RowArea = RowsPerBlock * biff8::RowSize;
constexpr std::size_t BlockBytes = RowArea + RowsPerBlock * TWorkbookWriter::ColumnLimit * biff8::MaxCellSize +
                                   biff8::HeadSize + 4 + 2 * RowsPerBlock;

// What Commit needs of a sheet once its cells are in the scratch file.
struct TSheet {
    biff8::TChars name;
    std::uint64_t bodyOffset = 0, bodyLength = 0;
    std::vector<std::uint32_t> dbCells;  // offsets in the body
    TCellBounds bounds;
    std::array<std::uint16_t, TWorkbookWriter::ColumnLimit> widths{};  // 1/256 character; 0: the default
    std::uint16_t frozenRows = 0;
};

}  // namespace

class TWorkbookState {
public:
    explicit TWorkbookState(const String& fileName) : stream(std::make_unique<platform::TFileStream>(fileName)) {}

    std::unique_ptr<platform::TFileStream> stream;
    TSharedStrings strings;
    TSheetNames names;  // every sheet's, checked and told apart as Excel does
    TScratch bodies;  // every sheet's blocks, one sheet after the other
    std::vector<TSheet> sheets;
    bool open = false;  // a sheet is being written
    std::uint32_t blockStart = 0;
    std::array<TBlockRow, RowsPerBlock> block;
    bool blockAny = false;
    std::uint32_t lastRow = 0;  // of the sheet's last cell, when blockAny
    std::unique_ptr<unsigned char[]> blockBytes{new unsigned char[BlockBytes]};
    std::size_t blockEnd = RowArea;  // where the block's next cell goes
    std::array<double, TWorkbookWriter::ColumnLimit> widest{};
    TXLSWriter::TTextReport report;
    std::vector<std::uint16_t> units;
    std::string composed;
    bool committed = false;
    // A regular file takes the first sheet's cells straight, after the
    // header's place: its bytes from directStart on are the stream from the
    // first sheet's cells on (Commit writes what comes before them after
    // the rest, and the compound file's chain puts them first). A device or
    // a FIFO, which cannot go back, gets every sheet from scratch.
    //
    // The shared strings' records after the first go into the file too, as
    // they fill (TSharedStrings::SpillTo), between the cells: each part of
    // the file is whole sectors of one of the stream's three regions (the
    // front: globals, SST, padding; the strings: the records after those,
    // up to the first sheet's cells; the cells and all after them), and
    // runs lists them in the file's order, for the compound file's chain.
    // So the file holds both while the rows come, and the disk syncs them
    // then, not after the last row.
    bool direct = false;
    enum class TRegion : std::uint8_t { Front, Strings, Cells };
    struct TRun {
        TRegion region;
        std::uint32_t first;  // sectors, from the region's start
        std::uint32_t count;
    };
    std::vector<TRun> runs;
    std::uint64_t directBody = 0;      // the first sheet's cell bytes so far
    std::uint32_t cellSectors = 0;     // of them, in whole sectors in the file
    std::vector<unsigned char> carry;  // and the rest, less than a sector
    std::vector<unsigned char> spilled;  // string records not yet in whole sectors
    std::uint32_t stringSectors = 0;     // string records in whole sectors in the file
    static constexpr std::size_t SpillChunk = 64 * 1024;

    TSheet& Current() { return sheets.back(); }
    bool DirectSheet() const { return direct && sheets.size() == 1; }
    // The bytes of the current sheet's cells so far.
    std::uint64_t BodyWritten() const { return DirectSheet() ? directBody : bodies.Size() - sheets.back().bodyOffset; }
    void WriteBody(const unsigned char* data, std::size_t n) {
        if (!DirectSheet()) return bodies.Write(data, n);
        directBody += n;
        const std::size_t S = TCompoundFile::SectorSize;
        if (carry.size() + n < S) {
            carry.insert(carry.end(), data, data + n);
            return;
        }
        std::uint32_t sectors = 0;
        if (!carry.empty()) {  // the carry's sector, completed
            const std::size_t fill = S - carry.size();
            carry.insert(carry.end(), data, data + fill);
            stream->Write(carry.data(), S);
            carry.clear();
            data += fill;
            n -= fill;
            ++sectors;
        }
        const std::size_t whole = n / S * S;
        stream->Write(data, whole);
        sectors += static_cast<std::uint32_t>(whole / S);
        carry.assign(data + whole, data + n);
        AddRun(TRegion::Cells, cellSectors, sectors);
        cellSectors += sectors;
    }
    // Whole sectors of the string records spilled so far into the file.
    void Spill(const unsigned char* data, std::size_t n) {
        spilled.insert(spilled.end(), data, data + n);
        if (spilled.size() < SpillChunk) return;
        const std::size_t whole = spilled.size() / TCompoundFile::SectorSize * TCompoundFile::SectorSize;
        stream->Write(spilled.data(), whole);
        const auto sectors = static_cast<std::uint32_t>(whole / TCompoundFile::SectorSize);
        AddRun(TRegion::Strings, stringSectors, sectors);
        stringSectors += sectors;
        spilled.erase(spilled.begin(), spilled.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    void AddRun(TRegion region, std::uint32_t first, std::uint32_t count) {
        if (count == 0) return;
        if (!runs.empty() && runs.back().region == region && runs.back().first + runs.back().count == first)
            runs.back().count += count;
        else
            runs.push_back({region, first, count});
    }

    [[noreturn, gnu::cold, gnu::noinline]] static void Fail(std::uint16_t row, std::uint16_t col, const String& why) {
        throw ECellError("Cell row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) + " " + why);
    }
    // The cell's refusals, out of the cell path: row or column out of order.
    [[noreturn, gnu::cold, gnu::noinline]] static void FailRowOrder(std::uint16_t row, std::uint16_t col,
                                                                    std::uint32_t after) {
        Fail(row, col, "comes after row " + std::to_string(after + 1) + ": rows are written in order");
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void FailColumnOrder(std::uint16_t row, std::uint16_t col,
                                                                       std::uint16_t after) {
        Fail(row, col, "comes after column " + std::to_string(after + 1) + " of its row: cells are written in order");
    }

    // Room for a cell record of size bytes in the block, after checking the
    // cell may come now.
    [[gnu::always_inline]] unsigned char* Cell(std::uint16_t row, std::uint16_t col, std::size_t size) {
        if (!open) Fail(row, col, "comes before any sheet was added");
        if (col >= TWorkbookWriter::ColumnLimit) Fail(row, col, "is outside the worksheet, which holds columns 1..256");
        if (blockAny && row < lastRow) FailRowOrder(row, col, lastRow);
        if (row < blockStart) FailRowOrder(row, col, blockStart);
        if (row >= blockStart + RowsPerBlock) {
            FlushBlock();
            blockStart = row - row % RowsPerBlock;
        }
        TBlockRow& slot = block[row - blockStart];
        if (slot.any) {
            if (col <= slot.lastCol) FailColumnOrder(row, col, slot.lastCol);
        } else {
            slot.cellsAt = static_cast<std::uint32_t>(blockEnd);
            slot.firstCol = col;
            slot.any = true;
        }
        slot.lastCol = col;
        blockAny = true;
        lastRow = row;
        Current().bounds.Note(row, col);
        unsigned char* at = blockBytes.get() + blockEnd;
        blockEnd += size;
        return at;
    }

    void NoteWidth(std::uint16_t col, double shown) {
        if (widest[col] < shown) widest[col] = shown;
    }

    // The cells of each kind, inline where the writer's one choice of a cell writes them.
    [[gnu::always_inline]] void Double(std::uint16_t row, std::uint16_t col, double value) {
        std::uint32_t rk;
        if (biff8::RkOf(value, rk)) biff8::SetRK(Cell(row, col, biff8::RkSize), row, col, XfDefault, rk);
        else biff8::SetNumber(Cell(row, col, biff8::NumberSize), row, col, XfDefault, value);
        NoteWidth(col, static_cast<double>(ShownNumberWidth(value)));
    }

    [[gnu::always_inline]] void Integer(std::uint16_t row, std::uint16_t col, std::int64_t value) {
        std::uint32_t rk;
        if (biff8::RkOfInteger(value, rk)) {  // what RkOf makes of it, without the double
            biff8::SetRK(Cell(row, col, biff8::RkSize), row, col, XfDefault, rk);
            NoteWidth(col, static_cast<double>(ShownIntegerWidth(value)));
        } else if (value >= -ExactDoubleLimit && value <= ExactDoubleLimit) {
            Double(row, col, static_cast<double>(value));
        } else {  // a double would round it: every digit as text
            Text(row, col, std::to_string(value), XfDefault, false);
        }
    }

    void Boolean(std::uint16_t row, std::uint16_t col, bool value) {
        biff8::SetBoolean(Cell(row, col, biff8::BoolErrSize), row, col, XfDefault, value);
        NoteWidth(col, value ? 4.0 : 5.0);
    }

    void DateTime(std::uint16_t row, std::uint16_t col, platform::TDateTime value, TCellFormat format) {
        const std::uint16_t xf = format == cfDate       ? XfDate
                                 : format == cfTime     ? XfTime
                                 : format == cfDateTime ? XfDateTime
                                                        : XfDefault;
        biff8::SetNumber(Cell(row, col, biff8::NumberSize), row, col, xf, value);
        if (format < std::size(FormatWidth)) NoteWidth(col, static_cast<double>(FormatWidth[format]));
    }

    void FlushBlock() {
        if (!blockAny) return;
        unsigned char* bytes = blockBytes.get();
        std::size_t rows = 0;
        for (std::size_t i = 0; i < RowsPerBlock; ++i) rows += block[i].any ? 1 : 0;
        const std::size_t first = RowArea - rows * biff8::RowSize;  // the block's first ROW
        // DBCELL: back to the first ROW, then each row's first cell, the
        // first from the second ROW (the end of the first, for one row),
        // each next from the previous row's first cell.
        unsigned char* dbCell = bytes + blockEnd;
        biff8::Set16(dbCell, biff8::IdDbCell);
        biff8::Set16(dbCell + 2, static_cast<std::uint16_t>(4 + 2 * rows));
        biff8::Set32(dbCell + 4, static_cast<std::uint32_t>(blockEnd - first));
        std::size_t at = first, k = 0, previous = 0;
        for (std::size_t i = 0; i < RowsPerBlock; ++i) {
            TBlockRow& r = block[i];
            if (!r.any) continue;
            biff8::SetRow(bytes + at, static_cast<std::uint16_t>(blockStart + i), r.firstCol,
                          static_cast<std::uint16_t>(r.lastCol + 1));
            at += biff8::RowSize;
            const std::size_t offset = k == 0 ? biff8::RowSize * (rows - 1) : r.cellsAt - previous;
            biff8::Set16(dbCell + 8 + 2 * k, static_cast<std::uint16_t>(offset));
            previous = r.cellsAt;
            ++k;
            r.any = false;
        }
        const std::size_t end = blockEnd + biff8::HeadSize + 4 + 2 * rows;
        Current().dbCells.push_back(static_cast<std::uint32_t>(BodyWritten() + (blockEnd - first)));
        WriteBody(bytes + first, end - first);
        blockEnd = RowArea;
        blockAny = false;
    }

    void EndSheet() {
        if (!open) return;
        FlushBlock();
        Current().bodyLength = BodyWritten();
        open = false;
    }

    [[gnu::always_inline]] void Text(std::uint16_t row, std::uint16_t col, std::string_view value, std::uint16_t xf,
                                     bool heading) {
        if (value.size() <= TWorkbookWriter::MaxTextUnits && IsAscii(value)) [[likely]] {
            // The bytes are the record's characters: nothing to decode, compose or cut.
            unsigned char* cell = Cell(row, col, biff8::LabelSstSize);
            const std::uint32_t index =
                strings.ReferChars(reinterpret_cast<const unsigned char*>(value.data()), value.size(), false);
            biff8::SetLabelSst(cell, row, col, xf, index);
            NoteWidth(col, heading ? HeadingWidth(value.size()) : static_cast<double>(value.size()));
            return;
        }
        EncodedText(row, col, value, xf, heading);
    }

    // A text that is not ASCII, or too long: decoded, composed and cut.
    [[gnu::noinline]] void EncodedText(std::uint16_t row, std::uint16_t col, std::string_view value,
                                       std::uint16_t xf, bool heading) {
        const TEncodedText text = EncodeText(value, TWorkbookWriter::MaxTextUnits, units, composed);
        if (!text.valid)
            throw ECellError("The text at row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                             " is not UTF-8: " + DescribeCharacter(text.faultText, text.faultOffset) + " at byte " +
                             std::to_string(text.faultOffset + 1));
        unsigned char* cell = Cell(row, col, biff8::LabelSstSize);
        if (text.cut && report.Cut++ == 0) {
            report.FirstCutRow = row;
            report.FirstCutCol = col;
        }
        biff8::SetLabelSst(cell, row, col, xf, strings.Refer(units));
        NoteWidth(col, heading ? HeadingWidth(text.shown) : static_cast<double>(text.shown));
    }

    // The head of a sheet that starts at position in the stream.
    biff8::TBytes SheetHead(const TSheet& sheet, std::uint32_t position, std::uint32_t bodyAt) const {
        biff8::TBytes settings;
        biff8::PutSheetGlobals(settings);
        biff8::PutPageSetup(settings);
        const std::size_t dbCount = sheet.dbCells.size();
        const std::uint32_t defColWidthAt =
            position + static_cast<std::uint32_t>(20 + biff8::IndexSize(dbCount) + settings.size());
        std::vector<std::uint32_t> dbCells;
        for (std::uint32_t offset : sheet.dbCells) dbCells.push_back(bodyAt + offset);
        biff8::TBytes head;
        biff8::PutBOF(head, biff8::BofWorksheet);
        const bool any = sheet.bounds.Any();
        biff8::PutIndex(head, any ? sheet.bounds.firstRow : 0, any ? sheet.bounds.lastRow + 1 : 0, defColWidthAt, dbCells);
        head.insert(head.end(), settings.begin(), settings.end());
        biff8::PutDefColWidth(head);
        // Runs of columns of one width, at most 255 records.
        std::size_t records = 0;
        for (std::size_t col = 0; col < sheet.widths.size();) {
            if (sheet.widths[col] == 0) {
                ++col;
                continue;
            }
            std::size_t last = col;
            while (last + 1 < sheet.widths.size() && sheet.widths[last + 1] == sheet.widths[col]) ++last;
            if (++records == 255) last = sheet.widths.size() - 1;
            biff8::PutColInfo(head, static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(last), sheet.widths[col]);
            col = last + 1;
        }
        if (any)
            biff8::PutDimensions(head, sheet.bounds.firstRow, sheet.bounds.lastRow + 1,
                                 static_cast<std::uint16_t>(sheet.bounds.firstCol),
                                 static_cast<std::uint16_t>(sheet.bounds.lastCol + 1));
        else
            biff8::PutDimensions(head, 0, 0, 0, 0);
        return head;
    }

    static biff8::TBytes SheetTail(const TSheet& sheet, bool selected) {
        biff8::TBytes tail;
        biff8::PutWindow2(tail, sheet.frozenRows > 0, selected);
        if (sheet.frozenRows > 0) {
            biff8::PutPane(tail, sheet.frozenRows);
            biff8::PutSelection(tail, 2, sheet.frozenRows, 0);
        }
        biff8::PutEOF(tail);
        return tail;
    }

    // The globals up to COUNTRY; the BOUNDSHEETs' offsets are set later, at
    // boundSheetAt.
    biff8::TBytes Globals(std::vector<std::size_t>& boundSheetAt) const {
        biff8::TBytes g;
        biff8::PutBOF(g, biff8::BofGlobals);
        biff8::PutInterfaceHdr(g);
        biff8::PutMms(g);
        biff8::PutInterfaceEnd(g);
        biff8::PutWriteAccess(g, "XLSFile");
        biff8::PutCodePage(g);
        biff8::PutDSF(g);
        biff8::PutTabId(g, sheets.size());
        biff8::PutFnGroupCount(g);
        biff8::PutProtection(g);
        biff8::PutWindow1(g);
        biff8::PutBookOptions(g);
        for (int i = 0; i < 4; ++i) biff8::PutFont(g, 200, biff8::WeightNormal, "Arial");
        biff8::PutFont(g, 200, biff8::WeightBold, "Arial");
        biff8::PutFormat(g, FormatDate, "yyyy-mm-dd");
        biff8::PutFormat(g, FormatTime, "hh:mm:ss");
        biff8::PutFormat(g, FormatDateTime, "yyyy-mm-dd hh:mm:ss");
        // The style XFs as Excel has them: Normal in font 0, the outline
        // levels' styles in fonts 1 and 2, then font 0, none of them adding
        // an attribute of its own.
        biff8::PutXF(g, {0, 0, true, 0});
        for (std::uint16_t i = 1; i <= 14; ++i)
            biff8::PutXF(g, {static_cast<std::uint16_t>(i <= 2 ? 1 : i <= 4 ? 2 : 0), 0, true, 0xF4});
        biff8::PutXF(g, {0, 0, false, 0});
        biff8::PutXF(g, {0, FormatDate, false, biff8::XFUsesNumber});
        biff8::PutXF(g, {0, FormatTime, false, biff8::XFUsesNumber});
        biff8::PutXF(g, {0, FormatDateTime, false, biff8::XFUsesNumber});
        biff8::PutXF(g, {FontBold, 0, false, biff8::XFUsesFont});
        biff8::PutBuiltInStyle(g, 0, 0);  // Normal
        biff8::PutUsesElfs(g);
        for (const TSheet& sheet : sheets) boundSheetAt.push_back(biff8::PutBoundSheet(g, 0, sheet.name));
        biff8::PutCountry(g);
        return g;
    }

    void Commit(bool publish) {
        if (committed) throw platform::Exception("The workbook is saved already");
        EndSheet();
        if (sheets.empty()) throw platform::Exception("A workbook needs a sheet: none was added");
        std::vector<std::size_t> boundSheetAt;
        biff8::TBytes globals = Globals(boundSheetAt);
        biff8::TBytes eof;
        biff8::PutEOF(eof);

        // The sizes, and with them every offset; a stream shorter than a
        // compound file's smallest ordinary stream gets one more string, and
        // so does one whose first sheet's cells, written already, would not
        // start a sector of the stream.
        std::vector<std::uint64_t> sheetAt(sheets.size());
        std::uint64_t total = 0, front = 0;
        constexpr std::size_t S = TCompoundFile::SectorSize;
        if (strings.Spilling()) {  // the records spilled start on a sector
            strings.SetPadding(0);
            strings.SetPadding((S - (globals.size() + strings.FrontSize()) % S) % S);
        }
        for (int tries = 0;; ++tries) {
            std::uint64_t at = globals.size() + strings.RecordsSize() + strings.ExtSstSize() + eof.size();
            for (std::size_t i = 0; i < sheets.size(); ++i) {
                sheetAt[i] = at;
                const std::uint64_t head = SheetHead(sheets[i], 0, 0).size();
                if (i == 0) front = at + head;
                at += head + sheets[i].bodyLength + SheetTail(sheets[i], i == 0).size();
            }
            total = at;
            std::uint64_t need = total < MinStreamSize ? MinStreamSize - total : 0;
            if (direct) {
                const std::uint64_t misaligned = (TCompoundFile::SectorSize - front % TCompoundFile::SectorSize) %
                                                 TCompoundFile::SectorSize;
                if (need > misaligned)  // whole sectors more, the cells' start aligned
                    need = misaligned + (need - misaligned + TCompoundFile::SectorSize - 1) /
                                            TCompoundFile::SectorSize * TCompoundFile::SectorSize;
                else
                    need = misaligned;
                if (need > 0 && need < 3) need += TCompoundFile::SectorSize;  // a string takes 3 bytes at least
            }
            if (need == 0) break;
            // Each string adds its need, or a few bytes more where it opens
            // a record or a bucket; the next round takes those in.
            if (tries == 64) throw platform::Exception("The workbook's stream could not be laid out in sectors");
            units.assign(need > 3 ? std::min<std::uint64_t>(need - 3, 4096) : 1, ' ');
            strings.AddUnreferenced(units);
        }
        if (total > TCompoundFile::MaxStreamLength)
            throw platform::Exception("The workbook would be " + std::to_string(total) +
                                      " bytes; a workbook holds 2 GiB at most");
        for (std::size_t i = 0; i < sheets.size(); ++i)
            biff8::Set32(globals.data() + boundSheetAt[i], static_cast<std::uint32_t>(sheetAt[i]));

        const auto sheetHead = [&](std::size_t i) {
            const auto position = static_cast<std::uint32_t>(sheetAt[i]);
            const biff8::TBytes probe = SheetHead(sheets[i], 0, 0);
            return SheetHead(sheets[i], position, position + static_cast<std::uint32_t>(probe.size()));
        };
        if (direct) {
            // After the cells and the string records already in the file:
            // the rest of the first sheet's cells and everything after them,
            // padded to its sector's end; then what comes before the string
            // records spilled, whole sectors of it; then the rest of those
            // records up to the first sheet's cells; then the tables.
            std::uint64_t written = 0;
            const TByteSink sink = [&](const unsigned char* data, std::size_t n) {
                if (n == 0) return;  // an empty carry or remainder has no bytes to point at
                stream->Write(data, n);
                written += n;
            };
            const auto endRun = [&](TRegion region, std::uint32_t first) {
                if (written % S != 0) throw platform::Exception("The workbook's stream could not be laid out in sectors");
                AddRun(region, first, static_cast<std::uint32_t>(written / S));
                written = 0;
            };
            sink(carry.data(), carry.size());
            for (std::size_t i = 0; i < sheets.size(); ++i) {
                if (i > 0) {
                    const biff8::TBytes head = sheetHead(i);
                    sink(head.data(), head.size());
                    bodies.CopyTo(*stream, sheets[i].bodyOffset, sheets[i].bodyLength);
                    written += sheets[i].bodyLength;
                }
                const biff8::TBytes tail = SheetTail(sheets[i], i == 0);
                sink(tail.data(), tail.size());
            }
            const unsigned char zeros[S] = {};
            sink(zeros, (S - written % S) % S);
            endRun(TRegion::Cells, cellSectors);
            sink(globals.data(), globals.size());
            const biff8::TBytes head = sheetHead(0);
            if (strings.Spilling()) {
                strings.WriteFront(sink);
                endRun(TRegion::Front, 0);
                sink(spilled.data(), spilled.size());
                strings.WriteBack(sink, static_cast<std::uint32_t>(globals.size()));
                sink(eof.data(), eof.size());
                sink(head.data(), head.size());
                endRun(TRegion::Strings, stringSectors);
            } else {
                strings.WriteTo(sink, static_cast<std::uint32_t>(globals.size()));
                sink(eof.data(), eof.size());
                sink(head.data(), head.size());
                endRun(TRegion::Front, 0);
            }
            // Each region's place in the stream: the front, the strings, the cells.
            std::uint32_t frontSectors = 0, stringTotal = 0;
            for (const TRun& r : runs) {
                if (r.region == TRegion::Front) frontSectors += r.count;
                if (r.region == TRegion::Strings) stringTotal += r.count;
            }
            if (std::uint64_t{frontSectors + stringTotal} * S != front)
                throw platform::Exception("The workbook's stream could not be laid out in sectors");
            std::vector<TCompoundFile::TRun> placed;
            for (const TRun& r : runs) {
                const std::uint32_t start = r.region == TRegion::Front     ? 0
                                            : r.region == TRegion::Strings ? frontSectors
                                                                           : frontSectors + stringTotal;
                placed.push_back({start + r.first, r.count});
            }
            TCompoundFile::FinishMapped(*stream, total, placed);
        } else {
            TCompoundFile file(*stream);
            file.Begin(total);
            const TByteSink sink = [&](const unsigned char* data, std::size_t n) { file.Write(data, n); };
            sink(globals.data(), globals.size());
            strings.WriteTo(sink, static_cast<std::uint32_t>(globals.size()));
            sink(eof.data(), eof.size());
            for (std::size_t i = 0; i < sheets.size(); ++i) {
                const biff8::TBytes head = sheetHead(i);
                sink(head.data(), head.size());
                CopyScratch(bodies, sheets[i].bodyOffset, sheets[i].bodyLength, sink);
                const biff8::TBytes tail = SheetTail(sheets[i], i == 0);
                sink(tail.data(), tail.size());
            }
            file.End();
        }
        stream->Prepare();
        committed = true;
        if (publish) stream->Publish();
    }

    static constexpr std::uint64_t MinStreamSize = TCompoundFile::MinStreamLength;
};

}  // namespace detail

using detail::TWorkbookState;

TWorkbookWriter::TWorkbookWriter(const String& FileName) : state_(std::make_unique<TWorkbookState>(FileName)) {}

TWorkbookWriter::~TWorkbookWriter() = default;

void TWorkbookWriter::AddSheet(std::string_view name) {
    state_->names.Add(name);  // raises, saying why, for a name Excel refuses or has already
    std::vector<std::uint16_t> units;
    std::string composed;
    detail::EncodeText(name, MaxSheetName, units, composed);
    state_->EndSheet();
    detail::TSheet sheet;
    sheet.name.units = std::move(units);
    sheet.bodyOffset = state_->bodies.Size();
    if (state_->sheets.empty() && state_->stream->CanGoBack() && state_->stream->Position() == 0) {
        // The first sheet's cells go straight to the file, after the header's place.
        const unsigned char place[detail::TCompoundFile::HeaderSize] = {};
        state_->stream->Write(place, sizeof place);
        state_->direct = true;
        TWorkbookState* state = state_.get();
        state_->strings.SpillTo([state](const unsigned char* data, std::size_t n) { state->Spill(data, n); });
    }
    state_->sheets.push_back(std::move(sheet));
    state_->open = true;
    state_->blockStart = 0;
    state_->widest.fill(0.0);
    state_->report = {};
}

void TWorkbookWriter::EndSheet() { state_->EndSheet(); }

std::size_t TWorkbookWriter::SheetCount() const { return state_->sheets.size(); }

void TWorkbookWriter::CellStr(std::uint16_t row, std::uint16_t col, std::string_view text) {
    state_->Text(row, col, text, detail::XfDefault, false);
}

void TWorkbookWriter::CellHeading(std::uint16_t row, std::uint16_t col, std::string_view text) {
    state_->Text(row, col, text, detail::XfHeading, true);
}

void TWorkbookWriter::CellDouble(std::uint16_t row, std::uint16_t col, double value) {
    state_->Double(row, col, value);
}

void TWorkbookWriter::CellInteger(std::uint16_t row, std::uint16_t col, std::int64_t value) {
    state_->Integer(row, col, value);
}

void TWorkbookWriter::CellBoolean(std::uint16_t row, std::uint16_t col, bool value) {
    state_->Boolean(row, col, value);
}

void TWorkbookWriter::CellDateTime(std::uint16_t row, std::uint16_t col, platform::TDateTime value,
                                   TCellFormat format) {
    state_->DateTime(row, col, value, format);
}

void TWorkbookWriter::CellBlank(std::uint16_t row, std::uint16_t col) {
    biff8::SetBlank(state_->Cell(row, col, biff8::BlankSize), row, col, detail::XfDefault);
}

template <typename Source>
inline bool TWorkbookWriter::WriteCell(std::uint16_t row, std::uint16_t col, const Source& source) {
    using namespace platform;  // the ft* kinds
    if (source.IsNull()) return true;  // a blank cell: nothing written
    const TFieldType kind = source.Kind();
    switch (kind) {
    case ftSmallInt: case ftInteger: case ftWord: case ftAutoInc: case ftLargeInt: {
        std::int64_t value = 0;
        if (!source.Integer(value)) return false;
        state_->Integer(row, col, value);
        return true;
    }
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: {
        double value = 0;
        if (!source.Float(value)) return false;
        if (std::isfinite(value)) {
            state_->Double(row, col, value);
            return true;
        }
        TXLSWriter::TTextReport& report = state_->report;
        if (report.NonFinite++ == 0) {
            report.FirstNonFiniteRow = row;
            report.FirstNonFiniteCol = col;
        }
        state_->Text(row, col, std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf", detail::XfDefault, false);
        return true;
    }
    case ftBoolean: {
        const std::string_view text = source.Text();
        if (text == platform::TColumnField::BooleanText(true) || text == platform::TColumnField::BooleanText(false))
            state_->Boolean(row, col, text == platform::TColumnField::BooleanText(true));
        else
            state_->Text(row, col, text, detail::XfDefault, false);
        return true;
    }
    case ftDate: case ftTime: case ftDateTime: case ftSQLTimeStamp: {
        platform::TDateTime moment;
        if (source.DateTime(moment) &&
            (kind == ftTime ? moment >= 0 && moment < 1 : moment >= detail::FirstPortableDate)) {
            state_->DateTime(row, col, moment, kind == ftDate ? cfDate : kind == ftTime ? cfTime : cfDateTime);
        } else {
            state_->Text(row, col, source.Text(), detail::XfDefault, false);
        }
        return true;
    }
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftHugeBlob:
        return true;  // binary: no cell
    default:
        state_->Text(row, col, source.Text(), detail::XfDefault, false);
        return true;
    }
}

void TWorkbookWriter::ColWidth(std::uint16_t col, double characters) {
    if (!state_->open || col >= ColumnLimit || !(characters >= 0)) return;
    const double units = std::min(characters * 256.0, 65535.0);
    state_->Current().widths[col] = static_cast<std::uint16_t>(std::max(units + 0.5, 1.0));
}

double TWorkbookWriter::WidestValue(std::uint16_t col) const {
    return col < ColumnLimit ? state_->widest[col] : 0.0;
}

void TWorkbookWriter::FreezeRows(std::uint16_t rows) {
    if (state_->open) state_->Current().frozenRows = rows;
}

const TXLSWriter::TTextReport& TWorkbookWriter::TextReport() const { return state_->report; }

void TWorkbookWriter::Commit() { state_->Commit(true); }

void TWorkbookWriter::CommitUnpublished() { state_->Commit(false); }

platform::TFileStream& TWorkbookWriter::Stream() { return *state_->stream; }

void TWorkbookWriter::WriteField(std::uint16_t row, std::uint16_t col, TField& field) {
    WriteCell(row, col, detail::TFieldSource{field});
}

bool TWorkbookWriter::WriteValue(std::uint16_t row, std::uint16_t col, const platform::TValue& value,
                                 platform::TFieldType column) {
    return WriteCell(row, col, detail::TValueSource{value, column, {}});
}

}  // namespace xlsfile
