#include "XLSFile.h"

#include <algorithm>
#include <cstring>

namespace xlsfile {

using platform::TField;
using platform::TFileMode;
using platform::TFileStream;

namespace {

constexpr std::uint16_t AttributeBytes = 3;
constexpr std::uint16_t CellHeadLength = 2 + 2 + AttributeBytes;  // row, col, attributes

// Largest integer magnitude that a double holds exactly.
constexpr std::int64_t ExactDoubleLimit = std::int64_t{1} << 53;

bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that lead byte b starts, 0 when b starts none.
std::size_t Utf8SequenceLength(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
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

// Lays out the head of a cell record: id, data length, row, column and the
// attribute bytes. A cell record goes to the stream in one or two blocks (head
// and value, then a label's text), so the per-cell cost is a copy, not a call
// per field.
constexpr std::size_t CellHeadSize = 4 + CellHeadLength;

void PutCellHead(unsigned char* out, std::uint16_t id, std::uint16_t length, std::uint16_t row,
                 std::uint16_t col, TSetOfAtribut attributes) {
    PutWord(out, id);
    PutWord(out + 2, length);
    PutWord(out + 4, row);
    PutWord(out + 6, col);
    EncodeAtribut(attributes, out + 8);
}

}  // namespace

void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high) {
    unsigned char encoded[AttributeBytes];
    EncodeAtribut(value, encoded);
    for (int i = 0; i <= high; ++i) bytes[i] = i < AttributeBytes ? encoded[i] : 0;
}

std::size_t LongLabelTextLength(const String& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Does the cut at 255 fall inside a well-formed UTF-8 sequence? Then cut
    // before that sequence; text in any other encoding is cut at 255.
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

TXLSWriter::TXLSWriter(const String& FileName)
    : Stream(std::make_unique<TFileStream>(FileName, TFileMode::fmReplace)) {}

TXLSWriter::~TXLSWriter() = default;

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
    WriteRecordHead(RecBOF, 6);
    WriteWord(0x0000);  // version
    WriteWord(0x0010);  // substream kind: worksheet
    WriteWord(0x0000);
}

void TXLSWriter::WriteDimension() {
    WriteRecordHead(RecDimensions, 8);
    WriteWord(0);  // first row
    WriteWord(MaxRows);
    WriteWord(0);  // first column
    WriteWord(MaxCols);
}

void TXLSWriter::CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue,
                          TSetOfAtribut vatribut) {
    unsigned char record[CellHeadSize + 2];
    PutCellHead(record, RecInteger, CellHeadLength + 2, vrow, vcol, vatribut);
    PutWord(record + CellHeadSize, avalue);
    Stream->Write(record, sizeof record);
}

void TXLSWriter::CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue,
                            TSetOfAtribut vatribut) {
    unsigned char record[CellHeadSize + 8];
    PutCellHead(record, RecNumber, CellHeadLength + 8, vrow, vcol, vatribut);
    std::uint64_t bits;
    std::memcpy(&bits, &avalue, sizeof bits);
    for (int i = 0; i < 8; ++i) record[CellHeadSize + i] = static_cast<unsigned char>(bits >> (8 * i));
    Stream->Write(record, sizeof record);
}

void TXLSWriter::CellStr(std::uint16_t vrow, std::uint16_t vcol, const String& avalue,
                         TSetOfAtribut vatribut) {
    const std::size_t n = LabelTextLength(avalue);
    unsigned char record[CellHeadSize + 1];
    PutCellHead(record, RecLabel, static_cast<std::uint16_t>(CellHeadLength + 1 + n), vrow, vcol,
                vatribut);
    record[CellHeadSize] = static_cast<unsigned char>(n);
    platform::TFileStream& stream = *Stream;
    stream.Write(record, sizeof record);
    stream.Write(avalue.data(), n);
}

void TXLSWriter::WriteEOF() {
    WriteRecordHead(RecEOF, 0);
    Stream->Commit();
}

void TXLSWriter::WriteField(std::uint16_t vrow, std::uint16_t vcol, TField& field) {
    using namespace platform;
    if (field.IsNull()) {
        CellStr(vrow, vcol, String());
        return;
    }
    switch (field.ValueKind()) {
    case ftString:
    case ftBoolean:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftWideString:
        CellStr(vrow, vcol, field.AsString());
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
        CellStr(vrow, vcol, String());
        break;
    }
}

void StringGridToXLS(const platform::TStringGrid& grid, const String& FileName) {
    TXLSWriter writer(FileName);
    const int colCount = std::min(grid.ColCount(), 0x10000);  // column numbers are 16-bit
    if (grid.ColCount() > writer.MaxCols)
        writer.MaxCols = static_cast<std::uint16_t>(std::min(grid.ColCount(), 0xFFFE) + 1);
    const int rowLimit = std::min<int>(grid.RowCount(), writer.MaxRows);

    writer.WriteBOF();
    writer.WriteDimension();
    for (int col = 0; col < colCount; ++col)
        for (int row = 0; row < rowLimit; ++row)
            writer.CellStr(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col),
                           grid.Cells(col, row));
    writer.WriteEOF();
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
    TXLSWriter writer(FileName);
    const int fieldCount = dataSet.FieldCount();
    const int colCount = std::min(fieldCount, 0x10000);
    if (fieldCount > writer.MaxCols)
        writer.MaxCols = static_cast<std::uint16_t>(std::min(fieldCount, 0xFFFE) + 1);
    TExportResult result;
    result.ColsLeftOut = static_cast<std::uint32_t>(fieldCount - colCount);

    writer.WriteBOF();
    writer.WriteDimension();
    for (int i = 0; i < colCount; ++i)
        writer.CellStr(0, static_cast<std::uint16_t>(i), dataSet.Fields(i).FieldName());

    dataSet.First();
    std::uint32_t row = 1;
    for (; !dataSet.Eof() && row <= writer.MaxRows; ++row) {
        for (int j = 0; j < colCount; ++j)
            writer.WriteField(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(j),
                              dataSet.Fields(j));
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
