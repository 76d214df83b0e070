#include "Layout.h"

#include <array>
#include <cstring>
#include <vector>

#include "CodePage.h"
#include "platform/detail/Utf8.h"

namespace xlsfile::detail {

using platform::TFileStream;
using namespace platform;  // the ft* kinds

records::TAttributes WithAttributeBits(TSetOfAtribut value, records::TAttributes a) {
    if (value.Contains(acHidden)) a.bytes[0] |= 0x80;
    if (value.Contains(acLocked)) a.bytes[0] |= 0x40;
    if (value.Contains(acShaded)) a.bytes[2] |= 0x80;
    if (value.Contains(acBottomBorder)) a.bytes[2] |= 0x40;
    if (value.Contains(acTopBorder)) a.bytes[2] |= 0x20;
    if (value.Contains(acRightBorder)) a.bytes[2] |= 0x10;
    if (value.Contains(acLeftBorder)) a.bytes[2] |= 0x08;
    if (value.Contains(acLeft)) a.bytes[2] |= 1;
    else if (value.Contains(acCenter)) a.bytes[2] |= 2;
    else if (value.Contains(acRight)) a.bytes[2] |= 3;
    else if (value.Contains(acFill)) a.bytes[2] |= 4;
    return a;
}

namespace {

// Writes one record of at most max bytes, laid out by put, into the stream.
template <typename Put>
void Emit(TFileStream& stream, std::size_t max, Put put) {
    unsigned char* room = stream.Room(max);
    stream.Advance(put(room));
}

// ---- classic: the records as the window's file has always had them.

// Every field kind the classic layout writes; the rest are empty labels.
constexpr TKindTable ClassicKinds() {
    TKindTable t{};
    t.fill(TCellKind::Empty);
    for (TFieldType k : {ftString, ftBoolean, ftDate, ftTime, ftDateTime, ftWideString}) t[k] = TCellKind::Text;
    for (TFieldType k : {ftSmallInt, ftInteger, ftWord, ftAutoInc}) t[k] = TCellKind::Integer;
    for (TFieldType k : {ftFloat, ftBCD}) t[k] = TCellKind::Number;
    return t;
}

class TClassicLayout final : public TSheetLayout {
public:
    std::uint16_t LastRow() const override { return TXLSWriter::DefaultMaxRows; }
    std::uint32_t ColumnLimit() const override { return 0x10000; }

    void WriteOpening(TFileStream& stream) override { Emit(stream, records::BOFSize, records::PutBOF); }

    void WriteDimensions(TFileStream& stream, std::uint16_t maxRows, std::uint16_t maxCols) override {
        Emit(stream, records::DimensionsSize,
             [&](unsigned char* out) { return records::PutDimensions(out, 0, maxRows, 0, maxCols); });
    }

    void WriteClosing(TFileStream& stream, const TCellBounds&, std::uint16_t) override {
        Emit(stream, records::EOFSize, records::PutEOF);
    }

    // Nothing of presentation: the classic file is the bare records.
    bool FitsColumns() const override { return false; }
    void ColumnWidth(TFileStream&, std::uint16_t, std::uint16_t) override {}

    // The bytes as given, cut so as not to split a UTF-8 character.
    TLabelText EncodeText(std::string_view text, unsigned char* out, std::uint16_t, std::uint16_t) override {
        const std::size_t n = platform::detail::Utf8CutLength(text, records::MaxLabelBytes);
        return {CopyPlainText(text.substr(0, n), out), 0, 0, n < text.size()};
    }

    TCellStyle StyleOf(TCellFormat) const override { return {}; }  // no formats: plain numbers
    TCellStyle HeadingStyle() const override { return {}; }
    const TKindTable& Kinds() const override { return KindTable; }

private:
    static constexpr TKindTable KindTable = ClassicKinds();
};

// ---- portable: what every common reader opens right.

// The one font (the formats are the cell model's table).
constexpr std::string_view FontName = "Arial";
constexpr std::uint16_t FontHeightTwips = 200;  // 10 pt

// The heading's XF: the bold font (FONT 1), format General. XFs 0-3 are the formats'.
constexpr std::uint8_t HeadingXF = 4;
constexpr std::uint8_t BoldFont = 1;

// Out of the cell path, which stays small: a text the code page cannot hold.
[[noreturn, gnu::cold, gnu::noinline]] void FailText(std::uint16_t row, std::uint16_t col, std::string_view text,
                                                     const TCodePageEncoder::Result& fault,
                                                     std::uint16_t codePage) {
    if (fault.invalidUtf8) FailNotUtf8(row, col, text, fault.faultOffset);
    throw ECellError("The text at row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                     " holds " + DescribeCharacter(text, fault.faultOffset) + ", which code page " +
                     std::to_string(codePage) + " has no character for");
}

class TPortableLayout final : public TSheetLayout {
public:
    TPortableLayout(std::uint16_t codePage, bool replaceUnmappable)
        : codePage_(codePage), encoder_(codePage, replaceUnmappable) {}

    std::uint16_t LastRow() const override { return TXLSWriter::PortableMaxRows; }
    std::uint32_t ColumnLimit() const override { return TXLSWriter::PortableColumnLimit; }

    // BOF, CODEPAGE, the FORMATs, the FONTs (plain, bold), one XF per
    // format and the heading's, in the order that every reader takes them in.
    void WriteOpening(TFileStream& stream) override {
        Emit(stream, records::BOF2Size, records::PutBOF2);
        Emit(stream, records::CodePageSize, [&](unsigned char* out) { return records::PutCodePage(out, codePage_); });
        for (const TFormatRow& format : Formats)
            Emit(stream, records::MaxFormatSize,
                 [&](unsigned char* out) { return records::PutFormat(out, format.code); });
        Emit(stream, records::MaxFontSize,
             [&](unsigned char* out) { return records::PutFont(out, FontHeightTwips, 0, FontName); });
        Emit(stream, records::MaxFontSize, [&](unsigned char* out) {
            return records::PutFont(out, FontHeightTwips, records::FontBold, FontName);
        });
        for (std::uint8_t format = 0; format < std::size(Formats); ++format)
            Emit(stream, records::XFSize, [&](unsigned char* out) { return records::PutXF(out, 0, format); });
        Emit(stream, records::XFSize, [&](unsigned char* out) { return records::PutXF(out, BoldFont, cfGeneral); });
    }

    bool FitsColumns() const override { return true; }

    void ColumnWidth(TFileStream& stream, std::uint16_t col, std::uint16_t width) override {
        if (col >= TXLSWriter::PortableColumnLimit) return;
        if (widthOffsets_.size() <= col) widthOffsets_.resize(col + 1u, 0);
        std::uint64_t& at = widthOffsets_[col];
        if (at == 0) {  // COLWIDTH for LibreOffice, COLINFO for Gnumeric and SheetJS
            at = stream.Position();
            const auto c = static_cast<std::uint8_t>(col);
            Emit(stream, records::ColWidthSize, [&](unsigned char* out) { return records::PutColWidth(out, c, c, width); });
            Emit(stream, records::ColInfoSize, [&](unsigned char* out) { return records::PutColInfo(out, col, col, width); });
            return;
        }
        if (!stream.CanWriteAt(at)) return;  // a pipe past them keeps the first widths
        unsigned char bytes[2];
        records::PutWord(bytes, width);
        stream.WriteAt(at + records::ColWidthSize - 2, bytes, 2);
        stream.WriteAt(at + records::ColWidthSize + records::ColInfoWidthOffset, bytes, 2);
    }

    // The bounds of the cells are known at the end: WriteClosing sets them.
    // Until then they are the layout's, which is what a stream that cannot
    // go back keeps.
    void WriteDimensions(TFileStream& stream, std::uint16_t, std::uint16_t) override {
        dimensionsWritten_ = true;
        dimensionsOffset_ = stream.Position() + records::HeadSize;
        Emit(stream, records::DimensionsSize, [&](unsigned char* out) {
            return records::PutDimensions(out, 0, TXLSWriter::PortableMaxRows + 1, 0,
                                          TXLSWriter::PortableColumnLimit);
        });
    }

    void WriteClosing(TFileStream& stream, const TCellBounds& bounds, std::uint16_t frozenRows) override {
        if (dimensionsWritten_ && stream.CanWriteAt(dimensionsOffset_)) {
            unsigned char data[8] = {};
            if (bounds.Any())
                records::PutDimensionsData(data, static_cast<std::uint16_t>(bounds.firstRow),
                                           static_cast<std::uint16_t>(bounds.lastRow + 1),
                                           static_cast<std::uint16_t>(bounds.firstCol),
                                           static_cast<std::uint16_t>(bounds.lastCol + 1));
            stream.WriteAt(dimensionsOffset_, data, sizeof data);
        }
        if (frozenRows > 0) {
            Emit(stream, records::Window2Size, [&](unsigned char* out) { return records::PutWindow2(out, true); });
            Emit(stream, records::PaneSize, [&](unsigned char* out) { return records::PutPane(out, 0, frozenRows); });
        }
        Emit(stream, records::EOFSize, records::PutEOF);
    }

    // Converted straight into its place; a text that fails leaves nothing behind.
    TLabelText EncodeText(std::string_view text, unsigned char* out, std::uint16_t row,
                          std::uint16_t col) override {
        std::string_view converted;
        const TCodePageEncoder::Result r =
            encoder_.Encode(text, reinterpret_cast<char*>(out), records::MaxLabelBytes, converted);
        if (r.bytes < 0) FailText(row, col, converted, r, codePage_);
        return {static_cast<std::size_t>(r.bytes), r.shown, r.replaced, r.cut};
    }

    // XF n has format n, with font 0.
    TCellStyle StyleOf(TCellFormat format) const override { return {format, format, 0}; }
    TCellStyle HeadingStyle() const override { return {HeadingXF, cfGeneral, BoldFont}; }
    // Every value as what it is; booleans as their text, as these files have always had them.
    const TKindTable& Kinds() const override { return KindTable; }

private:
    static constexpr TKindTable KindTable = TypedKinds(TCellKind::Text);
    std::uint16_t codePage_;
    TCodePageEncoder encoder_;
    bool dimensionsWritten_ = false;
    std::uint64_t dimensionsOffset_ = 0;       // where DIMENSIONS' data starts
    std::vector<std::uint64_t> widthOffsets_;  // per column: where its COLWIDTH starts (0: none)
};

}  // namespace

std::unique_ptr<TSheetLayout> MakeSheetLayout(const TLayout& layout) {
    if (layout.HoldsSheets())
        throw platform::Exception("TXLSWriter writes the classic and portable layouts; TWorkbookWriter writes a workbook");
    if (layout.IsPortable()) return std::make_unique<TPortableLayout>(layout.CodePage, layout.ReplaceUnmappable);
    return std::make_unique<TClassicLayout>();
}

}  // namespace xlsfile::detail
