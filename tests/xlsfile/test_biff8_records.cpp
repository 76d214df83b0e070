// Byte-exact checks of each BIFF8 record the workbook writes, field by field
// as MS-XLS lays them out; the RK form of numbers; the shared string table's
// records, split where they pass 8,224 bytes; and the text of a cell.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Biff8Records.h"
#include "SharedStrings.h"
#include "TestSupport.h"

namespace b = xlsfile::biff8;
using testsupport::Bytes;
using testsupport::Hex;

namespace {

Bytes Of(const std::function<void(b::TBytes&)>& put) {
    b::TBytes out;
    put(out);
    return Bytes(out.begin(), out.end());
}

b::TChars Wide(std::u16string_view text) {
    b::TChars c;
    for (char16_t u : text) c.units.push_back(static_cast<std::uint16_t>(u));
    return c;
}

}  // namespace

TEST(Biff8Records, EachRecordIsByteExact) {
    struct Case {
        const char* name;
        std::function<void(b::TBytes&)> put;
        Bytes expected;
    };
    const Case cases[] = {
        {"BOF of the globals", [](b::TBytes& o) { b::PutBOF(o, b::BofGlobals); },
         {
             0x09, 0x08, 0x10, 0x00,  // id 0x0809, 16 bytes
             0x00, 0x06,              // vers: BIFF8
             0x05, 0x00,              // dt: workbook globals
             0xBB, 0x0D,              // rupBuild
             0xCC, 0x07,              // rupYear 1996
             0x41, 0x00, 0x00, 0x00,  // bfh: fWin, fWinAny
             0x06, 0x00, 0x00, 0x00,  // sfo: verLowestBiff 6
         }},
        {"BOF of a worksheet", [](b::TBytes& o) { b::PutBOF(o, b::BofWorksheet); },
         {0x09, 0x08, 0x10, 0x00, 0x00, 0x06,
          0x10, 0x00,  // dt: worksheet
          0xBB, 0x0D, 0xCC, 0x07, 0x41, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}},
        {"EOF", b::PutEOF, {0x0A, 0x00, 0x00, 0x00}},
        {"INTERFACEHDR", b::PutInterfaceHdr, {0xE1, 0x00, 0x02, 0x00, 0xB0, 0x04 /* code page 1200 */}},
        {"MMS", b::PutMms, {0xC1, 0x00, 0x02, 0x00, 0x00, 0x00}},
        {"INTERFACEEND", b::PutInterfaceEnd, {0xE2, 0x00, 0x00, 0x00}},
        {"CODEPAGE", b::PutCodePage, {0x42, 0x00, 0x02, 0x00, 0xB0, 0x04 /* 1200: UTF-16 */}},
        {"DSF", b::PutDSF, {0x61, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"TABID of three sheets", [](b::TBytes& o) { b::PutTabId(o, 3); },
         {0x3D, 0x01, 0x06, 0x00,
          0x01, 0x00, 0x02, 0x00, 0x03, 0x00}},  // a sheet id each
        {"FNGROUPCOUNT", b::PutFnGroupCount, {0x9C, 0x00, 0x02, 0x00, 0x0E, 0x00}},
        {"the protection records, all off", b::PutProtection,
         {
             0x19, 0x00, 0x02, 0x00, 0x00, 0x00,  // WINDOWPROTECT
             0x12, 0x00, 0x02, 0x00, 0x00, 0x00,  // PROTECT
             0x13, 0x00, 0x02, 0x00, 0x00, 0x00,  // PASSWORD
             0xAF, 0x01, 0x02, 0x00, 0x00, 0x00,  // PROT4REV
             0xBC, 0x01, 0x02, 0x00, 0x00, 0x00,  // PROT4REVPASS
         }},
        {"WINDOW1", b::PutWindow1,
         {
             0x3D, 0x00, 0x12, 0x00,
             0x68, 0x01,  // xWn
             0x1E, 0x00,  // yWn
             0x00, 0x40,  // dxWn
             0x00, 0x20,  // dyWn
             0x38, 0x00,  // flags: scroll bars, sheet tabs
             0x00, 0x00,  // itabCur
             0x00, 0x00,  // itabFirst
             0x01, 0x00,  // ctabSel
             0x58, 0x02,  // wTabRatio 600
         }},
        {"the book's options", b::PutBookOptions,
         {
             0x40, 0x00, 0x02, 0x00, 0x00, 0x00,  // BACKUP
             0x8D, 0x00, 0x02, 0x00, 0x00, 0x00,  // HIDEOBJ
             0x22, 0x00, 0x02, 0x00, 0x00, 0x00,  // DATE1904: the 1900 system
             0x0E, 0x00, 0x02, 0x00, 0x01, 0x00,  // CALCPRECISION: full
             0xB7, 0x01, 0x02, 0x00, 0x00, 0x00,  // REFRESHALL
             0xDA, 0x00, 0x02, 0x00, 0x00, 0x00,  // BOOKBOOL
         }},
        {"FONT, bold", [](b::TBytes& o) { b::PutFont(o, 200, b::WeightBold, "Arial"); },
         {
             0x31, 0x00, 0x15, 0x00,
             0xC8, 0x00,  // dyHeight 200 twips: 10 pt
             0x01, 0x00,  // flags: the older readers' bold bit
             0xFF, 0x7F,  // icv: the window's text colour
             0xBC, 0x02,  // bls 700: bold
             0x00, 0x00,  // sss
             0x00,        // uls
             0x00,        // bFamily
             0x00,        // bCharSet
             0x00,        // reserved
             0x05, 0x00,  // cch 5, 8-bit characters
             'A', 'r', 'i', 'a', 'l',
         }},
        {"FONT, normal", [](b::TBytes& o) { b::PutFont(o, 200, b::WeightNormal, "Arial"); },
         {0x31, 0x00, 0x15, 0x00, 0xC8, 0x00,
          0x00, 0x00,  // flags
          0xFF, 0x7F,
          0x90, 0x01,  // bls 400
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 'A', 'r', 'i', 'a', 'l'}},
        {"FORMAT", [](b::TBytes& o) { b::PutFormat(o, 164, "yyyy-mm-dd"); },
         {
             0x1E, 0x04, 0x0F, 0x00,
             0xA4, 0x00,  // ifmt 164
             0x0A, 0x00,  // cch 10
             0x00,        // 8-bit characters
             'y', 'y', 'y', 'y', '-', 'm', 'm', '-', 'd', 'd',
         }},
        {"XF of the Normal style", [](b::TBytes& o) { b::PutXF(o, {0, 0, true, 0}); },
         {
             0xE0, 0x00, 0x14, 0x00,
             0x00, 0x00,              // ifnt
             0x00, 0x00,              // ifmt
             0xF5, 0xFF,              // locked, a style, parent 0xFFF
             0x20,                    // general alignment, bottom
             0x00,                    // rotation
             0x00,                    // indent
             0x00,                    // the style holds every attribute
             0x00, 0x00, 0x00, 0x00,  // no borders
             0x00, 0x00, 0x00, 0x00,
             0xC0, 0x20,              // icvFore 64, icvBack 65
         }},
        {"XF of a date cell", [](b::TBytes& o) { b::PutXF(o, {0, 164, false, b::XFUsesNumber}); },
         {0xE0, 0x00, 0x14, 0x00, 0x00, 0x00,
          0xA4, 0x00,  // ifmt 164
          0x01, 0x00,  // locked, a cell's, parent XF 0
          0x20, 0x00, 0x00,
          0x04,        // its own number format
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20}},
        {"XF of a heading cell", [](b::TBytes& o) { b::PutXF(o, {5, 0, false, b::XFUsesFont}); },
         {0xE0, 0x00, 0x14, 0x00,
          0x05, 0x00,  // ifnt 5: the bold FONT (index 4 does not exist)
          0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00,
          0x08,        // its own font
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20}},
        {"STYLE Normal", [](b::TBytes& o) { b::PutBuiltInStyle(o, 0, 0); },
         {0x93, 0x02, 0x04, 0x00,
          0x00, 0x80,  // ixfe 0, fBuiltIn
          0x00,        // istyBuiltIn: Normal
          0xFF}},      // iLevel: none
        {"USESELFS", b::PutUsesElfs, {0x60, 0x01, 0x02, 0x00, 0x01, 0x00}},
        {"BOUNDSHEET, 8-bit name", [](b::TBytes& o) { b::PutBoundSheet(o, 0x12345, b::Ascii("Sheet1")); },
         {
             0x85, 0x00, 0x0E, 0x00,
             0x45, 0x23, 0x01, 0x00,  // lbPlyPos
             0x00,                    // hsState: visible
             0x00,                    // dt: worksheet
             0x06, 0x00,              // cch 6, 8-bit
             'S', 'h', 'e', 'e', 't', '1',
         }},
        {"BOUNDSHEET, UTF-16 name", [](b::TBytes& o) { b::PutBoundSheet(o, 0, Wide(u"Лист")); },
         {0x85, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x04, 0x01,  // cch 4, UTF-16
          0x1B, 0x04, 0x38, 0x04, 0x41, 0x04, 0x42, 0x04}},
        {"COUNTRY", b::PutCountry, {0x8C, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00}},
        {"EXTSST", [](b::TBytes& o) { b::PutExtSST(o, 8, {{12, 12}, {8300, 80}}, 1000); },
         {
             0xFF, 0x00, 0x12, 0x00,
             0x08, 0x00,              // dsst
             0xF4, 0x03, 0x00, 0x00,  // ib: 1000 + 12
             0x0C, 0x00,              // cbOffset
             0x00, 0x00,              // reserved
             0x54, 0x24, 0x00, 0x00,  // ib: 1000 + 8300
             0x50, 0x00, 0x00, 0x00,
         }},
        {"INDEX", [](b::TBytes& o) { b::PutIndex(o, 0, 40, 0x200, {0x1000, 0x2000}); },
         {
             0x0B, 0x02, 0x18, 0x00,
             0x00, 0x00, 0x00, 0x00,  // reserved
             0x00, 0x00, 0x00, 0x00,  // rwMic
             0x28, 0x00, 0x00, 0x00,  // rwMac
             0x00, 0x02, 0x00, 0x00,  // ibXF: DEFCOLWIDTH
             0x00, 0x10, 0x00, 0x00,  // the DBCELLs
             0x00, 0x20, 0x00, 0x00,
         }},
        {"DEFCOLWIDTH", b::PutDefColWidth, {0x55, 0x00, 0x02, 0x00, 0x08, 0x00}},
        {"COLINFO", [](b::TBytes& o) { b::PutColInfo(o, 2, 4, 0x0A00); },
         {
             0x7D, 0x00, 0x0C, 0x00,
             0x02, 0x00,  // colFirst
             0x04, 0x00,  // colLast
             0x00, 0x0A,  // coldx: 10 characters
             0x0F, 0x00,  // ixfe 15
             0x00, 0x00,  // flags
             0x00, 0x00,  // reserved
         }},
        {"DIMENSIONS", [](b::TBytes& o) { b::PutDimensions(o, 0, 65536, 0, 256); },
         {
             0x00, 0x02, 0x0E, 0x00,
             0x00, 0x00, 0x00, 0x00,  // rwMic
             0x00, 0x00, 0x01, 0x00,  // rwMac 65536
             0x00, 0x00,              // colMic
             0x00, 0x01,              // colMac 256
             0x00, 0x00,              // reserved
         }},
        {"ROW", [](b::TBytes& o) { b::SetRow(b::Grow(o, b::RowSize), 0x1234, 0, 3); },
         {
             0x08, 0x02, 0x10, 0x00,
             0x34, 0x12,  // rw
             0x00, 0x00,  // colMic
             0x03, 0x00,  // colMac
             0xFF, 0x00,  // miyRw: 255 twips
             0x00, 0x00,  // reserved
             0x00, 0x00,  // unused
             0x00, 0x01,  // flags; the reserved byte 1
             0x0F, 0x00,  // ixfe_val 15
         }},
        {"LABELSST", [](b::TBytes& o) { b::SetLabelSst(b::Grow(o, b::LabelSstSize), 1, 2, 19, 0x10203); },
         {
             0xFD, 0x00, 0x0A, 0x00,
             0x01, 0x00,              // rw
             0x02, 0x00,              // col
             0x13, 0x00,              // ixfe 19
             0x03, 0x02, 0x01, 0x00,  // isst
         }},
        {"NUMBER", [](b::TBytes& o) { b::SetNumber(b::Grow(o, b::NumberSize), 0, 0, 16, 45292.0); },
         {0x03, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x10, 0x00,                                      // ixfe 16: a date
          0x00, 0x00, 0x00, 0x00, 0x80, 0x1D, 0xE6, 0x40}},  // 45292.0
        {"RK", [](b::TBytes& o) { b::SetRK(b::Grow(o, b::RkSize), 5, 1, 15, 0x0000025B); },
         {0x7E, 0x02, 0x0A, 0x00, 0x05, 0x00, 0x01, 0x00, 0x0F, 0x00,
          0x5B, 0x02, 0x00, 0x00}},  // 150 / 100
        {"BOOLERR", [](b::TBytes& o) { b::SetBoolean(b::Grow(o, b::BoolErrSize), 2, 3, 15, true); },
         {0x05, 0x02, 0x08, 0x00, 0x02, 0x00, 0x03, 0x00, 0x0F, 0x00,
          0x01,   // bBoolErr: true
          0x00}},  // fError: a boolean
        {"BLANK", [](b::TBytes& o) { b::SetBlank(b::Grow(o, b::BlankSize), 2, 3, 15); },
         {0x01, 0x02, 0x06, 0x00, 0x02, 0x00, 0x03, 0x00, 0x0F, 0x00}},
        {"WINDOW2, frozen and selected", [](b::TBytes& o) { b::PutWindow2(o, true, true); },
         {
             0x3E, 0x02, 0x12, 0x00,
             0xBE, 0x07,              // grid, headings, frozen, zeros, outline, selected, shown
             0x00, 0x00,              // rwTop
             0x00, 0x00,              // colLeft
             0x40, 0x00,              // icvHdr
             0x00, 0x00,              // reserved
             0x00, 0x00,              // wScaleSLV
             0x00, 0x00,              // wScaleNormal
             0x00, 0x00, 0x00, 0x00,  // unused, reserved
         }},
        {"WINDOW2, plain", [](b::TBytes& o) { b::PutWindow2(o, false, false); },
         {0x3E, 0x02, 0x12, 0x00, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00}},
        {"PANE", [](b::TBytes& o) { b::PutPane(o, 1); },
         {
             0x41, 0x00, 0x0A, 0x00,
             0x00, 0x00,  // x: no frozen columns
             0x01, 0x00,  // y: one frozen row
             0x01, 0x00,  // rwTop
             0x00, 0x00,  // colLeft
             0x02,        // pnnAcct: the lower left pane
             0x00,
         }},
        {"SELECTION", [](b::TBytes& o) { b::PutSelection(o, 2, 1, 0); },
         {
             0x1D, 0x00, 0x0F, 0x00,
             0x02,        // pnn
             0x01, 0x00,  // rwAct
             0x00, 0x00,  // colAct
             0x00, 0x00,  // irefAct
             0x01, 0x00,  // cref
             0x01, 0x00, 0x01, 0x00, 0x00, 0x00,  // rwFirst, rwLast, colFirst, colLast
         }},
        {"SUPBOOK of the workbook itself, 3 sheets", [](b::TBytes& o) { b::PutSelfSupBook(o, 3); },
         {
             0xAE, 0x01, 0x04, 0x00,
             0x03, 0x00,  // ctab
             0x01, 0x04,  // cch 0x0401: a self-reference
         }},
        {"EXTERNSHEET of 2 sheets", [](b::TBytes& o) { b::PutExternSheet(o, 2); },
         {
             0x17, 0x00, 0x0E, 0x00,
             0x02, 0x00,              // cXTI
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // iSupBook 0, itabFirst 0, itabLast 0
             0x00, 0x00, 0x01, 0x00, 0x01, 0x00,  // iSupBook 0, itabFirst 1, itabLast 1
         }},
        {"NAME _FilterDatabase of the second sheet, A1:D300",
         [](b::TBytes& o) { b::PutFilterDatabaseName(o, 1, 1, {0, 299, 0, 3}); },
         {
             0x18, 0x00, 0x1B, 0x00,  // id 0x0018, 27 bytes
             0x21, 0x00,              // fHidden, fBuiltin
             0x00,                    // chKey
             0x01,                    // cch
             0x0B, 0x00,              // cce
             0x00, 0x00,              // reserved3
             0x02, 0x00,              // itab: the second sheet
             0x00, 0x00, 0x00, 0x00,  // reserved4 .. reserved7
             0x00, 0x0D,              // fHighByte 0, the built-in _FilterDatabase
             0x3B,                    // PtgArea3d, reference class
             0x01, 0x00,              // ixti
             0x00, 0x00, 0x2B, 0x01,  // rwFirst 0, rwLast 299
             0x00, 0x00, 0x03, 0x00,  // colFirst 0, colLast 3: absolute
         }},
        {"AUTOFILTERINFO of 4 buttons", [](b::TBytes& o) { b::PutAutoFilterInfo(o, 4); },
         {0x9D, 0x00, 0x02, 0x00, 0x04, 0x00 /* cEntries */}},
        {"FILTERMODE", b::PutFilterMode, {0x9B, 0x00, 0x00, 0x00}},
        {"HLINK of http://a.b/ over C5", [](b::TBytes& o) { b::PutHLink(o, 4, 2, b::Ascii("http://a.b/")); },
         {
             0xB8, 0x01, 0x4C, 0x00,  // id 0x01B8, 76 bytes
             0x04, 0x00, 0x04, 0x00,  // rwFirst, rwLast
             0x02, 0x00, 0x02, 0x00,  // colFirst, colLast
             0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,  // hlinkClsid: StdHlink
             0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B,
             0x02, 0x00, 0x00, 0x00,  // streamVersion
             0x03, 0x00, 0x00, 0x00,  // hlstmfHasMoniker, hlstmfIsAbsolute
             0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,  // the URL moniker's CLSID
             0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B,
             0x18, 0x00, 0x00, 0x00,  // length: 12 units with the NUL
             'h', 0, 't', 0, 't', 0, 'p', 0, ':', 0, '/', 0, '/', 0, 'a', 0, '.', 0, 'b', 0, '/', 0,
             0x00, 0x00,  // NUL
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Of(c.put)), Hex(c.expected));
    }
}

// A link's address beyond 8 bits goes as it is in UTF-16; the record of the
// longest address a link takes, any of its units, stays one record.
TEST(Biff8Records, HLinkHoldsItsAddressInUtf16AndTheLongestInOneRecord) {
    const Bytes wide = Of([](b::TBytes& o) { b::PutHLink(o, 0, 0, Wide(u"http://\u00E9\u4E2D/")); });
    ASSERT_EQ(wide.size(), b::HLinkSize(10));
    EXPECT_EQ(Hex(Bytes(wide.end() - 26, wide.end())),
              Hex({0x16, 0x00, 0x00, 0x00,  // length: 11 units with the NUL
                   'h', 0, 't', 0, 't', 0, 'p', 0, ':', 0, '/', 0, '/', 0,
                   0xE9, 0x00, 0x2D, 0x4E,  // U+00E9, U+4E2D
                   '/', 0, 0x00, 0x00}));
    const Bytes longest = Of([](b::TBytes& o) { b::PutHLink(o, 0, 0, Wide(std::u16string(2079, u'\u4E2D'))); });
    ASSERT_EQ(longest.size(), b::HLinkSize(2079));
    EXPECT_LE(longest.size() - b::HeadSize, b::MaxRecordData);
    EXPECT_EQ(longest[2] | longest[3] << 8, static_cast<int>(longest.size() - b::HeadSize));
}

TEST(Biff8Records, WriteAccessIsPaddedTo112Bytes) {
    const Bytes bytes = Of([](b::TBytes& o) { b::PutWriteAccess(o, "XLSFile"); });
    ASSERT_EQ(bytes.size(), 4u + 112u);
    EXPECT_EQ(Hex(Bytes(bytes.begin(), bytes.begin() + 14)), Hex({0x5C, 0x00, 0x70, 0x00, 0x07, 0x00, 0x00, 'X', 'L',
                                                                  'S', 'F', 'i', 'l', 'e'}));
    for (std::size_t i = 14; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], ' ') << "at " << i;
}

TEST(Biff8Records, SheetSettingsAreTheRecordsExcelWrites) {
    // CALCMODE .. WSBOOL and HEADER .. SETUP, ids in order, as namesdemo.xls has them.
    b::TBytes out;
    b::PutSheetGlobals(out);
    b::PutPageSetup(out);
    std::vector<int> ids;
    for (std::size_t at = 0; at + 4 <= out.size(); at += 4 + (out[at + 2] | out[at + 3] << 8))
        ids.push_back(out[at] | out[at + 1] << 8);
    EXPECT_EQ(ids, (std::vector<int>{0x0D, 0x0C, 0x0F, 0x11, 0x10, 0x5F, 0x2A, 0x2B, 0x82, 0x80, 0x225, 0x81, 0x14,
                                      0x15, 0x83, 0x84, 0xA1}));
}

TEST(Biff8Records, RkHoldsOnlyWhatItHoldsExactly) {
    struct Case {
        double value;
        bool fits;
        std::uint32_t rk;
    };
    const Case cases[] = {
        {0.0, true, 0x00000002},
        {1.0, true, 0x00000006},
        {-1.0, true, 0xFFFFFFFE},
        {536870911.0, true, 0x7FFFFFFE},  // 2^29 - 1, the largest integer
        {536870912.0, true, 0x41C00000},  // 2^29: a double with its low 34 bits zero
        {1.5, true, 0x0000025B},          // 150 / 100
        {0.01, true, 0x00000007},         // 1 / 100
        {-123.45, true, static_cast<std::uint32_t>(-12345) << 2 | 0x3},
        {0.1, true, 0x0000002B},          // 10 / 100
        {1.15, true, 0x000001CF},         // times 100 is 114.99999999999999: rounded to 115
        {-1.15, true, static_cast<std::uint32_t>(-115) << 2 | 0x3},
        {5368709.11, true, 0x7FFFFFFF},   // the largest hundredths: (2^29 - 1) / 100
        {-5368709.12, true, 0x80000003},  // the smallest: -2^29 / 100
        {2.675, false, 0},                // times 100 is 267.5: no hundredth is it
        {1e300, false, 0},
        {3.14159265358979, false, 0},
        {-0.0, true, 0x80000000},  // the double's high bits keep the sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::uint32_t rk = 0;
        ASSERT_EQ(b::RkOf(c.value, rk), c.fits);
        if (!c.fits) continue;
        EXPECT_EQ(rk, c.rk);
        // And back as a reader decodes it, bit for bit.
        double back;
        if (rk & 2) {
            back = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
        } else {
            const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
            std::memcpy(&back, &bits, sizeof back);
        }
        if (rk & 1) back /= 100;
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << back;
    }
}

namespace {

// The records the table hands over, and the strings read back from them as
// a reader does (a CONTINUE that goes on inside a string starts with its flags).
struct TReadTable {
    std::vector<std::pair<int, std::size_t>> records;  // id, data length
    std::uint32_t total = 0, unique = 0;
    std::vector<std::u16string> strings;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;
    std::uint16_t perBucket = 0;
};

TReadTable ReadTable(xlsfile::detail::TSharedStrings& table, std::uint32_t base) {
    Bytes all;
    table.WriteTo([&](const unsigned char* d, std::size_t n) { all.insert(all.end(), d, d + n); }, base);
    EXPECT_EQ(all.size(), table.RecordsSize() + table.ExtSstSize());
    TReadTable r;
    std::vector<Bytes> parts;
    for (std::size_t at = 0; at < all.size();) {
        const int id = all[at] | all[at + 1] << 8;
        const std::size_t n = all[at + 2] | all[at + 3] << 8;
        r.records.push_back({id, n});
        const Bytes data(all.begin() + at + 4, all.begin() + at + 4 + n);
        if (id == 0xFC || id == 0x3C) parts.push_back(data);
        if (id == 0xFF) {
            r.perBucket = static_cast<std::uint16_t>(data[0] | data[1] << 8);
            for (std::size_t k = 2; k + 8 <= data.size(); k += 8)
                r.buckets.push_back({static_cast<std::uint32_t>(data[k] | data[k + 1] << 8 | data[k + 2] << 16 |
                                                                data[k + 3] << 24),
                                     static_cast<std::uint16_t>(data[k + 4] | data[k + 5] << 8)});
        }
        at += 4 + n;
    }
    std::size_t part = 0, at = 8;
    const auto u32 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(parts[0][i] | parts[0][i + 1] << 8 | parts[0][i + 2] << 16 |
                                          parts[0][i + 3] << 24);
    };
    r.total = u32(0);
    r.unique = u32(4);
    for (std::uint32_t s = 0; s < r.unique; ++s) {
        if (at == parts[part].size()) ++part, at = 0;
        const std::size_t cch = parts[part][at] | parts[part][at + 1] << 8;
        bool wide = parts[part][at + 2] & 1;
        at += 3;
        std::u16string text;
        while (text.size() < cch) {
            if (at == parts[part].size()) {
                ++part;
                at = 0;
                wide = parts[part][at++] & 1;
            }
            text.push_back(wide ? static_cast<char16_t>(parts[part][at] | parts[part][at + 1] << 8)
                                : static_cast<char16_t>(parts[part][at]));
            at += wide ? 2 : 1;
        }
        r.strings.push_back(text);
    }
    return r;
}

std::vector<std::uint16_t> Units(const std::u16string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(Biff8Records, SharedStringsSplitIntoContinueRecordsThatRepeatTheFlags) {
    xlsfile::detail::TSharedStrings table;
    // Long texts in both forms, so that strings cross record ends in the
    // middle of their characters, and short ones between them.
    std::vector<std::u16string> texts;
    for (int i = 0; i < 6; ++i) {
        texts.push_back(std::u16string(5000 + i * 7, static_cast<char16_t>(u'a' + i)));
        texts.push_back(std::u16string(3000 + i, static_cast<char16_t>(0x0410 + i)));  // Cyrillic: UTF-16
        texts.push_back(std::u16string(u"x") + static_cast<char16_t>(u'0' + i));
    }
    for (const auto& t : texts) table.Refer(Units(t));
    const std::uint32_t again = table.Refer(Units(texts[2]));  // seen before: referred to again
    EXPECT_EQ(again, 2u);

    const TReadTable r = ReadTable(table, 1000);
    EXPECT_EQ(r.total, texts.size() + 1);
    EXPECT_EQ(r.unique, texts.size());
    EXPECT_EQ(r.strings, texts);
    ASSERT_GT(r.records.size(), 3u);
    EXPECT_EQ(r.records.front().first, 0xFC);
    for (std::size_t i = 1; i + 1 < r.records.size(); ++i) {
        EXPECT_EQ(r.records[i].first, 0x3C) << i;
        EXPECT_LE(r.records[i].second, 8224u);
    }
    EXPECT_EQ(r.records.back().first, 0xFF);
    // A bucket every 8 strings, at the stream offset of its first one.
    EXPECT_EQ(r.perBucket, 8);
    ASSERT_EQ(r.buckets.size(), 3u);
    EXPECT_EQ(r.buckets[0], std::make_pair(1000u + 12u, std::uint16_t{12}));
}

TEST(Biff8Records, SharedStringsKeepAtMost128BucketsAndABoundedTable) {
    xlsfile::detail::TSharedStrings table;
    const std::size_t strings = 8 * 128 * 2 + 1;  // past two doublings: 32 strings a bucket
    for (std::size_t i = 0; i < strings; ++i) {
        std::u16string text(u"s");
        text += char16_t(i % 60000 + 1);
        text.append(i % 7, u'z');
        table.Refer(Units(text));
    }
    const TReadTable r = ReadTable(table, 0);
    EXPECT_EQ(r.perBucket, 32);
    EXPECT_EQ(r.buckets.size(), (strings + 31) / 32);
    // Every bucket points at its string: the first of every 32.
    EXPECT_EQ(r.buckets[0].first, 12u);

    // Past the table's bound, a text seen before is appended anew.
    xlsfile::detail::TSharedStrings bounded;
    const auto text = [](std::size_t a, std::size_t b) {
        std::u16string t(u"t");
        t += char16_t(a);
        t += char16_t(b);
        return t;
    };
    for (std::size_t i = 0; i < xlsfile::detail::TSharedStrings::MaxRemembered + 10; ++i)
        bounded.Refer(Units(text(i + 1, i / 60000 + 1)));
    const std::u16string early = text(1, 1);
    const std::u16string late = text(xlsfile::detail::TSharedStrings::MaxRemembered + 5, 1);
    EXPECT_EQ(bounded.Refer(Units(early)), 0u);  // remembered
    const std::uint32_t before = bounded.UniqueCount();
    EXPECT_EQ(bounded.Refer(Units(late)), before);  // not remembered: a new entry
}

TEST(Biff8Records, SharedStringsFindEveryRememberedStringAgain) {
    // As many strings as the table remembers, of 0 to 40 characters (words
    // of the hash and their tails), 8-bit and UTF-16, some the same bytes in
    // the other form: the table grows from its first size to its last on
    // the way, and each is then found again as what it was.
    xlsfile::detail::TSharedStrings table;
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < xlsfile::detail::TSharedStrings::MaxRemembered; ++i) {
        std::u16string t;
        for (std::size_t n = i; n > 0; n /= 26) t += static_cast<char16_t>(u'a' + n % 26);
        t.append(i % 41 > t.size() ? i % 41 - t.size() : 0, u'.');
        if (i % 3 == 1) t += u'\u0416';  // UTF-16
        if (i % 3 == 2) t += u'\u00E9';  // 8-bit, one above ASCII
        texts.push_back(t);
    }
    std::vector<std::uint32_t> first;
    for (const auto& t : texts) first.push_back(table.Refer(Units(t)));
    const std::uint32_t unique = table.UniqueCount();
    EXPECT_EQ(unique, texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(table.Refer(Units(texts[i])), first[i]) << i;
    EXPECT_EQ(table.UniqueCount(), unique);  // nothing added
}

TEST(Biff8Records, AFullTableThatFindsNothingLooksUpOnlyASampleUntilOneIsFound) {
    using xlsfile::detail::TSharedStrings;
    const auto distinct = [](std::size_t i) {
        return std::vector<std::uint16_t>{u'd', static_cast<std::uint16_t>(i % 60000 + 1),
                                          static_cast<std::uint16_t>(i / 60000 + 1)};
    };
    const std::vector<std::uint16_t> early = distinct(0), later = distinct(1);
    struct Case {
        const char* name;
        std::size_t newTexts;   // distinct texts after the table is full, before the early one comes back
        bool interleaved;       // the early text between each two of them
        std::size_t appendedAgain;  // copies of the early text appended before it is found
    };
    const Case cases[] = {
        {"fewer misses than the sampling needs: every lookup made", TSharedStrings::MissesBeforeSampling - 1, false, 0},
        {"sampling: the early text is appended until its sample finds it", TSharedStrings::MissesBeforeSampling, false,
         TSharedStrings::SampleEvery - 1},
        {"a text repeated among new ones is always found", 3 * TSharedStrings::MissesBeforeSampling, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSharedStrings table;
        std::uint32_t refers = 0;
        for (std::size_t i = 0; i < TSharedStrings::MaxRemembered; ++i, ++refers)
            ASSERT_EQ(table.Refer(distinct(i)), i);  // remembered, the table now full
        for (std::size_t i = 0; i < c.newTexts; ++i) {
            table.Refer(distinct(TSharedStrings::MaxRemembered + i));
            ++refers;
            if (c.interleaved) {
                ASSERT_EQ(table.Refer(early), 0u) << i;
                ++refers;
            }
        }
        const std::uint32_t before = table.UniqueCount();
        EXPECT_EQ(before, TSharedStrings::MaxRemembered + c.newTexts);
        // The early text comes back again and again: copies of it appended
        // while the table is only sampled, then it is found every time, as
        // is another early text (lookups for every text again).
        std::vector<std::uint32_t> got;
        for (std::size_t k = 0; k < 2 * TSharedStrings::SampleEvery; ++k, ++refers) got.push_back(table.Refer(early));
        for (std::size_t k = 0; k < c.appendedAgain; ++k) EXPECT_EQ(got[k], before + k) << k;
        for (std::size_t k = c.appendedAgain; k < got.size(); ++k) EXPECT_EQ(got[k], 0u) << k;
        EXPECT_EQ(table.Refer(later), 1u);
        ++refers;
        EXPECT_EQ(table.UniqueCount(), before + c.appendedAgain);

        // The records hold every string appended, the copies as themselves.
        const TReadTable r = ReadTable(table, 0);
        EXPECT_EQ(r.total, refers);
        EXPECT_EQ(r.unique, table.UniqueCount());
        ASSERT_EQ(r.strings.size(), r.unique);
        for (std::size_t k = 0; k < c.appendedAgain; ++k)
            EXPECT_EQ(r.strings[before + k], std::u16string(early.begin(), early.end()));
    }
}

TEST(Biff8Records, CellTextIsComposedAndCutAfterAWholeCharacter) {
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t max;
        std::u16string units;
        bool cut;
        std::size_t shown;  // characters kept
    };
    const std::string han = "\xE4\xB8\xAD", clef = "\xF0\x9D\x84\x9E";
    const auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    const Case cases[] = {
        {"ASCII", "abc", 10, u"abc", false, 3},
        {"ASCII cut", "abcdef", 4, u"abcd", true, 4},
        {"ASCII past the most a cell holds", std::string(40000, 'a'), 32767, std::u16string(32767, u'a'), true, 32767},
        {"composed: e and a combining acute become one letter", "e\xCC\x81", 10, u"\u00E9", false, 1},
        {"composed, then cut", repeat("e\xCC\x81", 4), 3, u"\u00E9\u00E9\u00E9", true, 3},
        {"Greek, Russian, Chinese, Arabic", "\xCE\xB1\xD0\xB6\xE4\xB8\xAD\xD8\xB9", 10, u"\u03B1\u0436\u4E2D\u0639", false,
         4},
        {"a pair of surrogates kept whole", "a" + clef, 3, u"a\U0001D11E", false, 2},
        {"never cut inside a surrogate pair", "ab" + clef, 3, u"ab", true, 2},
        {"three bytes a unit, exactly the most", repeat(han, 5), 5, u"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D", false, 5},
        {"three bytes a unit and one more", repeat(han, 5) + "b", 5, u"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D", true, 5},
        {"far past the most, the cut inside a character", repeat(han, 20), 5, u"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D", true, 5},
        {"far past the most, ASCII after", repeat(han, 5) + "bcd", 5, u"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D", true, 5},
        {"far past the most, not inside a pair", "a" + repeat(clef, 10), 4, u"a\U0001D11E", true, 2},
        {"room for nothing", "\xC3\xA9", 0, u"", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> units;
        std::string scratch;
        const auto r = xlsfile::detail::EncodeText(c.utf8, c.max, units, scratch);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(std::u16string(units.begin(), units.end()), c.units);
        EXPECT_EQ(r.cut, c.cut);
        EXPECT_EQ(r.shown, c.shown);
    }
    std::vector<std::uint16_t> units;
    std::string scratch;
    const auto bad = xlsfile::detail::EncodeText("ok\xFF", 10, units, scratch);
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.faultOffset, 2u);
    const auto surrogate = xlsfile::detail::EncodeText("\xC3\xA9\xED\xA0\x80", 10, units, scratch);
    EXPECT_FALSE(surrogate.valid);
    EXPECT_EQ(surrogate.faultOffset, 2u);
}
