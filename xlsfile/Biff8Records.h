// The bytes of each BIFF8 record the workbook writes, built in one place: one
// encoder per record, appending the whole record (id, data length, data) to a
// byte buffer (Put*), or, for the cells and ROW, laying it out in room the
// writer made (Set*). Internal to the worksheet module.
//
// Every record is a 16-bit id, a 16-bit count of the data bytes that follow
// (at most 8,224: longer data goes on in CONTINUE records), and those bytes;
// every integer is little-endian. Rows count from 0 and are 16-bit in cells,
// 32-bit in DIMENSIONS and INDEX; columns count from 0.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace xlsfile::biff8 {

using TBytes = std::vector<unsigned char>;

// Record ids.
inline constexpr std::uint16_t IdEOF = 0x000A;
inline constexpr std::uint16_t IdCalcCount = 0x000C;
inline constexpr std::uint16_t IdCalcMode = 0x000D;
inline constexpr std::uint16_t IdCalcPrecision = 0x000E;
inline constexpr std::uint16_t IdRefMode = 0x000F;
inline constexpr std::uint16_t IdDelta = 0x0010;
inline constexpr std::uint16_t IdIteration = 0x0011;
inline constexpr std::uint16_t IdProtect = 0x0012;
inline constexpr std::uint16_t IdPassword = 0x0013;
inline constexpr std::uint16_t IdHeader = 0x0014;
inline constexpr std::uint16_t IdFooter = 0x0015;
inline constexpr std::uint16_t IdExternSheet = 0x0017;
inline constexpr std::uint16_t IdLbl = 0x0018;
inline constexpr std::uint16_t IdWindowProtect = 0x0019;
inline constexpr std::uint16_t IdSelection = 0x001D;
inline constexpr std::uint16_t IdDate1904 = 0x0022;
inline constexpr std::uint16_t IdPrintHeaders = 0x002A;
inline constexpr std::uint16_t IdPrintGridlines = 0x002B;
inline constexpr std::uint16_t IdFont = 0x0031;
inline constexpr std::uint16_t IdContinue = 0x003C;
inline constexpr std::uint16_t IdWindow1 = 0x003D;
inline constexpr std::uint16_t IdBackup = 0x0040;
inline constexpr std::uint16_t IdPane = 0x0041;
inline constexpr std::uint16_t IdCodePage = 0x0042;
inline constexpr std::uint16_t IdDefColWidth = 0x0055;
inline constexpr std::uint16_t IdWriteAccess = 0x005C;
inline constexpr std::uint16_t IdSaveRecalc = 0x005F;
inline constexpr std::uint16_t IdColInfo = 0x007D;
inline constexpr std::uint16_t IdGuts = 0x0080;
inline constexpr std::uint16_t IdWsBool = 0x0081;
inline constexpr std::uint16_t IdGridSet = 0x0082;
inline constexpr std::uint16_t IdHCenter = 0x0083;
inline constexpr std::uint16_t IdVCenter = 0x0084;
inline constexpr std::uint16_t IdBoundSheet = 0x0085;
inline constexpr std::uint16_t IdCountry = 0x008C;
inline constexpr std::uint16_t IdHideObj = 0x008D;
inline constexpr std::uint16_t IdFilterMode = 0x009B;
inline constexpr std::uint16_t IdFnGroupCount = 0x009C;
inline constexpr std::uint16_t IdAutoFilterInfo = 0x009D;
inline constexpr std::uint16_t IdSetup = 0x00A1;
inline constexpr std::uint16_t IdMms = 0x00C1;
inline constexpr std::uint16_t IdDbCell = 0x00D7;
inline constexpr std::uint16_t IdBookBool = 0x00DA;
inline constexpr std::uint16_t IdXF = 0x00E0;
inline constexpr std::uint16_t IdInterfaceHdr = 0x00E1;
inline constexpr std::uint16_t IdInterfaceEnd = 0x00E2;
inline constexpr std::uint16_t IdSST = 0x00FC;
inline constexpr std::uint16_t IdLabelSst = 0x00FD;
inline constexpr std::uint16_t IdExtSST = 0x00FF;
inline constexpr std::uint16_t IdTabId = 0x013D;
inline constexpr std::uint16_t IdUsesElfs = 0x0160;
inline constexpr std::uint16_t IdDSF = 0x0161;
inline constexpr std::uint16_t IdSupBook = 0x01AE;
inline constexpr std::uint16_t IdProt4Rev = 0x01AF;
inline constexpr std::uint16_t IdRefreshAll = 0x01B7;
inline constexpr std::uint16_t IdHLink = 0x01B8;
inline constexpr std::uint16_t IdProt4RevPass = 0x01BC;
inline constexpr std::uint16_t IdDimensions = 0x0200;
inline constexpr std::uint16_t IdBlank = 0x0201;
inline constexpr std::uint16_t IdNumber = 0x0203;
inline constexpr std::uint16_t IdBoolErr = 0x0205;
inline constexpr std::uint16_t IdRow = 0x0208;
inline constexpr std::uint16_t IdIndex = 0x020B;
inline constexpr std::uint16_t IdDefaultRowHeight = 0x0225;
inline constexpr std::uint16_t IdWindow2 = 0x023E;
inline constexpr std::uint16_t IdRK = 0x027E;
inline constexpr std::uint16_t IdStyle = 0x0293;
inline constexpr std::uint16_t IdFormat = 0x041E;
inline constexpr std::uint16_t IdBOF = 0x0809;

inline constexpr std::size_t HeadSize = 4;          // id, data length
inline constexpr std::size_t MaxRecordData = 8224;  // data bytes of one record at most

// ---- the byte layer
//
// A record is laid out in room made at the end of the buffer at once (one
// resize), then stored by index: no per-byte append on the cell path.

// Makes room for n more bytes at the end of out; returns where they start.
inline unsigned char* Grow(TBytes& out, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}
// On a little-endian host one store each: a byte at a time, through a
// pointer that may alias anything, the compiler stores each byte apart.
inline void Set16(unsigned char* at, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 2);
    } else {
        at[0] = static_cast<unsigned char>(v & 0xFF);
        at[1] = static_cast<unsigned char>(v >> 8);
    }
}
inline void Set32(unsigned char* at, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 4);
    } else {
        at[0] = static_cast<unsigned char>(v & 0xFF);
        at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        at[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
        at[3] = static_cast<unsigned char>(v >> 24);
    }
}

// The first and the last word of n bytes (sizeof(W) <= n <= 2 * sizeof(W)),
// which may overlap: the short copies and compares below take two of them
// instead of a call or a loop a byte at a time.
template <typename W>
struct TTwoWords {
    W first, last;
    TTwoWords(const unsigned char* p, std::size_t n) {
        std::memcpy(&first, p, sizeof(W));
        std::memcpy(&last, p + n - sizeof(W), sizeof(W));
    }
    void Put(unsigned char* p, std::size_t n) const {
        std::memcpy(p, &first, sizeof(W));
        std::memcpy(p + n - sizeof(W), &last, sizeof(W));
    }
    bool operator==(const TTwoWords& o) const { return ((first ^ o.first) | (last ^ o.last)) == 0; }
};

// True when the n bytes at a and b are the same, n small as a short text's.
inline bool EqualShort(const unsigned char* a, const unsigned char* b, std::size_t n) {
    if (n >= 8 && n <= 16) return TTwoWords<std::uint64_t>(a, n) == TTwoWords<std::uint64_t>(b, n);
    if (n >= 4 && n < 8) return TTwoWords<std::uint32_t>(a, n) == TTwoWords<std::uint32_t>(b, n);
    if (n < 4) return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
    return std::memcmp(a, b, n) == 0;
}

// n bytes from from to to, n small as a short text's.
inline void CopyShort(unsigned char* to, const unsigned char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        TTwoWords<std::uint64_t>(from, n).Put(to, n);
    } else if (n >= 4 && n < 8) {
        TTwoWords<std::uint32_t>(from, n).Put(to, n);
    } else if (n > 0 && n < 4) {
        const unsigned char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    } else if (n > 16) {
        std::memcpy(to, from, n);
    }
}

inline void SetDouble(unsigned char* at, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Set32(at, static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
    Set32(at + 4, static_cast<std::uint32_t>(bits >> 32));
}
inline void Put8(TBytes& out, std::uint8_t v) { out.push_back(v); }
inline void Put16(TBytes& out, std::uint16_t v) { Set16(Grow(out, 2), v); }
inline void Put32(TBytes& out, std::uint32_t v) { Set32(Grow(out, 4), v); }
inline void PutDouble(TBytes& out, double value) { SetDouble(Grow(out, 8), value); }

// Opens a record: its id and a data length that Close sets; returns where
// the record starts.
inline std::size_t Open(TBytes& out, std::uint16_t id) {
    const std::size_t at = out.size();
    Put16(out, id);
    Put16(out, 0);
    return at;
}
inline void Close(TBytes& out, std::size_t at) {
    Set16(out.data() + at + 2, static_cast<std::uint16_t>(out.size() - at - HeadSize));
}

// A record of one 16-bit value (CALCMODE, PROTECT, ...).
inline void PutWordRecord(TBytes& out, std::uint16_t id, std::uint16_t value) {
    Put16(out, id);
    Put16(out, 2);
    Put16(out, value);
}
inline void PutEmptyRecord(TBytes& out, std::uint16_t id) {
    Put16(out, id);
    Put16(out, 0);
}

// A text of a record as its characters: 8-bit (each below U+0100, its low
// byte) or UTF-16 code units, never both. Built from UTF-8 by the writer.
struct TChars {
    std::vector<std::uint16_t> units;
    bool Wide() const {
        for (std::uint16_t u : units)
            if (u > 0xFF) return true;
        return false;
    }
};

// The characters of a string: fHighByte (bit 0 of the flags byte) chooses 8
// or 16 bits a character.
inline void PutCharacters(TBytes& out, const TChars& text, bool wide) {
    for (std::uint16_t u : text.units) {
        if (wide) Put16(out, u);
        else Put8(out, static_cast<std::uint8_t>(u));
    }
}

// ShortXLUnicodeString: cch (u8), flags (u8: fHighByte), the characters.
inline void PutShortString(TBytes& out, const TChars& text) {
    const bool wide = text.Wide();
    Put8(out, static_cast<std::uint8_t>(text.units.size()));
    Put8(out, wide ? 1 : 0);
    PutCharacters(out, text, wide);
}

// XLUnicodeString: cch (u16), flags (u8: fHighByte), the characters.
inline void PutString(TBytes& out, const TChars& text) {
    const bool wide = text.Wide();
    Put16(out, static_cast<std::uint16_t>(text.units.size()));
    Put8(out, wide ? 1 : 0);
    PutCharacters(out, text, wide);
}

// ASCII as record characters.
inline TChars Ascii(std::string_view text) {
    TChars c;
    for (char ch : text) c.units.push_back(static_cast<unsigned char>(ch));
    return c;
}

// ---- the globals substream

// BOF: vers 0x0600 (BIFF8), dt (0x0005 globals, 0x0010 worksheet), rupBuild,
// rupYear 0x07CC, bfh flags 0x00000041 (fWin, fWinAny), sfo: verLowestBiff 6.
inline constexpr std::uint16_t BofGlobals = 0x0005;
inline constexpr std::uint16_t BofWorksheet = 0x0010;
inline void PutBOF(TBytes& out, std::uint16_t kind) {
    Put16(out, IdBOF);
    Put16(out, 16);
    Put16(out, 0x0600);
    Put16(out, kind);
    Put16(out, 0x0DBB);  // rupBuild
    Put16(out, 0x07CC);  // rupYear
    Put32(out, 0x00000041);
    Put32(out, 0x00000006);
}

inline void PutEOF(TBytes& out) { PutEmptyRecord(out, IdEOF); }

// INTERFACEHDR: the code page of the user interface, 1200 (UTF-16).
inline void PutInterfaceHdr(TBytes& out) { PutWordRecord(out, IdInterfaceHdr, 1200); }
// MMS: two reserved bytes, 0.
inline void PutMms(TBytes& out) {
    Put16(out, IdMms);
    Put16(out, 2);
    Put8(out, 0);
    Put8(out, 0);
}
inline void PutInterfaceEnd(TBytes& out) { PutEmptyRecord(out, IdInterfaceEnd); }

// WRITEACCESS: the user name as an XLUnicodeString, padded with spaces to
// 112 bytes.
inline void PutWriteAccess(TBytes& out, std::string_view user) {
    const std::size_t at = Open(out, IdWriteAccess);
    PutString(out, Ascii(user.substr(0, 100)));
    while (out.size() - at - HeadSize < 112) Put8(out, ' ');
    Close(out, at);
}

// CODEPAGE 1200: every text of the file is Unicode.
inline void PutCodePage(TBytes& out) { PutWordRecord(out, IdCodePage, 1200); }
// DSF 0: no second, BIFF5 stream.
inline void PutDSF(TBytes& out) { PutWordRecord(out, IdDSF, 0); }

// TABID (RRTabId): a unique id per sheet, in sheet order (1, 2, ...).
inline void PutTabId(TBytes& out, std::size_t sheets) {
    const std::size_t at = Open(out, IdTabId);
    for (std::size_t i = 0; i < sheets; ++i) Put16(out, static_cast<std::uint16_t>(i + 1));
    Close(out, at);
}

// FNGROUPCOUNT: 14 built-in function categories.
inline void PutFnGroupCount(TBytes& out) { PutWordRecord(out, IdFnGroupCount, 14); }

// The workbook's protection, all off: WINDOWPROTECT, PROTECT, PASSWORD,
// PROT4REV, PROT4REVPASS.
inline void PutProtection(TBytes& out) {
    PutWordRecord(out, IdWindowProtect, 0);
    PutWordRecord(out, IdProtect, 0);
    PutWordRecord(out, IdPassword, 0);
    PutWordRecord(out, IdProt4Rev, 0);
    PutWordRecord(out, IdProt4RevPass, 0);
}

// WINDOW1: xWn, yWn, dxWn, dyWn (twips), flags 0x0038 (horizontal and
// vertical scroll bars, sheet tabs), itabCur 0, itabFirst 0, ctabSel 1,
// wTabRatio 600 (tabs take 60% of the scroll bar's width).
inline void PutWindow1(TBytes& out) {
    Put16(out, IdWindow1);
    Put16(out, 18);
    Put16(out, 0x0168);  // 360
    Put16(out, 0x001E);  // 30
    Put16(out, 0x4000);  // 16384
    Put16(out, 0x2000);  // 8192
    Put16(out, 0x0038);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 600);
}

// BACKUP 0, HIDEOBJ 0 (show objects), DATE1904 0 (the 1900 date system),
// CALCPRECISION 1 (full precision), REFRESHALL 0, BOOKBOOL 0.
inline void PutBookOptions(TBytes& out) {
    PutWordRecord(out, IdBackup, 0);
    PutWordRecord(out, IdHideObj, 0);
    PutWordRecord(out, IdDate1904, 0);
    PutWordRecord(out, IdCalcPrecision, 1);
    PutWordRecord(out, IdRefreshAll, 0);
    PutWordRecord(out, IdBookBool, 0);
}

// FONT: dyHeight (twips), flags (bit 0 set for a bold font, as Excel
// writes it: older readers take their bold from there), icv (0x7FFF: the
// window's text colour), bls (weight: 400 normal, 700 bold), sss 0, uls
// (0 none, 1 single underline), bFamily 0, bCharSet 0, a reserved 0, the
// name as a ShortXLUnicodeString.
inline constexpr std::uint16_t WeightNormal = 400;
inline constexpr std::uint16_t WeightBold = 700;
inline constexpr std::uint16_t ColourWindowText = 0x7FFF;
inline constexpr std::uint16_t ColourBlue = 0x000C;  // the default palette's blue, the links' colour
inline constexpr std::uint8_t UnderlineSingle = 0x01;
inline void PutFont(TBytes& out, std::uint16_t heightTwips, std::uint16_t weight, std::string_view name,
                    std::uint16_t colour = ColourWindowText, std::uint8_t underline = 0) {
    const std::size_t at = Open(out, IdFont);
    Put16(out, heightTwips);
    Put16(out, weight >= WeightBold ? 0x0001 : 0);  // the older readers' bold bit
    Put16(out, colour);
    Put16(out, weight);
    Put16(out, 0);
    Put8(out, underline);
    Put8(out, 0);
    Put8(out, 0);
    Put8(out, 0);
    PutShortString(out, Ascii(name));
    Close(out, at);
}

// FORMAT: ifmt (u16), the format as an XLUnicodeString.
inline void PutFormat(TBytes& out, std::uint16_t index, const TChars& format) {
    const std::size_t at = Open(out, IdFormat);
    Put16(out, index);
    PutString(out, format);
    Close(out, at);
}
inline void PutFormat(TBytes& out, std::uint16_t index, std::string_view format) {
    PutFormat(out, index, Ascii(format));
}

// XF (20 bytes): ifnt, ifmt, then the protection word (bit 0 fLocked, bit 2
// fStyle, bits 4-15 ixfParent: 0xFFF for a style XF, a cell XF's style XF), alignment 0x20 (general,
// bottom), rotation 0, indent 0, the used-attribute flags (bits 2-7 of the
// byte: number, font, alignment, border, pattern, protection; for a style XF
// a set bit means the attribute is not part of the style), no borders (two
// u32 0), and the pattern's colours: icvFore 64, icvBack 65 (window colours).
struct TXFSpec {
    std::uint16_t font = 0;
    std::uint16_t format = 0;
    bool style = false;
    std::uint8_t usedAttributes = 0;  // the byte at offset 9
    std::uint16_t parent = 0;         // a cell XF's style XF (0: Normal)
};
inline constexpr std::uint8_t XFUsesNumber = 0x04;
inline constexpr std::uint8_t XFUsesFont = 0x08;
inline void PutXF(TBytes& out, const TXFSpec& xf) {
    Put16(out, IdXF);
    Put16(out, 20);
    Put16(out, xf.font);
    Put16(out, xf.format);
    // Locked; a style's parent is 0xFFF, a cell XF's its style's.
    Put16(out, xf.style ? 0xFFF5 : static_cast<std::uint16_t>((xf.parent & 0x0FFF) << 4 | 0x0001));
    Put8(out, 0x20);
    Put8(out, 0);
    Put8(out, 0);
    Put8(out, xf.usedAttributes);
    Put32(out, 0);
    Put32(out, 0);
    Put16(out, 0x20C0);  // icvFore 0x40 (bits 0-6), icvBack 0x41 (bits 7-13)
}

// STYLE of a built-in style: ixfe (bits 0-11) with fBuiltIn (bit 15), the
// style's number (0 Normal, 3 Comma, 4 Currency, 5 Percent, 6 Comma [0],
// 7 Currency [0], 8 Hyperlink) and its outline level (0xFF: none).
inline constexpr std::uint8_t StyleNormal = 0, StyleHyperlink = 8;
inline void PutBuiltInStyle(TBytes& out, std::uint16_t xf, std::uint8_t style) {
    Put16(out, IdStyle);
    Put16(out, 4);
    Put16(out, static_cast<std::uint16_t>(0x8000 | (xf & 0x0FFF)));
    Put8(out, style);
    Put8(out, 0xFF);
}

// USESELFS: fUsesElfs 1, as Excel writes it.
inline void PutUsesElfs(TBytes& out) { PutWordRecord(out, IdUsesElfs, 1); }

// BOUNDSHEET (BoundSheet8): lbPlyPos (the stream offset of the sheet's BOF),
// hsState 0 (visible), dt 0 (worksheet), the name as a ShortXLUnicodeString.
// Returns where lbPlyPos is, for setting it when the offsets are known.
inline std::size_t PutBoundSheet(TBytes& out, std::uint32_t position, const TChars& name) {
    const std::size_t at = Open(out, IdBoundSheet);
    const std::size_t positionAt = out.size();
    Put32(out, position);
    Put8(out, 0);
    Put8(out, 0);
    PutShortString(out, name);
    Close(out, at);
    return positionAt;
}

// COUNTRY: iCountryDef 1, iCountryWinIni 1 (United States).
inline void PutCountry(TBytes& out) {
    Put16(out, IdCountry);
    Put16(out, 4);
    Put16(out, 1);
    Put16(out, 1);
}

// EXTSST: dsst (strings per bucket), then per bucket ISSTInf: ib (the stream
// offset of the bucket's first string), cbOffset (its offset from the start
// of its SST or CONTINUE record, header included), a reserved u16 0.
struct TStringBucket {
    std::uint32_t position;
    std::uint16_t offsetInRecord;
};
inline void PutExtSST(TBytes& out, std::uint16_t stringsPerBucket, const std::vector<TStringBucket>& buckets,
                      std::uint32_t base) {
    const std::size_t at = Open(out, IdExtSST);
    Put16(out, stringsPerBucket);
    for (const TStringBucket& b : buckets) {
        Put32(out, base + b.position);
        Put16(out, b.offsetInRecord);
        Put16(out, 0);
    }
    Close(out, at);
}

// ---- a worksheet substream

// INDEX: reserved u32 0, rwMic (first row), rwMac (last row + 1), ibXF (the
// stream offset of DEFCOLWIDTH), then the stream offset of each DBCELL.
inline void PutIndex(TBytes& out, std::uint32_t firstRow, std::uint32_t rowBound, std::uint32_t defColWidthAt,
                     const std::vector<std::uint32_t>& dbCells) {
    const std::size_t at = Open(out, IdIndex);
    Put32(out, 0);
    Put32(out, firstRow);
    Put32(out, rowBound);
    Put32(out, defColWidthAt);
    for (std::uint32_t p : dbCells) Put32(out, p);
    Close(out, at);
}
inline constexpr std::size_t IndexSize(std::size_t dbCells) { return HeadSize + 16 + 4 * dbCells; }

// The sheet's calculation and print settings, as Excel writes them:
// CALCMODE 1 (automatic), CALCCOUNT 100, REFMODE 1 (A1), ITERATION 0, DELTA
// 0.001, SAVERECALC 1, PRINTHEADERS 0, PRINTGRIDLINES 0, GRIDSET 1, GUTS (no
// outline: 4 u16 0), DEFAULTROWHEIGHT (flags 0, 255 twips), WSBOOL 0x04C1
// (automatic page breaks shown, outline symbols, fit to page off).
inline void PutSheetGlobals(TBytes& out) {
    PutWordRecord(out, IdCalcMode, 1);
    PutWordRecord(out, IdCalcCount, 100);
    PutWordRecord(out, IdRefMode, 1);
    PutWordRecord(out, IdIteration, 0);
    Put16(out, IdDelta);
    Put16(out, 8);
    PutDouble(out, 0.001);
    PutWordRecord(out, IdSaveRecalc, 1);
    PutWordRecord(out, IdPrintHeaders, 0);
    PutWordRecord(out, IdPrintGridlines, 0);
    PutWordRecord(out, IdGridSet, 1);
    Put16(out, IdGuts);
    Put16(out, 8);
    for (int i = 0; i < 4; ++i) Put16(out, 0);
    Put16(out, IdDefaultRowHeight);
    Put16(out, 4);
    Put16(out, 0);
    Put16(out, 0x00FF);
    PutWordRecord(out, IdWsBool, 0x04C1);
}

// The page setup: HEADER and FOOTER empty, HCENTER 0, VCENTER 0, and SETUP
// with fNoPls set (no printer settings: the sizes, scale and copies are then
// unused), the header and footer margins 0.5 inch.
inline void PutPageSetup(TBytes& out) {
    PutEmptyRecord(out, IdHeader);
    PutEmptyRecord(out, IdFooter);
    PutWordRecord(out, IdHCenter, 0);
    PutWordRecord(out, IdVCenter, 0);
    Put16(out, IdSetup);
    Put16(out, 34);
    Put16(out, 0);       // iPaperSize
    Put16(out, 0x00FF);  // iScale
    Put16(out, 1);       // iPageStart
    Put16(out, 1);       // iFitWidth
    Put16(out, 1);       // iFitHeight
    Put16(out, 0x0004);  // fNoPls
    Put16(out, 0);       // iRes
    Put16(out, 0);       // iVRes
    PutDouble(out, 0.5);
    PutDouble(out, 0.5);
    Put16(out, 0);  // iCopies
}

// DEFCOLWIDTH: 8 characters.
inline void PutDefColWidth(TBytes& out) { PutWordRecord(out, IdDefColWidth, 8); }

// COLINFO: colFirst, colLast (inclusive), coldx (1/256 of a character), ixfe
// 15 (the default cell XF), flags 0, a reserved u16 0.
inline void PutColInfo(TBytes& out, std::uint16_t first, std::uint16_t last, std::uint16_t width) {
    Put16(out, IdColInfo);
    Put16(out, 12);
    Put16(out, first);
    Put16(out, last);
    Put16(out, width);
    Put16(out, 15);
    Put16(out, 0);
    Put16(out, 0);
}

// DIMENSIONS: rwMic, rwMac (u32: last row + 1), colMic, colMac (u16: last
// column + 1), a reserved u16 0; all 0 for a sheet without cells.
inline void PutDimensions(TBytes& out, std::uint32_t firstRow, std::uint32_t rowBound, std::uint16_t firstCol,
                          std::uint16_t colBound) {
    Put16(out, IdDimensions);
    Put16(out, 14);
    Put32(out, firstRow);
    Put32(out, rowBound);
    Put16(out, firstCol);
    Put16(out, colBound);
    Put16(out, 0);
}

// ROW: rw, colMic, colMac (last column + 1), miyRw 0x00FF (the default
// height, 255 twips), two reserved u16 0, flags 0x0100 (its reserved byte
// MUST be 1; height not changed), ixfe_val 0x000F (the default cell XF).
// Each cell record below is laid out at p (room for its Size bytes) by its
// Set form: the writer makes the room itself.
inline constexpr std::size_t RowSize = HeadSize + 16;
inline void SetRow(unsigned char* p, std::uint16_t row, std::uint16_t firstCol, std::uint16_t colBound) {
    Set16(p, IdRow);
    Set16(p + 2, 16);
    Set16(p + 4, row);
    Set16(p + 6, firstCol);
    Set16(p + 8, colBound);
    Set16(p + 10, 0x00FF);
    Set16(p + 12, 0);
    Set16(p + 14, 0);
    Set16(p + 16, 0x0100);
    Set16(p + 18, 0x000F);
}

// The Cell that starts each cell record: rw, col, ixfe. Lays out the head
// of a record of length data bytes at p and returns where the data after
// the Cell goes.
inline constexpr std::size_t CellSize = 6;
inline unsigned char* SetCell(unsigned char* p, std::uint16_t id, std::uint16_t length, std::uint16_t row,
                              std::uint16_t col, std::uint16_t xf) {
    Set16(p, id);
    Set16(p + 2, length);
    Set16(p + 4, row);
    Set16(p + 6, col);
    Set16(p + 8, xf);
    return p + HeadSize + CellSize;
}

// LABELSST: the cell, isst (u32: the index of its string in the SST).
inline constexpr std::size_t LabelSstSize = HeadSize + 10;
inline void SetLabelSst(unsigned char* p, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t sst) {
    Set32(SetCell(p, IdLabelSst, 10, row, col, xf), sst);
}

// NUMBER: the cell, an IEEE 754 double.
inline constexpr std::size_t NumberSize = HeadSize + 14;
inline void SetNumber(unsigned char* p, std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value) {
    SetDouble(SetCell(p, IdNumber, 14, row, col, xf), value);
}

// RK: the cell, an RkNumber (u32): bit 0 fX100 (the value is divided by 100),
// bit 1 fInt (bits 2-31 a signed integer, else the high 30 bits of a double).
inline constexpr std::size_t RkSize = HeadSize + 10;
inline void SetRK(unsigned char* p, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t rk) {
    Set32(SetCell(p, IdRK, 10, row, col, xf), rk);
}

// The RkNumber of an integer, when it has 30 bits (-2^29 .. 2^29 - 1).
inline bool RkOfInteger(std::int64_t value, std::uint32_t& rk) {
    if (value < -536870912 || value >= 536870912) return false;
    rk = (static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) << 2) | 0x2;
    return true;
}

// The RkNumber that stands for value exactly, when one does: an integer of 30
// bits, that integer divided by 100, or a double whose low 34 bits are 0.
inline bool RkOf(double value, std::uint32_t& rk) {
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (value >= -536870912.0 && value < 536870912.0) {
        const auto i = static_cast<std::int32_t>(value);
        if (same(static_cast<double>(i), value)) {
            rk = (static_cast<std::uint32_t>(i) << 2) | 0x2;
            return true;
        }
    }
    const double hundred = value * 100.0;  // rounded: 1.15 * 100 is 114.99999999999999
    if (hundred >= -536870912.0 && hundred < 536870911.5) {
        // To the nearest integer, halves away from 0, as lround but without
        // the call: only an integer near hundred can pass the check below.
        const auto i = static_cast<std::int32_t>(hundred < 0 ? hundred - 0.5 : hundred + 0.5);
        if (same(static_cast<double>(i) / 100.0, value)) {
            rk = (static_cast<std::uint32_t>(i) << 2) | 0x3;
            return true;
        }
    }
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x3FFFFFFFFull) == 0) {
        rk = static_cast<std::uint32_t>(bits >> 32);
        return true;
    }
    return false;
}

// BOOLERR: the cell, bBoolErr (0 or 1), fError 0.
inline constexpr std::size_t BoolErrSize = HeadSize + 8;
inline void SetBoolean(unsigned char* p, std::uint16_t row, std::uint16_t col, std::uint16_t xf, bool value) {
    unsigned char* data = SetCell(p, IdBoolErr, 8, row, col, xf);
    data[0] = value ? 1 : 0;
    data[1] = 0;
}

// BLANK: the cell alone.
inline constexpr std::size_t BlankSize = HeadSize + 6;
inline void SetBlank(unsigned char* p, std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    SetCell(p, IdBlank, 6, row, col, xf);
}

// The most bytes a cell record above takes (NUMBER's).
inline constexpr std::size_t MaxCellSize = NumberSize;

// WINDOW2 (18 bytes): flags (grid lines, row and column headings, zeros,
// automatic grid colour, outline symbols: 0x00B6; plus 0x0108 frozen panes
// without a split, 0x0600 the selected and shown sheet), rwTop 0, colLeft 0,
// icvHdr 64, a reserved u16, wScaleSLV 0, wScaleNormal 0, an unused and a
// reserved u16 0.
inline void PutWindow2(TBytes& out, bool frozen, bool selected) {
    std::uint16_t flags = 0x00B6;
    if (frozen) flags |= 0x0108;
    if (selected) flags |= 0x0600;
    Put16(out, IdWindow2);
    Put16(out, 18);
    Put16(out, flags);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0x0040);
    Put16(out, 0);  // reserved
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);  // unused, reserved
}

// PANE: x (frozen columns), y (frozen rows), rwTop (the first row below),
// colLeft (the first column right), pnnAcct (the active pane: 2 the lower
// left one when only rows are frozen), a reserved byte.
inline void PutPane(TBytes& out, std::uint16_t frozenRows) {
    Put16(out, IdPane);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, frozenRows);
    Put16(out, frozenRows);
    Put16(out, 0);
    Put8(out, 2);
    Put8(out, 0);
}

// SELECTION of a pane: pnn, the active cell (rw, col), irefAct 0, one range
// (Ref8U: rwFirst, rwLast, colFirst u8, colLast u8) of that cell.
inline void PutSelection(TBytes& out, std::uint8_t pane, std::uint16_t row, std::uint16_t col) {
    Put16(out, IdSelection);
    Put16(out, 15);
    Put8(out, pane);
    Put16(out, row);
    Put16(out, col);
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, row);
    Put16(out, row);
    Put8(out, static_cast<std::uint8_t>(col));
    Put8(out, static_cast<std::uint8_t>(col));
}

// ---- links and filters

// SUPBOOK of this workbook itself: ctab (its sheet count), cch 0x0401 (the
// mark of a self-reference). The one SUPBOOK before EXTERNSHEET, which a
// NAME's 3-D reference needs.
inline void PutSelfSupBook(TBytes& out, std::uint16_t sheets) {
    Put16(out, IdSupBook);
    Put16(out, 4);
    Put16(out, sheets);
    Put16(out, 0x0401);
}

// EXTERNSHEET: cXTI, then an XTI per sheet: iSupBook 0 (the SUPBOOK above),
// itabFirst = itabLast = the sheet's index from 0. Entry i is then sheet i,
// the ixti of a NAME over that sheet.
inline void PutExternSheet(TBytes& out, std::uint16_t sheets) {
    const std::size_t at = Open(out, IdExternSheet);
    Put16(out, sheets);
    for (std::uint16_t i = 0; i < sheets; ++i) {
        Put16(out, 0);
        Put16(out, i);
        Put16(out, i);
    }
    Close(out, at);
}

// A cell range of one sheet, rows and columns from 0, inclusive.
struct TRange {
    std::uint16_t firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
};

// NAME (Lbl) of the built-in, hidden _FilterDatabase of a sheet, the range
// the filter covers (Excel's: the heading row down to the last row): flags
// 0x0021 (fHidden, fBuiltin), chKey 0, cch 1, cce 11, a reserved u16 0,
// itab (the sheet's index + 1: the name is the sheet's), four reserved
// bytes 0, the name (XLUnicodeStringNoCch: fHighByte 0, the built-in's
// number 0x0D), and its formula: PtgArea3d (0x3B, reference class) with
// ixti (the sheet's EXTERNSHEET entry), rwFirst, rwLast, colFirst, colLast
// (no relative bits: absolute). The globals hold it after SUPBOOK and
// EXTERNSHEET, before the SST.
inline constexpr std::uint8_t BuiltInFilterDatabase = 0x0D;
inline void PutFilterDatabaseName(TBytes& out, std::uint16_t sheet, std::uint16_t ixti, const TRange& range) {
    const std::size_t at = Open(out, IdLbl);
    Put16(out, 0x0021);
    Put8(out, 0);    // chKey
    Put8(out, 1);    // cch
    Put16(out, 11);  // cce
    Put16(out, 0);   // reserved3
    Put16(out, static_cast<std::uint16_t>(sheet + 1));
    Put32(out, 0);  // reserved4 .. reserved7
    Put8(out, 0);   // fHighByte
    Put8(out, BuiltInFilterDatabase);
    Put8(out, 0x3B);
    Put16(out, ixti);
    Put16(out, range.firstRow);
    Put16(out, range.lastRow);
    Put16(out, range.firstCol);
    Put16(out, range.lastCol);
    Close(out, at);
}

// AUTOFILTERINFO: cEntries, the filter's drop-down buttons (one a column of
// its range). With no criteria no AUTOFILTER record follows. In a sheet
// after its COLINFOs, before DIMENSIONS.
inline void PutAutoFilterInfo(TBytes& out, std::uint16_t buttons) { PutWordRecord(out, IdAutoFilterInfo, buttons); }

// FILTERMODE: no data; only in a sheet whose rows a filter's criteria hide,
// before AUTOFILTERINFO. Filter buttons over a heading without criteria
// have none.
inline void PutFilterMode(TBytes& out) { PutEmptyRecord(out, IdFilterMode); }

// HLINK of an absolute URL over one cell, which shows the cell's own text:
// ref8 (Ref8U: rwFirst = rwLast, colFirst = colLast: the cell), hlinkClsid
// (StdHlink, {79EAC9D0-BAF9-11CE-8C82-00AA004BA90B}), then the Hyperlink
// Object (MS-OSHARED 2.3.7.1): streamVersion 2, flags 0x00000003
// (hlstmfHasMoniker, hlstmfIsAbsolute: no display name, frame, location,
// GUID or time of its own), and its oleMoniker: the URL moniker's CLSID
// ({79EAC9E0-BAF9-11CE-8C82-00AA004BA90B}) and URLMoniker: length (the url's
// bytes with its terminating NUL: no optional fields after it), the url in
// UTF-16 with that NUL. A CLSID is Data1 (u32), Data2, Data3 (u16) little-
// endian, then Data4's 8 bytes as they are. A record never continues: its
// data is HLinkSize(url) - HeadSize bytes, within MaxRecordData for a url of
// up to 4,090 units (LinkAddress.h's longest is 2,079).
inline constexpr std::size_t HLinkSize(std::size_t urlUnits) { return HeadSize + 8 + 16 + 8 + 16 + 4 + 2 * (urlUnits + 1); }
inline void SetClsid(unsigned char* at, std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                     const unsigned char (&data4)[8]) {
    Set32(at, data1);
    Set16(at + 4, data2);
    Set16(at + 6, data3);
    std::memcpy(at + 8, data4, 8);
}
// The record in place, HLinkSize(count) bytes at at: the url's count units,
// each unit(i) (a 16-bit code unit).
template <typename Unit>
inline void SetHLink(unsigned char* at, std::uint16_t row, std::uint16_t col, std::size_t count, Unit unit) {
    static constexpr unsigned char HlinkData4[8] = {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    Set16(at, IdHLink);
    Set16(at + 2, static_cast<std::uint16_t>(HLinkSize(count) - HeadSize));
    Set16(at + 4, row);
    Set16(at + 6, row);
    Set16(at + 8, col);
    Set16(at + 10, col);
    SetClsid(at + 12, 0x79EAC9D0, 0xBAF9, 0x11CE, HlinkData4);  // StdHlink
    Set32(at + 28, 2);                                          // streamVersion
    Set32(at + 32, 0x00000003);                                 // hlstmfHasMoniker | hlstmfIsAbsolute
    SetClsid(at + 36, 0x79EAC9E0, 0xBAF9, 0x11CE, HlinkData4);  // URL moniker
    Set32(at + 52, static_cast<std::uint32_t>(2 * (count + 1)));
    unsigned char* p = at + 56;
    for (std::size_t i = 0; i < count; ++i, p += 2) Set16(p, unit(i));
    Set16(p, 0);
}
inline void PutHLink(TBytes& out, std::uint16_t row, std::uint16_t col, const TChars& url) {
    SetHLink(Grow(out, HLinkSize(url.units.size())), row, col, url.units.size(),
             [&](std::size_t i) { return url.units[i]; });
}

}  // namespace xlsfile::biff8
