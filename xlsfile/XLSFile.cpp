#include "XLSFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "CodePage.h"

namespace xlsfile {

using platform::String;
using platform::TField;
using platform::TFileMode;
using platform::TFileStream;

namespace {

constexpr std::uint16_t AttributeBytes = 3;
constexpr std::uint16_t CellHeadLength = 2 + 2 + AttributeBytes;  // row, col, attributes

// Largest integer magnitude that a double holds exactly.
constexpr std::int64_t ExactDoubleLimit = std::int64_t{1} << 53;

// The portable layout's formats, by index (TCellFormat), and its one font.
constexpr const char* FormatTexts[] = {"General", "yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"};
constexpr const char FontName[] = "Arial";
constexpr std::uint16_t FontHeightTwips = 200;  // 10 pt

// 1900-03-01 in days since 1899-12-30: the 1900 date system counts the day
// 1900-02-29 that never was, so readers disagree on every earlier date.
constexpr double FirstPortableDate = 61;

bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that lead byte b starts, 0 when b starts none.
std::size_t Utf8SequenceLength(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The bytes of a classic LABEL's text: all of them up to 255; beyond, 255, or
// fewer when the cut at 255 falls inside a well-formed UTF-8 sequence (text in
// any other encoding is cut at 255).
std::size_t LabelTextLength(std::string_view text) {
    if (text.size() <= MaxLabelBytes) return text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t lead = MaxLabelBytes;
    while (lead > MaxLabelBytes - 3 && IsUtf8Continuation(bytes[lead])) --lead;
    if (lead == MaxLabelBytes) return MaxLabelBytes;
    const std::size_t length = Utf8SequenceLength(bytes[lead]);
    if (length == 0 || lead + length <= MaxLabelBytes || lead + length > text.size())
        return MaxLabelBytes;
    for (std::size_t i = lead + 1; i < lead + length; ++i)
        if (!IsUtf8Continuation(bytes[i])) return MaxLabelBytes;
    return lead;
}

// The three attribute bytes of a cell record.
inline void EncodeAtribut(TSetOfAtribut value, unsigned char* out) {
    out[0] = out[1] = out[2] = 0;
    if (value.Bits == 0) return;  // what every export passes
    if (value.Contains(acHidden)) out[0] |= 0x80;
    if (value.Contains(acLocked)) out[0] |= 0x40;
    if (value.Contains(acShaded)) out[2] |= 0x80;
    if (value.Contains(acBottomBorder)) out[2] |= 0x40;
    if (value.Contains(acTopBorder)) out[2] |= 0x20;
    if (value.Contains(acRightBorder)) out[2] |= 0x10;
    if (value.Contains(acLeftBorder)) out[2] |= 0x08;
    if (value.Contains(acLeft)) out[2] |= 1;
    else if (value.Contains(acCenter)) out[2] |= 2;
    else if (value.Contains(acRight)) out[2] |= 3;
    else if (value.Contains(acFill)) out[2] |= 4;
}

void PutWord(unsigned char* out, std::uint16_t value) {
    out[0] = static_cast<unsigned char>(value & 0xFF);
    out[1] = static_cast<unsigned char>(value >> 8);
}

// The head of a cell record: id, data length, row, column and the attribute
// bytes. Each cell record is laid out straight into the stream's buffer, a
// field per store (never built elsewhere and copied: reading back a record
// made of narrow stores stalls the processor). xf names the portable
// layout's XF and format (0 in classic).
constexpr std::size_t CellHeadSize = 4 + CellHeadLength;

inline void PutCellHead(unsigned char* out, std::uint16_t id, std::uint16_t length, std::uint16_t row,
                        std::uint16_t col, TSetOfAtribut attributes, std::uint8_t xf = 0) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t head = std::uint64_t{id} | std::uint64_t{length} << 16 | std::uint64_t{row} << 32 |
                                   std::uint64_t{col} << 48;
        std::memcpy(out, &head, sizeof head);
    } else {
        PutWord(out, id);
        PutWord(out + 2, length);
        PutWord(out + 4, row);
        PutWord(out + 6, col);
    }
    if (attributes.Bits == 0) {  // what every export passes
        out[8] = xf;
        out[9] = xf;
        out[10] = 0;
        return;
    }
    EncodeAtribut(attributes, out + 8);
    out[8] |= xf;  // bits 0-5: XF index
    out[9] |= xf;  // bits 0-5: format index (font 0)
}

// Out of the cell path, which stays small: a text the code page cannot hold.
[[noreturn, gnu::cold, gnu::noinline]] void FailText(std::uint16_t row, std::uint16_t col, std::string_view text,
                                                     std::size_t offset, bool invalidUtf8,
                                                     std::uint16_t codePage) {
    const String where =
        "The text at row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) + " ";
    const String what = detail::DescribeCharacter(text, offset);
    throw platform::Exception(invalidUtf8 ? where + "is not UTF-8: " + what + " at byte " + std::to_string(offset + 1)
                                          : where + "holds " + what + ", which code page " +
                                                std::to_string(codePage) + " has no character for");
}

}  // namespace

// What the portable layout needs beyond the records.
struct TXLSWriter::Portable {
    explicit Portable(std::uint16_t codePage) : encoder(codePage) {}
    detail::TCodePageEncoder encoder;
    bool dimensionsWritten = false;
    std::uint64_t dimensionsOffset = 0;  // where DIMENSIONS' data starts
    // The bounds of the cells written, for DIMENSIONS.
    std::uint32_t firstRow = UINT32_MAX, lastRow = 0, firstCol = UINT32_MAX, lastCol = 0;
};

// The portable layout's DIMENSIONS cover every cell written.
inline void TXLSWriter::NoteCell(std::uint16_t row, std::uint16_t col) {
    if (!portable_) return;
    Portable& p = *portable_;
    if (row < p.firstRow) p.firstRow = row;
    if (row > p.lastRow) p.lastRow = row;
    if (col < p.firstCol) p.firstCol = col;
    if (col > p.lastCol) p.lastCol = col;
}

bool CodePageSupported(std::uint16_t codePage) { return detail::IsSupportedCodePage(codePage); }

void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high) {
    unsigned char encoded[AttributeBytes];
    EncodeAtribut(value, encoded);
    for (int i = 0; i <= high; ++i) bytes[i] = i < AttributeBytes ? encoded[i] : 0;
}

TXLSWriter::TXLSWriter(const String& FileName, const TLayout& layout) : layout_(layout) {
    // The code page is checked before the file is touched.
    if (layout_.IsPortable()) {
        portable_ = std::make_unique<Portable>(layout_.CodePage);
        MaxRows = PortableMaxRows;
    }
    Stream = std::make_unique<TFileStream>(FileName, TFileMode::fmReplace);
}

TXLSWriter::~TXLSWriter() = default;

std::uint32_t TXLSWriter::ColumnLimit() const {
    return layout_.IsPortable() ? PortableColumnLimit : 0x10000;
}

void TXLSWriter::WriteWord(std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>(value >> 8)};
    Stream->Write(bytes, sizeof bytes);
}

void TXLSWriter::WriteRecordHead(std::uint16_t id, std::uint16_t length) {
    WriteWord(id);
    WriteWord(length);
}

void TXLSWriter::WriteBOF() {
    if (layout_.IsPortable()) {
        WriteRecordHead(RecBOF2, 4);
        WriteWord(0x0000);  // version
        WriteWord(0x0010);  // substream kind: worksheet
        WritePortablePreamble();
        return;
    }
    WriteRecordHead(RecBOF, 6);
    WriteWord(0x0000);  // version
    WriteWord(0x0010);  // substream kind: worksheet
    WriteWord(0x0000);
}

// CODEPAGE, the FORMATs, the FONT and one XF per format, in the order that
// every reader takes them in.
void TXLSWriter::WritePortablePreamble() {
    WriteRecordHead(RecCodePage, 2);
    WriteWord(layout_.CodePage);
    for (const char* format : FormatTexts) {
        const auto n = static_cast<std::uint8_t>(std::strlen(format));
        WriteRecordHead(RecFormat, static_cast<std::uint16_t>(1 + n));
        Stream->Write(&n, 1);
        Stream->Write(format, n);
    }
    const auto nameLength = static_cast<std::uint8_t>(sizeof FontName - 1);
    WriteRecordHead(RecFont, static_cast<std::uint16_t>(5 + nameLength));
    WriteWord(FontHeightTwips);
    WriteWord(0x0000);  // option flags: none
    Stream->Write(&nameLength, 1);
    Stream->Write(FontName, nameLength);
    for (std::uint8_t format = 0; format < std::size(FormatTexts); ++format) {
        // font 0, reserved, format index (not locked, not hidden), general alignment
        const unsigned char xf[4] = {0, 0, format, 0};
        WriteRecordHead(RecXF, sizeof xf);
        Stream->Write(xf, sizeof xf);
    }
}

void TXLSWriter::WriteDimension() {
    WriteRecordHead(RecDimensions, 8);
    if (layout_.IsPortable()) {
        // The bounds of the cells are known at the end: WriteEOF sets them.
        // Until then they are the layout's, which is what a stream that
        // cannot go back keeps.
        portable_->dimensionsWritten = true;
        portable_->dimensionsOffset = Stream->Position();
        WriteWord(0);
        WriteWord(static_cast<std::uint16_t>(PortableMaxRows + 1));
        WriteWord(0);
        WriteWord(static_cast<std::uint16_t>(PortableColumnLimit));
        return;
    }
    WriteWord(0);  // first row
    WriteWord(MaxRows);
    WriteWord(0);  // first column
    WriteWord(MaxCols);
}

void TXLSWriter::CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue,
                          TSetOfAtribut vatribut) {
    NoteCell(vrow, vcol);
    constexpr std::size_t size = CellHeadSize + 2;
    unsigned char* record = Stream->Room(size);
    PutCellHead(record, RecInteger, CellHeadLength + 2, vrow, vcol, vatribut);
    PutWord(record + CellHeadSize, avalue);
    Stream->Advance(size);
}

void TXLSWriter::WriteNumber(std::uint16_t vrow, std::uint16_t vcol, double avalue,
                             TSetOfAtribut vatribut, std::uint8_t xf) {
    NoteCell(vrow, vcol);
    constexpr std::size_t size = CellHeadSize + 8;
    unsigned char* record = Stream->Room(size);
    PutCellHead(record, RecNumber, CellHeadLength + 8, vrow, vcol, vatribut, xf);
    std::uint64_t bits;
    std::memcpy(&bits, &avalue, sizeof bits);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(record + CellHeadSize, &bits, sizeof bits);
    } else {
        for (int i = 0; i < 8; ++i) record[CellHeadSize + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    Stream->Advance(size);
}

void TXLSWriter::CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue,
                            TSetOfAtribut vatribut) {
    WriteNumber(vrow, vcol, avalue, vatribut, 0);
}

void TXLSWriter::CellDateTime(std::uint16_t vrow, std::uint16_t vcol, platform::TDateTime avalue,
                              TCellFormat format, TSetOfAtribut vatribut) {
    WriteNumber(vrow, vcol, avalue, vatribut, layout_.IsPortable() ? format : 0);
}

void TXLSWriter::CellStr(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue,
                         TSetOfAtribut vatribut) {
    NoteCell(vrow, vcol);
    std::size_t n;
    unsigned char* record;
    if (portable_) {
        // Converted straight into its place; a text that fails leaves nothing behind.
        record = Stream->Room(CellHeadSize + 1 + MaxLabelBytes);
        detail::TCodePageEncoder::Fault fault;
        const std::ptrdiff_t encoded = portable_->encoder.Encode(
            avalue, reinterpret_cast<char*>(record + CellHeadSize + 1), MaxLabelBytes, fault);
        if (encoded < 0) FailText(vrow, vcol, avalue, fault.offset, fault.invalidUtf8, layout_.CodePage);
        n = static_cast<std::size_t>(encoded);
    } else {
        n = LabelTextLength(avalue);
        record = Stream->Room(CellHeadSize + 1 + n);
        if (n > 0) std::memcpy(record + CellHeadSize + 1, avalue.data(), n);
    }
    PutCellHead(record, RecLabel, static_cast<std::uint16_t>(CellHeadLength + 1 + n), vrow, vcol,
                vatribut);
    record[CellHeadSize] = static_cast<unsigned char>(n);
    Stream->Advance(CellHeadSize + 1 + n);
}

void TXLSWriter::WriteEOF() {
    if (portable_ && portable_->dimensionsWritten &&
        Stream->CanWriteAt(portable_->dimensionsOffset)) {
        const Portable& p = *portable_;
        unsigned char bounds[8] = {};
        if (p.firstRow <= p.lastRow) {  // any cell at all
            PutWord(bounds, static_cast<std::uint16_t>(p.firstRow));
            PutWord(bounds + 2, static_cast<std::uint16_t>(p.lastRow + 1));
            PutWord(bounds + 4, static_cast<std::uint16_t>(p.firstCol));
            PutWord(bounds + 6, static_cast<std::uint16_t>(p.lastCol + 1));
        }
        Stream->WriteAt(portable_->dimensionsOffset, bounds, sizeof bounds);
    }
    WriteRecordHead(RecEOF, 0);
    Stream->Commit();
}

void TXLSWriter::WriteField(std::uint16_t vrow, std::uint16_t vcol, TField& field) {
    using namespace platform;
    if (field.IsNull()) {
        CellStr(vrow, vcol, std::string_view());
        return;
    }
    const TFieldType kind = field.ValueKind();
    switch (kind) {
    case ftDate:
    case ftTime:
    case ftDateTime:
        if (portable_) {
            TDateTime moment;
            if (field.TryAsDateTime(moment) &&
                (kind == ftTime ? moment >= 0 && moment < 1 : moment >= FirstPortableDate)) {
                CellDateTime(vrow, vcol, moment,
                             kind == ftDate ? cfDate : kind == ftTime ? cfTime : cfDateTime);
                break;
            }
        }
        CellStr(vrow, vcol, field.AsStringView());
        break;
    case ftString:
    case ftBoolean:
    case ftWideString:
        CellStr(vrow, vcol, field.AsStringView());
        break;
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftAutoInc: {
        const std::int64_t value = field.AsInteger();
        if (value >= 0 && value <= 0xFFFF)
            CellWord(vrow, vcol, static_cast<std::uint16_t>(value));
        else if (value >= -ExactDoubleLimit && value <= ExactDoubleLimit)
            CellDouble(vrow, vcol, static_cast<double>(value));
        else  // a double would round it: keep every digit as text
            CellStr(vrow, vcol, std::to_string(value));
        break;
    }
    case ftFloat:
    case ftBCD:
        CellDouble(vrow, vcol, field.AsFloat());
        break;
    default:
        CellStr(vrow, vcol, std::string_view());
        break;
    }
}

namespace {

// The number of columns an export writes of count, and sets the classic
// layout's column bound to cover them.
int ColumnsToWrite(TXLSWriter& writer, int count) {
    const int columns = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(count),
                                                                 writer.ColumnLimit()));
    if (count > writer.MaxCols)
        writer.MaxCols = static_cast<std::uint16_t>(std::min(count, 0xFFFE) + 1);
    return columns;
}

}  // namespace

void StringGridToXLS(const platform::TStringGrid& grid, const String& FileName) {
    StringGridToXLS(grid, FileName, TExportOptions());
}

TExportResult StringGridToXLS(const platform::TStringGrid& grid, const String& FileName,
                              const TExportOptions& options) {
    TXLSWriter writer(FileName, options.Layout);
    const int colCount = ColumnsToWrite(writer, grid.ColCount());
    // The classic grid keeps rows 0 .. MaxRows - 1, as its files always had;
    // the portable one every row up to its last, MaxRows.
    const int rowCap = writer.Layout().IsPortable() ? writer.MaxRows + 1 : writer.MaxRows;
    const int rowLimit = std::min<int>(grid.RowCount(), rowCap);

    writer.WriteBOF();
    writer.WriteDimension();
    for (int col = 0; col < colCount; ++col)
        for (int row = 0; row < rowLimit; ++row)
            writer.CellStr(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col),
                           grid.Cells(col, row));
    writer.WriteEOF();

    TExportResult result;
    result.RowsWritten = static_cast<std::uint32_t>(std::max(rowLimit, 0));
    result.RowsLeftOut = static_cast<std::uint64_t>(std::max(grid.RowCount() - rowLimit, 0));
    result.ColsLeftOut = static_cast<std::uint32_t>(std::max(grid.ColCount() - colCount, 0));
    return result;
}

void DataSetToXLS(platform::TDataSet& dataSet, const String& FileName) {
    DataSetToXLS(dataSet, FileName, TExportOptions());
}

TExportResult DataSetToXLS(platform::TDataSet& dataSet, const String& FileName,
                           const TExportOptions& options) {
    // Replacing the file the records come from would destroy the source.
    for (const String& input : dataSet.InputFiles())
        if (platform::SameFile(input, FileName))
            throw platform::Exception("Cannot export to " + FileName +
                                      ": it is the file the data is read from");
    TXLSWriter writer(FileName, options.Layout);
    const int fieldCount = dataSet.FieldCount();
    const int colCount = ColumnsToWrite(writer, fieldCount);
    TExportResult result;
    result.ColsLeftOut = static_cast<std::uint32_t>(fieldCount - colCount);

    // A data set's fields are the same objects at every record.
    std::vector<TField*> fields;
    for (int i = 0; i < colCount; ++i) fields.push_back(&dataSet.Fields(i));

    writer.WriteBOF();
    writer.WriteDimension();
    for (int i = 0; i < colCount; ++i) writer.CellStr(0, static_cast<std::uint16_t>(i), fields[i]->FieldName());

    dataSet.First();
    std::uint32_t row = 1;
    for (; !dataSet.Eof() && row <= writer.MaxRows; ++row) {
        for (int j = 0; j < colCount; ++j)
            writer.WriteField(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(j), *fields[j]);
        dataSet.Next();
    }
    result.RowsWritten = row - 1;
    // Counted before the file is complete, so that an error or an interruption
    // while counting still leaves the earlier file as it was.
    if (options.CountRowsLeftOut)
        for (; !dataSet.Eof(); dataSet.Next()) ++result.RowsLeftOut;
    writer.WriteEOF();
    return result;
}

}  // namespace xlsfile
