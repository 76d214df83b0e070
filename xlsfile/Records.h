// The bytes of each record kind, built in one place: plain functions of the
// record's values that lay it out at out and return its size. Internal to the
// worksheet module.
//
// Every record is a 16-bit id, a 16-bit count of the data bytes that follow,
// and those bytes; every integer is little-endian; rows and columns count from
// 0 and the row comes first. Each Put* writes the whole record (head and
// data) and needs at most its Max* bytes of room.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xlsfile::records {

// Record ids.
inline constexpr std::uint16_t IdDimensions = 0x0000;
inline constexpr std::uint16_t IdInteger = 0x0002;
inline constexpr std::uint16_t IdNumber = 0x0003;
inline constexpr std::uint16_t IdLabel = 0x0004;
inline constexpr std::uint16_t IdBOF2 = 0x0009;  // the BIFF2 id
inline constexpr std::uint16_t IdEOF = 0x000A;
inline constexpr std::uint16_t IdFormat = 0x001E;
inline constexpr std::uint16_t IdColWidth = 0x0024;
inline constexpr std::uint16_t IdFont = 0x0031;
inline constexpr std::uint16_t IdWindow2 = 0x003E;
inline constexpr std::uint16_t IdPane = 0x0041;
inline constexpr std::uint16_t IdCodePage = 0x0042;
inline constexpr std::uint16_t IdXF = 0x0043;
inline constexpr std::uint16_t IdColInfo = 0x007D;
inline constexpr std::uint16_t IdBOF = 0x0809;  // the id the classic layout writes

inline constexpr std::size_t HeadSize = 4;  // id, data length

inline void PutWord(unsigned char* out, std::uint16_t value) {
    out[0] = static_cast<unsigned char>(value & 0xFF);
    out[1] = static_cast<unsigned char>(value >> 8);
}

inline std::size_t PutHead(unsigned char* out, std::uint16_t id, std::uint16_t length) {
    PutWord(out, id);
    PutWord(out + 2, length);
    return HeadSize;
}

// ---- the three attribute bytes of a cell record
//   byte 0: bits 0-5 the XF index; 0x40 locked, 0x80 hidden
//   byte 1: bits 0-5 the FORMAT index, bits 6-7 the FONT index
//   byte 2: 0x80 shaded, 0x40 bottom, 0x20 top, 0x10 right, 0x08 left border;
//           bits 0-2 the alignment (0 general, 1 left, 2 center, 3 right, 4 fill)
struct TAttributes {
    unsigned char bytes[3] = {0, 0, 0};
};

// ---- file structure

// BOF as the classic layout writes it: 09 08 06 00 | 00 00 10 00 00 00
// (version 0, a worksheet, 0).
inline constexpr std::size_t BOFSize = HeadSize + 6;
inline std::size_t PutBOF(unsigned char* out) {
    PutHead(out, IdBOF, 6);
    PutWord(out + 4, 0x0000);  // version
    PutWord(out + 6, 0x0010);  // substream kind: worksheet
    PutWord(out + 8, 0x0000);
    return BOFSize;
}

// BOF with the BIFF2 id: 09 00 04 00 | 07 00 10 00 (version 7, a worksheet).
// Readers ignore the version, except pandas' format check, which takes a
// file for a worksheet only by these eight bytes.
inline constexpr std::size_t BOF2Size = HeadSize + 4;
inline std::size_t PutBOF2(unsigned char* out) {
    PutHead(out, IdBOF2, 4);
    PutWord(out + 4, 0x0007);  // version
    PutWord(out + 6, 0x0010);  // substream kind: worksheet
    return BOF2Size;
}

// CODEPAGE: 42 00 02 00 | the Windows code page of every text byte.
inline constexpr std::size_t CodePageSize = HeadSize + 2;
inline std::size_t PutCodePage(unsigned char* out, std::uint16_t codePage) {
    PutHead(out, IdCodePage, 2);
    PutWord(out + 4, codePage);
    return CodePageSize;
}

// FORMAT: 1E 00 n+1 00 | n, the n bytes of a number format ("yyyy-mm-dd").
// The n-th FORMAT record of a file is format index n. text: at most 255 bytes.
inline constexpr std::size_t MaxFormatSize = HeadSize + 1 + 255;
inline std::size_t PutFormat(unsigned char* out, std::string_view text) {
    const auto n = static_cast<std::uint8_t>(text.size());
    PutHead(out, IdFormat, static_cast<std::uint16_t>(1 + n));
    out[4] = n;
    std::memcpy(out + 5, text.data(), n);
    return HeadSize + 1 + n;
}

// FONT: 31 00 n+5 00 | height in twips (200: 10 pt), option flags (bit 0
// bold), n, the n bytes of the name. The n-th FONT record is font index n.
inline constexpr std::uint16_t FontBold = 0x0001;
inline constexpr std::size_t MaxFontSize = HeadSize + 5 + 255;
inline std::size_t PutFont(unsigned char* out, std::uint16_t heightTwips, std::uint16_t flags,
                           std::string_view name) {
    const auto n = static_cast<std::uint8_t>(name.size());
    PutHead(out, IdFont, static_cast<std::uint16_t>(5 + n));
    PutWord(out + 4, heightTwips);
    PutWord(out + 6, flags);
    out[8] = n;
    std::memcpy(out + 9, name.data(), n);
    return HeadSize + 5 + n;
}

// XF: 43 00 04 00 | font index, 0, format index (bits 0-5; not locked, not
// hidden), 0 (general alignment, no borders). The n-th XF record is XF index n.
inline constexpr std::size_t XFSize = HeadSize + 4;
inline std::size_t PutXF(unsigned char* out, std::uint8_t font, std::uint8_t format) {
    PutHead(out, IdXF, 4);
    out[4] = font;
    out[5] = 0;
    out[6] = static_cast<unsigned char>(format & 0x3F);
    out[7] = 0;
    return XFSize;
}

// DIMENSIONS: 00 00 08 00 | first row, row bound, first column, column bound
// (the bounds one past the last row and column).
inline constexpr std::size_t DimensionsSize = HeadSize + 8;
inline void PutDimensionsData(unsigned char* out, std::uint16_t firstRow, std::uint16_t rowBound,
                              std::uint16_t firstCol, std::uint16_t colBound) {
    PutWord(out, firstRow);
    PutWord(out + 2, rowBound);
    PutWord(out + 4, firstCol);
    PutWord(out + 6, colBound);
}
inline std::size_t PutDimensions(unsigned char* out, std::uint16_t firstRow, std::uint16_t rowBound,
                                 std::uint16_t firstCol, std::uint16_t colBound) {
    PutHead(out, IdDimensions, 8);
    PutDimensionsData(out + HeadSize, firstRow, rowBound, firstCol, colBound);
    return DimensionsSize;
}

// EOF: 0A 00 00 00.
inline constexpr std::size_t EOFSize = HeadSize;
inline std::size_t PutEOF(unsigned char* out) { return PutHead(out, IdEOF, 0); }

// ---- presentation

// COLWIDTH: 24 00 04 00 | first column (u8), last column (u8, inclusive),
// width in 1/256 of a character (u16). LibreOffice and xlrd read it.
inline constexpr std::size_t ColWidthSize = HeadSize + 4;
inline std::size_t PutColWidth(unsigned char* out, std::uint8_t firstCol, std::uint8_t lastCol,
                               std::uint16_t width) {
    PutHead(out, IdColWidth, 4);
    out[4] = firstCol;
    out[5] = lastCol;
    PutWord(out + 6, width);
    return ColWidthSize;
}

// COLINFO: 7D 00 0C 00 | first column, last column (inclusive), width in 1/256
// of a character, XF index, option flags, 0 (u16 each). Gnumeric, SheetJS and
// xlrd read it.
inline constexpr std::size_t ColInfoSize = HeadSize + 12;
inline constexpr std::size_t ColInfoWidthOffset = HeadSize + 4;
inline std::size_t PutColInfo(unsigned char* out, std::uint16_t firstCol, std::uint16_t lastCol,
                              std::uint16_t width, std::uint16_t xf = 0) {
    PutHead(out, IdColInfo, 12);
    PutWord(out + 4, firstCol);
    PutWord(out + 6, lastCol);
    PutWord(out + 8, width);
    PutWord(out + 10, xf);
    PutWord(out + 12, 0);  // option flags: none
    PutWord(out + 14, 0);
    return ColInfoSize;
}

// WINDOW2: 3E 00 0E 00 | show formulas 0, grid lines 1, headings 1, frozen
// panes, show zeros 1, top row (u16), left column (u16), automatic grid
// colour 1, grid colour (u32) 0.
inline constexpr std::size_t Window2Size = HeadSize + 14;
inline std::size_t PutWindow2(unsigned char* out, bool frozen) {
    PutHead(out, IdWindow2, 14);
    out[4] = 0;
    out[5] = 1;
    out[6] = 1;
    out[7] = frozen ? 1 : 0;
    out[8] = 1;
    PutWord(out + 9, 0);
    PutWord(out + 11, 0);
    out[13] = 1;
    std::memset(out + 14, 0, 4);
    return Window2Size;
}

// PANE: 41 00 0A 00 | x split (columns, u16), y split (rows, u16), first row
// below (u16), first column right (u16), active pane (u8: 2 bottom left when
// only rows are split, 0 both), 1 unused byte. The 10-byte form: Gnumeric
// calls a file with the 9-byte one corrupted.
inline constexpr std::size_t PaneSize = HeadSize + 10;
inline std::size_t PutPane(unsigned char* out, std::uint16_t frozenCols, std::uint16_t frozenRows) {
    PutHead(out, IdPane, 10);
    PutWord(out + 4, frozenCols);
    PutWord(out + 6, frozenRows);
    PutWord(out + 8, frozenRows);
    PutWord(out + 10, frozenCols);
    out[12] = frozenCols == 0 ? 2 : frozenRows == 0 ? 1 : 0;
    out[13] = 0;
    return PaneSize;
}

// ---- cells. The head of each: id, data length, row, column, 3 attribute bytes.
inline constexpr std::size_t CellHeadSize = HeadSize + 2 + 2 + 3;
inline constexpr std::size_t CellDataHead = CellHeadSize - HeadSize;

// Laid out a field per store, straight into the stream's buffer: reading back
// a record built elsewhere costs a store-forwarding stall per cell.
inline void PutCellHead(unsigned char* out, std::uint16_t id, std::uint16_t length, std::uint16_t row,
                        std::uint16_t col, const TAttributes& attributes) {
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
    out[8] = attributes.bytes[0];
    out[9] = attributes.bytes[1];
    out[10] = attributes.bytes[2];
}

// INTEGER: 02 00 09 00 | row, column, attributes, value (u16).
inline constexpr std::size_t IntegerSize = CellHeadSize + 2;
inline std::size_t PutInteger(unsigned char* out, std::uint16_t row, std::uint16_t col,
                              const TAttributes& attributes, std::uint16_t value) {
    PutCellHead(out, IdInteger, CellDataHead + 2, row, col, attributes);
    PutWord(out + CellHeadSize, value);
    return IntegerSize;
}

// NUMBER: 03 00 0F 00 | row, column, attributes, IEEE 754 double (least
// significant byte first).
inline constexpr std::size_t NumberSize = CellHeadSize + 8;
inline std::size_t PutNumber(unsigned char* out, std::uint16_t row, std::uint16_t col,
                             const TAttributes& attributes, double value) {
    PutCellHead(out, IdNumber, CellDataHead + 8, row, col, attributes);
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out + CellHeadSize, &bits, sizeof bits);
    } else {
        for (int i = 0; i < 8; ++i) out[CellHeadSize + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    return NumberSize;
}

// LABEL: 04 00 8+n 00 | row, column, attributes, n (u8), the n text bytes.
// The text is put by the caller at LabelTextOffset (it may be converted
// straight into its place); this puts the rest.
inline constexpr std::size_t MaxLabelBytes = 255;
inline constexpr std::size_t LabelTextOffset = CellHeadSize + 1;
inline constexpr std::size_t MaxLabelSize = LabelTextOffset + MaxLabelBytes;
inline std::size_t PutLabelHead(unsigned char* out, std::uint16_t row, std::uint16_t col,
                                const TAttributes& attributes, std::size_t textBytes) {
    PutCellHead(out, IdLabel, static_cast<std::uint16_t>(CellDataHead + 1 + textBytes), row, col, attributes);
    out[CellHeadSize] = static_cast<unsigned char>(textBytes);
    return LabelTextOffset + textBytes;
}

}  // namespace xlsfile::records
