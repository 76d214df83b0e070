// The layouts of a worksheet file: which records open and close it, which
// attribute bytes a cell carries, how text becomes a label's bytes, where the
// cut lies, and what the exports may write for each kind of field. Internal
// to the worksheet module; a writer is given one when it is made.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "CellBounds.h"
#include "CellModel.h"
#include "Records.h"
#include "XLSFile.h"

namespace xlsfile::detail {

// The indices a cell's attribute bytes name, kept apart: the XF (byte 0), the
// FORMAT (byte 1, bits 0-5) and the FONT (byte 1, bits 6-7).
struct TCellStyle {
    std::uint8_t xf = 0;
    std::uint8_t format = 0;
    std::uint8_t font = 0;
};

// The bits a set of attributes adds to the bytes of a style.
records::TAttributes WithAttributeBits(TSetOfAtribut value, records::TAttributes styled);

// The attribute bytes of a set of attributes in a style. Inline: every cell
// passes here, nearly always with no attributes set.
[[gnu::always_inline]] inline records::TAttributes Attributes(TSetOfAtribut value, TCellStyle style = {}) {
    records::TAttributes a;
    a.bytes[0] = static_cast<unsigned char>(style.xf & 0x3F);
    a.bytes[1] = static_cast<unsigned char>((style.format & 0x3F) | (style.font & 0x03) << 6);
    if (value.Bits == 0) [[likely]]
        return a;  // what every export passes
    return WithAttributeBits(value, a);
}

// One label's text as the layout writes it.
struct TLabelText {
    std::size_t bytes = 0;     // written at out
    std::size_t shown = 0;     // characters a reader shows (when the layout fits columns)
    std::size_t replaced = 0;  // characters written as '?' (the code page has none for them)
    bool cut = false;          // the text did not fit in 255 bytes
};

// The classic layout's text: the bytes as given, when they fit a label
// (at most records::MaxLabelBytes).
inline std::size_t CopyPlainText(std::string_view text, unsigned char* out) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return text.size();
}

class TSheetLayout {
public:
    virtual ~TSheetLayout() = default;

    // The exports' last row and how many columns they write at most.
    virtual std::uint16_t LastRow() const = 0;
    virtual std::uint32_t ColumnLimit() const = 0;

    // The records before DIMENSIONS.
    virtual void WriteOpening(platform::TFileStream& stream) = 0;
    // DIMENSIONS, as far as they are known when the cells begin.
    virtual void WriteDimensions(platform::TFileStream& stream, std::uint16_t maxRows, std::uint16_t maxCols) = 0;
    // What only the end knows (the cells' bounds), the records after the
    // cells (the first frozenRows rows kept in view, when any), then EOF.
    virtual void WriteClosing(platform::TFileStream& stream, const TCellBounds& bounds,
                              std::uint16_t frozenRows) = 0;

    // True when the layout writes column widths (and the writer should
    // measure what each column shows).
    virtual bool FitsColumns() const = 0;
    // The width of a column in 1/256 of a character: written (both width
    // records) when the column has none yet, else set anew where the stream
    // can still go back (otherwise the first width stays).
    virtual void ColumnWidth(platform::TFileStream& stream, std::uint16_t col, std::uint16_t width) = 0;

    // A label's text, at most 255 bytes of it, into out. Raises, naming the
    // cell, for text the layout cannot write.
    virtual TLabelText EncodeText(std::string_view text, unsigned char* out, std::uint16_t row,
                                  std::uint16_t col) = 0;

    // The style of a cell in a number format, and of a heading cell.
    virtual TCellStyle StyleOf(TCellFormat format) const = 0;
    virtual TCellStyle HeadingStyle() const = 0;
    // What the exports write for a value of each kind.
    virtual const TKindTable& Kinds() const = 0;
};

std::unique_ptr<TSheetLayout> MakeSheetLayout(const TLayout& layout);

}  // namespace xlsfile::detail
