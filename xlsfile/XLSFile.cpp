#include "XLSFile.h"

#include "Layout.h"

namespace xlsfile {

using platform::String;
using platform::TField;
using platform::TFileStream;

namespace {

// Largest integer magnitude that a double holds exactly.
constexpr std::int64_t ExactDoubleLimit = std::int64_t{1} << 53;

// 1900-03-01 in days since 1899-12-30: the 1900 date system counts the day
// 1900-02-29 that never was, so readers disagree on every earlier date.
constexpr double FirstPortableDate = 61;

}  // namespace

void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high) {
    const records::TAttributes encoded = detail::Attributes(value);
    for (int i = 0; i <= high; ++i) bytes[i] = i < 3 ? encoded.bytes[i] : 0;
}

TXLSWriter::TXLSWriter(const String& FileName, const TLayout& layout)
    : sheet_(detail::MakeSheetLayout(layout)), layout_(layout) {
    // The layout (its code page) is checked before the file is touched.
    MaxRows = sheet_->LastRow();
    Stream = std::make_unique<TFileStream>(FileName);
}

TXLSWriter::~TXLSWriter() = default;

std::uint32_t TXLSWriter::ColumnLimit() const { return sheet_->ColumnLimit(); }

void TXLSWriter::WriteWord(std::uint16_t value) {
    unsigned char bytes[2];
    records::PutWord(bytes, value);
    Stream->Write(bytes, sizeof bytes);
}

void TXLSWriter::WriteBOF() { sheet_->WriteOpening(*Stream); }

void TXLSWriter::WriteDimension() { sheet_->WriteDimensions(*Stream, MaxRows, MaxCols); }

void TXLSWriter::CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue, TSetOfAtribut vatribut) {
    bounds_.Note(vrow, vcol);
    unsigned char* out = Stream->Room(records::IntegerSize);
    Stream->Advance(records::PutInteger(out, vrow, vcol, detail::Attributes(vatribut), avalue));
}

void TXLSWriter::CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue, TSetOfAtribut vatribut) {
    bounds_.Note(vrow, vcol);
    unsigned char* out = Stream->Room(records::NumberSize);
    Stream->Advance(records::PutNumber(out, vrow, vcol, detail::Attributes(vatribut), avalue));
}

void TXLSWriter::CellDateTime(std::uint16_t vrow, std::uint16_t vcol, platform::TDateTime avalue,
                              TCellFormat format, TSetOfAtribut vatribut) {
    bounds_.Note(vrow, vcol);
    unsigned char* out = Stream->Room(records::NumberSize);
    Stream->Advance(
        records::PutNumber(out, vrow, vcol, detail::Attributes(vatribut, sheet_->StyleOf(format)), avalue));
}

void TXLSWriter::CellStr(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue, TSetOfAtribut vatribut) {
    bounds_.Note(vrow, vcol);
    unsigned char* out = Stream->Room(records::MaxLabelSize);
    const detail::TLabelText text = sheet_->EncodeText(avalue, out + records::LabelTextOffset, vrow, vcol);
    Stream->Advance(records::PutLabelHead(out, vrow, vcol, detail::Attributes(vatribut), text.bytes));
}

void TXLSWriter::WriteEOF() {
    sheet_->WriteClosing(*Stream, bounds_);
    Stream->Commit();
}

void TXLSWriter::WriteField(std::uint16_t vrow, std::uint16_t vcol, TField& field) {
    using detail::TCellKind;
    if (field.IsNull()) {
        CellStr(vrow, vcol, std::string_view());
        return;
    }
    const TCellKind kind = sheet_->CellKindOf(field.ValueKind());
    switch (kind) {
    case TCellKind::Date:
    case TCellKind::Time:
    case TCellKind::DateTime: {
        platform::TDateTime moment;
        if (field.TryAsDateTime(moment) &&
            (kind == TCellKind::Time ? moment >= 0 && moment < 1 : moment >= FirstPortableDate)) {
            CellDateTime(vrow, vcol, moment,
                         kind == TCellKind::Date ? cfDate : kind == TCellKind::Time ? cfTime : cfDateTime);
        } else {
            CellStr(vrow, vcol, field.AsStringView());
        }
        break;
    }
    case TCellKind::Text:
        CellStr(vrow, vcol, field.AsStringView());
        break;
    case TCellKind::Integer: {
        const std::int64_t value = field.AsInteger();
        if (value >= 0 && value <= 0xFFFF)
            CellWord(vrow, vcol, static_cast<std::uint16_t>(value));
        else if (value >= -ExactDoubleLimit && value <= ExactDoubleLimit)
            CellDouble(vrow, vcol, static_cast<double>(value));
        else  // a double would round it: keep every digit as text
            CellStr(vrow, vcol, std::to_string(value));
        break;
    }
    case TCellKind::Number:
        CellDouble(vrow, vcol, field.AsFloat());
        break;
    case TCellKind::Empty:
        CellStr(vrow, vcol, std::string_view());
        break;
    }
}

}  // namespace xlsfile
