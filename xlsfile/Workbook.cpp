// The workbook writer: what its calls make of the workbook, and the
// commit that puts the parts together. The parts, each in its own file: a
// sheet's cell table a block at a time (WorkbookCells), the shared strings
// (SharedStrings), the globals (WorkbookGlobals), each sheet's head and tail
// (WorkbookSheet), every part's place in the stream (WorkbookLayout), the
// stream straight into a regular file in whole sectors (WorkbookDirect), and
// the compound file around the stream (CompoundFile).
//
// Where the bytes go while the rows come: in a regular file, the first
// sheet's cell table and the shared strings' records after the first go
// into the file as they fill (TDirectFile), the later sheets' cell tables to
// a scratch file. A FIFO or a device, which cannot go back, gets everything
// at the commit, front to back: every sheet's cells from the scratch file,
// the strings from theirs. Commit() knows every size and offset: it lays
// the stream out (the globals, SST and CONTINUEs, EXTSST, EOF, then each
// sheet's head, cell table and tail) and writes what is not in the file yet.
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
#include "ExportSinks.h"
#include "WorkbookCells.h"
#include "WorkbookDirect.h"
#include "WorkbookGlobals.h"
#include "WorkbookLayout.h"
#include "WorkbookSheet.h"

namespace xlsfile {

using platform::String;
using platform::TField;

static_assert(TWorkbookWriter::LastRow == TXLSWriter::DefaultMaxRows, "RecordCap holds a sheet of a workbook as a classic worksheet");
static_assert(TWorkbookWriter::ColumnLimit == detail::TCellTable::ColumnLimit, "a sheet's columns are the cell table's");

namespace detail {

class TWorkbookState final : public TBlockSink {
public:
    explicit TWorkbookState(const String& fileName) : stream(std::make_unique<platform::TFileStream>(fileName)) {}

    std::unique_ptr<platform::TFileStream> stream;
    TSharedStrings strings;
    TSheetNames names;  // every sheet's, checked and told apart as Excel does
    TScratch bodies;    // the cell tables of the sheets not in the file, one after the other
    TScratch links;     // every sheet's HLINK records, one sheet's after the other's
    std::vector<TSheet> sheets;
    TCellTable cells{*this};
    std::unique_ptr<TDirectFile> direct;  // a regular file: the stream goes in as it fills
    std::array<double, TWorkbookWriter::ColumnLimit> widest{};
    TXLSWriter::TTextReport report;
    std::vector<std::uint16_t> units;
    std::string composed;
    TGlobalsFeatures features;  // the own formats and XFs so far (the filters at the commit)
    std::uint16_t linkXf = 0;   // the links' cell XF, once a link was written
    bool committed = false;

    TSheet& Current() { return sheets.back(); }
    bool DirectSheet() const { return direct && sheets.size() == 1; }
    // The bytes of the current sheet's cell table so far.
    std::uint64_t BodyWritten() const {
        return DirectSheet() ? direct->CellBytes() : bodies.Size() - sheets.back().bodyOffset;
    }

    // A block of the current sheet's cell table, complete. Its DBCELL is
    // noted only once the block is written, so a block that failed to be
    // is not counted.
    void TakeBlock(const unsigned char* bytes, std::size_t size, std::size_t dbCellAt) override {
        const std::uint64_t at = BodyWritten();
        if (DirectSheet()) direct->AddCells(bytes, size);
        else bodies.Write(bytes, size);
        Current().dbCells.push_back(static_cast<std::uint32_t>(at + dbCellAt));
    }

    void StartSheet(TSheet sheet) {
        EndSheet();
        if (sheets.empty() && stream->CanGoBack() && stream->Position() == 0) {
            direct = std::make_unique<TDirectFile>(*stream);
            TDirectFile* file = direct.get();
            strings.SpillTo([file](const unsigned char* data, std::size_t n) { file->AddStrings(data, n); });
        }
        sheet.bodyOffset = bodies.Size();
        sheet.linksOffset = links.Size();
        sheets.push_back(std::move(sheet));
        cells.Start();
        widest.fill(0.0);
        report = {};
    }

    void EndSheet() {
        if (!cells.Open()) return;
        cells.Finish();
        Current().bounds = cells.Bounds();
        Current().bodyLength = BodyWritten();
        Current().linksLength = links.Size() - Current().linksOffset;
    }

    // A text that links to itself: the cell in the Hyperlink style, and its
    // HLINK kept for the sheet's tail (the cell first, so that a text
    // refused leaves no link behind).
    void Link(std::uint16_t row, std::uint16_t col, std::string_view value) {
        Text(row, col, value, LinkXf(), false);
        if (IsAscii(value)) [[likely]] {  // a byte a unit, encoded in place
            const std::size_t size = biff8::HLinkSize(value.size());
            biff8::SetHLink(links.Room(size), row, col, value.size(),
                            [&](std::size_t i) { return static_cast<std::uint16_t>(value[i]); });
            links.Advance(size);
            return;
        }
        EncodeText(value, TWorkbookWriter::MaxTextUnits, units, composed);
        const std::size_t size = biff8::HLinkSize(units.size());
        biff8::SetHLink(links.Room(size), row, col, units.size(), [&](std::size_t i) { return units[i]; });
        links.Advance(size);
    }

    // The tail of sheet i: its views, its HLINKs, EOF.
    void WriteTail(std::size_t i, const TByteSink& sink) {
        const biff8::TBytes views = SheetViews(sheets[i], i == 0);
        sink(views.data(), views.size());
        CopyScratch(links, sheets[i].linksOffset, sheets[i].linksLength, sink);
        biff8::TBytes eof;
        biff8::PutEOF(eof);
        sink(eof.data(), eof.size());
    }

    void NoteWidth(std::uint16_t col, double shown) {
        if (widest[col] < shown) widest[col] = shown;
    }

    // The cells of each kind, inline where a decided cell is written.
    [[gnu::always_inline]] void Double(std::uint16_t row, std::uint16_t col, double value, std::uint16_t xf) {
        std::uint32_t rk;
        if (biff8::RkOf(value, rk)) biff8::SetRK(cells.Cell(row, col, biff8::RkSize), row, col, xf, rk);
        else biff8::SetNumber(cells.Cell(row, col, biff8::NumberSize), row, col, xf, value);
        NoteWidth(col, static_cast<double>(ShownNumberWidth(value)));
    }

    // An integer within +-2^53 (the model keeps larger ones as text).
    [[gnu::always_inline]] void Integer(std::uint16_t row, std::uint16_t col, std::int64_t value, std::uint16_t xf) {
        std::uint32_t rk;
        if (biff8::RkOfInteger(value, rk))  // what RkOf makes of it, without the double
            biff8::SetRK(cells.Cell(row, col, biff8::RkSize), row, col, xf, rk);
        else
            biff8::SetNumber(cells.Cell(row, col, biff8::NumberSize), row, col, xf, static_cast<double>(value));
        NoteWidth(col, static_cast<double>(ShownIntegerWidth(value)));
    }

    void Boolean(std::uint16_t row, std::uint16_t col, bool value) {
        biff8::SetBoolean(cells.Cell(row, col, biff8::BoolErrSize), row, col, XfDefault, value);
        NoteWidth(col, value ? 4.0 : 5.0);
    }

    void Moment(std::uint16_t row, std::uint16_t col, double value, std::uint16_t xf, std::uint8_t shown) {
        biff8::SetNumber(cells.Cell(row, col, biff8::NumberSize), row, col, xf, value);
        NoteWidth(col, static_cast<double>(shown));
    }

    // The XF of the cells in code: a built-in row's, or one of the
    // workbook's own, each code once (FORMAT and XF written at the commit).
    std::uint16_t AddFormat(std::string_view code) {
        for (std::uint16_t i = 0; i < std::size(Formats); ++i)
            if (Formats[i].code == code) return XfOfFormat[i];
        for (std::size_t i = 0; i < features.ownXfs.size(); ++i)
            if (features.ownXfs[i].kind == TOwnXf::Format && features.ownFormats[features.ownXfs[i].format] == code)
                return static_cast<std::uint16_t>(XfFirstOwn + i);
        if (features.ownFormats.size() >= MostOwnFormats)
            throw platform::Exception("A workbook holds at most " + std::to_string(MostOwnFormats) +
                                      " number formats of its own");
        features.ownFormats.emplace_back(code);
        return OwnXf({TOwnXf::Format, static_cast<std::uint16_t>(features.ownFormats.size() - 1)});
    }

    // The next own XF.
    std::uint16_t OwnXf(TOwnXf xf) {
        features.ownXfs.push_back(xf);
        return static_cast<std::uint16_t>(XfFirstOwn + features.ownXfs.size() - 1);
    }

    // The links' cell XF, and the Hyperlink style's, made by the first link.
    std::uint16_t LinkXf() {
        if (linkXf == 0) {
            features.hyperlinkStyleXf = OwnXf({TOwnXf::HyperlinkStyle});
            linkXf = OwnXf({TOwnXf::Link});
        }
        return linkXf;
    }

    // A text cell: its place checked, then its string referred to, then its
    // record reserved and written, so that a refusal or a failure on the
    // way leaves neither a record nor a reference behind.
    [[gnu::always_inline]] void Text(std::uint16_t row, std::uint16_t col, std::string_view value, std::uint16_t xf,
                                     bool heading) {
        if (value.size() <= TWorkbookWriter::MaxTextUnits && IsAscii(value)) [[likely]] {
            // The bytes are the record's characters: nothing to decode, compose or cut.
            TCellTable::TRowSlot& slot = cells.Place(row, col);
            const std::uint32_t index =
                strings.ReferChars(reinterpret_cast<const unsigned char*>(value.data()), value.size(), false);
            biff8::SetLabelSst(cells.Reserve(slot, row, col, biff8::LabelSstSize), row, col, xf, index);
            NoteWidth(col, heading ? HeadingWidth(value.size()) : static_cast<double>(value.size()));
            return;
        }
        EncodedText(row, col, value, xf, heading);
    }

    // A text that is not ASCII, or too long: decoded, composed and cut.
    [[gnu::noinline]] void EncodedText(std::uint16_t row, std::uint16_t col, std::string_view value,
                                       std::uint16_t xf, bool heading) {
        const TEncodedText text = EncodeText(value, TWorkbookWriter::MaxTextUnits, units, composed);
        if (!text.valid) FailNotUtf8(row, col, text.faultText, text.faultOffset);
        TCellTable::TRowSlot& slot = cells.Place(row, col);
        const std::uint32_t index = strings.Refer(units);
        if (text.cut) NoteCut(report, row, col);
        biff8::SetLabelSst(cells.Reserve(slot, row, col, biff8::LabelSstSize), row, col, xf, index);
        NoteWidth(col, heading ? HeadingWidth(text.shown) : static_cast<double>(text.shown));
    }

    // The head of sheet i, which starts at position in the stream.
    biff8::TBytes HeadAt(std::size_t i, std::uint64_t position) const {
        const auto at = static_cast<std::uint32_t>(position);
        return SheetHead(sheets[i], at, at + static_cast<std::uint32_t>(SheetHeadSize(sheets[i])));
    }

    // Into the file that holds the first sheet's cells and the strings
    // spilled: all that follows those cells, then the front, then the rest
    // of the strings' region up to the cells; then the tables.
    void WriteDirect(const TGlobals& globals, const biff8::TBytes& eof, const TStreamPlan& plan) {
        TDirectFile& file = *direct;
        const TByteSink sink = [&file](const unsigned char* data, std::size_t n) { file.Write(data, n); };
        file.BeginTail();
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (i > 0) {
                const biff8::TBytes head = HeadAt(i, plan.sheetAt[i]);
                sink(head.data(), head.size());
                file.CopyFrom(bodies, sheets[i].bodyOffset, sheets[i].bodyLength);
            }
            WriteTail(i, sink);
        }
        file.EndCells();
        sink(globals.Bytes().data(), globals.Size());
        const biff8::TBytes head = HeadAt(0, plan.sheetAt[0]);
        const auto base = static_cast<std::uint32_t>(globals.Size());
        if (strings.Spilling()) {
            strings.WriteFront(sink);
            file.EndFront();
            file.WriteStrings();
            strings.WriteBack(sink, base);
            sink(eof.data(), eof.size());
            sink(head.data(), head.size());
            file.EndStrings();
        } else {
            strings.WriteTo(sink, base);
            sink(eof.data(), eof.size());
            sink(head.data(), head.size());
            file.EndFront();
        }
        file.Finish(plan.total, plan.cellsAt);
    }

    // Into a file that cannot go back: the stream front to back.
    void WriteInOrder(const TGlobals& globals, const biff8::TBytes& eof, const TStreamPlan& plan) {
        TCompoundFile file(*stream);
        file.Begin(plan.total);
        const TByteSink sink = [&file](const unsigned char* data, std::size_t n) { file.Write(data, n); };
        sink(globals.Bytes().data(), globals.Size());
        strings.WriteTo(sink, static_cast<std::uint32_t>(globals.Size()));
        sink(eof.data(), eof.size());
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const biff8::TBytes head = HeadAt(i, plan.sheetAt[i]);
            sink(head.data(), head.size());
            CopyScratch(bodies, sheets[i].bodyOffset, sheets[i].bodyLength, sink);
            WriteTail(i, sink);
        }
        file.End();
    }

    void Commit(bool publish) {
        if (committed) throw platform::Exception("The workbook is saved already");
        EndSheet();
        if (sheets.empty()) throw platform::Exception("A workbook needs a sheet: none was added");
        std::vector<const biff8::TChars*> sheetNames;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            sheetNames.push_back(&sheets[i].name);
            if (sheets[i].filterColumns > 0)
                features.filters.push_back({static_cast<std::uint16_t>(i), FilterRange(sheets[i])});
        }
        TGlobals globals(sheetNames, features);
        biff8::TBytes eof;
        biff8::PutEOF(eof);
        const TStreamPlan plan = LayOutStream(sheets, strings, globals.Size(), eof.size(), direct != nullptr);
        globals.SetSheetPositions(plan.sheetAt);
        if (direct) WriteDirect(globals, eof, plan);
        else WriteInOrder(globals, eof, plan);
        stream->Prepare();
        committed = true;
        if (publish) stream->Publish();
    }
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
    detail::TSheet sheet;
    sheet.name.units = std::move(units);
    state_->StartSheet(std::move(sheet));
}

void TWorkbookWriter::EndSheet() { state_->EndSheet(); }

std::size_t TWorkbookWriter::SheetCount() const { return state_->sheets.size(); }

void TWorkbookWriter::CellStr(std::uint16_t row, std::uint16_t col, std::string_view text) {
    state_->Text(row, col, text, detail::XfDefault, false);
}

void TWorkbookWriter::CellHeading(std::uint16_t row, std::uint16_t col, std::string_view text) {
    state_->Text(row, col, text, detail::XfHeading, true);
}

// Every double as a number, as the call says: an infinity too.
void TWorkbookWriter::CellDouble(std::uint16_t row, std::uint16_t col, double value) {
    state_->Double(row, col, value, detail::XfDefault);
}

void TWorkbookWriter::CellInteger(std::uint16_t row, std::uint16_t col, std::int64_t value) {
    detail::DecideInteger(value, cfGeneral, [&](const detail::TCell& cell) __attribute__((always_inline)) { detail::TWorkbookSink(*this).Put(row, col, cell); });
}

void TWorkbookWriter::CellBoolean(std::uint16_t row, std::uint16_t col, bool value) {
    state_->Boolean(row, col, value);
}

void TWorkbookWriter::CellDateTime(std::uint16_t row, std::uint16_t col, platform::TDateTime value,
                                   TCellFormat format) {
    const TCellFormat row_ = format <= cfDateTime ? format : cfGeneral;
    state_->Moment(row, col, value, detail::XfOfFormat[row_], detail::Formats[row_].shown);
}

void TWorkbookWriter::CellBlank(std::uint16_t row, std::uint16_t col) {
    biff8::SetBlank(state_->cells.Cell(row, col, biff8::BlankSize), row, col, detail::XfDefault);
}

void TWorkbookWriter::ColWidth(std::uint16_t col, double characters) {
    std::uint16_t units = 0;
    if (!state_->cells.Open() || col >= ColumnLimit || !detail::WidthUnits(characters, units)) return;
    state_->Current().widths[col] = std::max<std::uint16_t>(units, 1);  // 0 is no width: the default
}

double TWorkbookWriter::WidestValue(std::uint16_t col) const {
    return col < ColumnLimit ? state_->widest[col] : 0.0;
}

void TWorkbookWriter::FreezeRows(std::uint16_t rows) {
    if (state_->cells.Open()) state_->Current().frozenRows = rows;
}

const TXLSWriter::TTextReport& TWorkbookWriter::TextReport() const { return state_->report; }

void TWorkbookWriter::Commit() { state_->Commit(true); }

void TWorkbookWriter::CommitUnpublished() { state_->Commit(false); }

platform::TFileStream& TWorkbookWriter::Stream() { return *state_->stream; }

void TWorkbookWriter::WriteField(std::uint16_t row, std::uint16_t col, TField& field) {
    detail::TWorkbookSink sink(*this);
    detail::DecideCell(detail::TFieldSource{field}, sink.Kinds(), row, col, sink.Report(), {},
                       [&](const detail::TCell& cell) __attribute__((always_inline)) { sink.Put(row, col, cell); });
}

bool TWorkbookWriter::WriteValue(std::uint16_t row, std::uint16_t col, const platform::TValue& value,
                                 platform::TFieldType column) {
    detail::TWorkbookSink sink(*this);
    return detail::DecideCell(detail::TValueSource{value, column, {}}, sink.Kinds(), row, col, sink.Report(), {},
                              [&](const detail::TCell& cell) __attribute__((always_inline)) { sink.Put(row, col, cell); });
}

namespace detail {

// The loop's rows stay within a sheet's last row: they fit its 16 bits.
void TWorkbookAccess::Text(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::string_view text,
                           std::uint16_t xf) {
    book.state_->Text(static_cast<std::uint16_t>(row), col, text, xf, false);
}
void TWorkbookAccess::Link(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::string_view text) {
    book.state_->Link(static_cast<std::uint16_t>(row), col, text);
}
// A sheet past those an EXTERNSHEET reaches has no filter (see MostFilteredSheets).
void TWorkbookAccess::Filter(TWorkbookWriter& book, std::uint16_t columns) {
    TWorkbookState& s = *book.state_;
    if (s.cells.Open() && s.sheets.size() <= MostFilteredSheets) s.Current().filterColumns = columns;
}
void TWorkbookAccess::Heading(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::string_view text) {
    book.state_->Text(static_cast<std::uint16_t>(row), col, text, XfHeading, true);
}
void TWorkbookAccess::Integer(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, std::int64_t value,
                              std::uint16_t xf) {
    book.state_->Integer(static_cast<std::uint16_t>(row), col, value, xf);
}
void TWorkbookAccess::Number(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, double value,
                             std::uint16_t xf) {
    book.state_->Double(static_cast<std::uint16_t>(row), col, value, xf);
}
void TWorkbookAccess::Boolean(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, bool value) {
    book.state_->Boolean(static_cast<std::uint16_t>(row), col, value);
}
void TWorkbookAccess::Moment(TWorkbookWriter& book, std::uint32_t row, std::uint16_t col, double value,
                             std::uint16_t xf, std::uint8_t shown) {
    book.state_->Moment(static_cast<std::uint16_t>(row), col, value, xf, shown);
}

std::uint16_t TWorkbookAccess::AddFormat(TWorkbookWriter& book, std::string_view code) {
    if (book.state_->committed) throw platform::Exception("The workbook is saved already");
    return book.state_->AddFormat(code);
}

TTextReport& TWorkbookAccess::Report(TWorkbookWriter& book) { return book.state_->report; }

}  // namespace detail

}  // namespace xlsfile
