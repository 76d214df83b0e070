// Byte-exact checks of each record operation of TXLSWriter.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestSupport.h"
#include "Layout.h"
#include "Records.h"
#include "XLSFile.h"

using namespace xlsfile;
using testsupport::Bytes;
using testsupport::Hex;

namespace {

// The bytes that one call on a fresh writer puts into the file (made
// complete, so that it takes its name, when the call did not end it).
Bytes BytesOf(const std::function<void(TXLSWriter&)>& call) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.xls");
    {
        TXLSWriter writer(path);
        call(writer);
        if (!writer.Stream->Committed()) writer.Stream->Commit();
    }
    return testsupport::ReadFileBytes(path);
}

}  // namespace

TEST(Records, FixedRecordsAreByteExact) {
    struct Case {
        const char* name;
        std::function<void(TXLSWriter&)> call;
        Bytes expected;
    };
    const Case cases[] = {
        {"WriteWord low byte first", [](TXLSWriter& w) { w.WriteWord(0x1234); }, {0x34, 0x12}},
        {"BOF",
         [](TXLSWriter& w) { w.WriteBOF(); },
         {
             0x09, 0x08,  // id 0x0809
             0x06, 0x00,  // data length 6
             0x00, 0x00,  // version 0
             0x10, 0x00,  // substream: worksheet
             0x00, 0x00,  // reserved
         }},
        {"DIMENSIONS with the initial bounds",
         [](TXLSWriter& w) { w.WriteDimension(); },
         {
             0x00, 0x00,  // id 0x0000
             0x08, 0x00,  // data length 8
             0x00, 0x00,  // first row
             0xFF, 0xFF,  // row bound MaxRows = 65535
             0x00, 0x00,  // first column
             0x64, 0x00,  // column bound MaxCols = 100
         }},
        {"DIMENSIONS after raising MaxCols",
         [](TXLSWriter& w) { w.MaxCols = 151; w.MaxRows = 0x0102; w.WriteDimension(); },
         {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x97, 0x00}},
        {"EOF", [](TXLSWriter& w) { w.WriteEOF(); }, {0x0A, 0x00, 0x00, 0x00}},
        {"LABEL abc at row 0, column 1",
         [](TXLSWriter& w) { w.CellStr(0, 1, "abc", {}); },
         {
             0x04, 0x00,        // id LABEL
             0x0B, 0x00,        // data length 8 + 3
             0x00, 0x00,        // row 0
             0x01, 0x00,        // column 1
             0x00, 0x00, 0x00,  // attributes
             0x03,              // text length
             0x61, 0x62, 0x63,  // "abc"
         }},
        {"LABEL of the empty string",
         [](TXLSWriter& w) { w.CellStr(7, 2, "", {}); },
         {0x04, 0x00, 0x08, 0x00, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"LABEL keeps 8-bit text as held",
         [](TXLSWriter& w) { w.CellStr(0, 0, std::string("\xB4\xE6\x00z", 4), {}); },
         {0x04, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xB4, 0xE6,
          0x00, 0x7A}},
        {"INTEGER 5 at row 1, column 0",
         [](TXLSWriter& w) { w.CellWord(1, 0, 5, {}); },
         {
             0x02, 0x00,        // id INTEGER
             0x09, 0x00,        // data length 9
             0x01, 0x00,        // row 1
             0x00, 0x00,        // column 0
             0x00, 0x00, 0x00,  // attributes
             0x05, 0x00,        // value
         }},
        {"INTEGER 65535 at the last row and column",
         [](TXLSWriter& w) { w.CellWord(0xFFFF, 0xFFFF, 0xFFFF, {}); },
         {0x02, 0x00, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {"NUMBER 1.0 at row 0, column 0",
         [](TXLSWriter& w) { w.CellDouble(0, 0, 1.0, {}); },
         {
             0x03, 0x00,        // id NUMBER
             0x0F, 0x00,        // data length 15
             0x00, 0x00,        // row
             0x00, 0x00,        // column
             0x00, 0x00, 0x00,  // attributes
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0, least significant first
         }},
        {"NUMBER -2.5 with attributes",
         [](TXLSWriter& w) { w.CellDouble(2, 3, -2.5, {acLocked, acRight}); },
         {0x03, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x03, 0x00, 0x40, 0x00, 0x03,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(BytesOf(c.call)), Hex(c.expected));
    }
}

TEST(Records, EmptyWorksheetIs26Bytes) {
    const Bytes file = BytesOf([](TXLSWriter& w) {
        w.WriteBOF();
        w.WriteDimension();
        w.WriteEOF();
    });
    EXPECT_EQ(file.size(), 26u);
    EXPECT_EQ(Hex(file), "09 08 06 00 00 00 10 00 00 00 "
                         "00 00 08 00 00 00 FF FF 00 00 64 00 "
                         "0A 00 00 00");
}

TEST(Records, AttributeSetsEncodeAsThreeBytes) {
    struct Case {
        const char* name;
        TSetOfAtribut set;
        Bytes expected;
    };
    const Case cases[] = {
        {"empty", {}, {0x00, 0x00, 0x00}},
        {"hidden", {acHidden}, {0x80, 0x00, 0x00}},
        {"hidden and locked", {acHidden, acLocked}, {0xC0, 0x00, 0x00}},
        {"shaded", {acShaded}, {0x00, 0x00, 0x80}},
        {"bottom border", {acBottomBorder}, {0x00, 0x00, 0x40}},
        {"top border", {acTopBorder}, {0x00, 0x00, 0x20}},
        {"right border", {acRightBorder}, {0x00, 0x00, 0x10}},
        {"shaded and left border", {acShaded, acLeftBorder}, {0x00, 0x00, 0x88}},
        {"left", {acLeft}, {0x00, 0x00, 0x01}},
        {"center", {acCenter}, {0x00, 0x00, 0x02}},
        {"right", {acRight}, {0x00, 0x00, 0x03}},
        {"fill", {acFill}, {0x00, 0x00, 0x04}},
        {"center and left: left wins", {acCenter, acLeft}, {0x00, 0x00, 0x01}},
        {"right and fill: right wins", {acRight, acFill}, {0x00, 0x00, 0x03}},
        {"center, right, fill: center wins", {acCenter, acRight, acFill}, {0x00, 0x00, 0x02}},
        {"everything",
         {acHidden, acLocked, acShaded, acBottomBorder, acTopBorder, acRightBorder, acLeftBorder,
          acLeft, acCenter, acRight, acFill},
         {0xC0, 0x00, 0xF9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char bytes[3] = {0xAA, 0xAA, 0xAA};  // SetCellAtribut clears first
        SetCellAtribut(c.set, bytes, 2);
        EXPECT_EQ(Hex(Bytes(bytes, bytes + 3)), Hex(c.expected));
        // The same bytes stand in a cell record.
        const Bytes record = BytesOf([&](TXLSWriter& w) { w.CellWord(0, 0, 0, c.set); });
        EXPECT_EQ(Hex(Bytes(record.begin() + 8, record.begin() + 11)), Hex(c.expected));
    }
}

TEST(Records, SetCellAtributClearsTheWholeArray) {
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    SetCellAtribut({acLocked}, bytes, 5);
    EXPECT_EQ(Hex(Bytes(bytes, bytes + 6)), "40 00 00 00 00 00");
    unsigned char one = 0xFF;  // an array of one element gets only byte 0
    SetCellAtribut({acHidden, acShaded}, &one, 0);
    EXPECT_EQ(one, 0x80);
}

TEST(Records, LongLabelsAreCutWithMatchingLengths) {
    const std::string euro = "\xE2\x82\xAC";  // a 3-byte UTF-8 sequence
    struct Case {
        const char* name;
        std::string text;
        std::size_t kept;
    };
    const Case cases[] = {
        {"255 bytes fit", std::string(255, 'x'), 255},
        {"256 bytes keep 255", std::string(256, 'y'), 255},
        {"1000 bytes keep 255", std::string(1000, 'z'), 255},
        {"UTF-8 sequence across the cut is left out whole", std::string(254, 'a') + euro, 254},
        {"UTF-8 sequence ending at the cut stays", std::string(252, 'a') + euro + "b", 255},
        {"UTF-8 sequence one byte into the cut", std::string(253, 'a') + euro, 253},
        {"8-bit text that is not UTF-8 is cut at 255", std::string(254, 'a') + "\xB4\xE6\xB4", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t cut = 0;
        const Bytes record = BytesOf([&](TXLSWriter& w) {
            w.CellStr(0, 0, c.text, {});
            cut = w.TextReport().Cut;
        });
        EXPECT_EQ(cut, c.kept < c.text.size() ? 1u : 0u) << "a cut text is counted";
        ASSERT_EQ(record.size(), 12 + c.kept);
        EXPECT_EQ(record[2] | (record[3] << 8), 8 + static_cast<int>(c.kept));  // data length
        EXPECT_EQ(record[11], c.kept);                                         // length byte
        EXPECT_EQ(std::string(record.begin() + 12, record.end()), c.text.substr(0, c.kept));
    }
}

// Each record kind's encoder against its exact bytes: a field per line.
TEST(Records, EachEncoderLaysOutItsRecord) {
    namespace r = xlsfile::records;
    struct Case {
        const char* name;
        std::function<std::size_t(unsigned char*)> put;
        Bytes expected;
    };
    const r::TAttributes heading = xlsfile::detail::Attributes({}, {4, 0, 1});  // XF 4, format 0, font 1
    const Case cases[] = {
        {"BOF, BIFF2 id", r::PutBOF2, {0x09, 0x00, 0x04, 0x00, 0x07, 0x00, 0x10, 0x00}},
        {"CODEPAGE 1252", [](unsigned char* o) { return r::PutCodePage(o, 1252); },
         {0x42, 0x00, 0x02, 0x00, 0xE4, 0x04}},
        {"FORMAT hh:mm:ss", [](unsigned char* o) { return r::PutFormat(o, "hh:mm:ss"); },
         {0x1E, 0x00, 0x09, 0x00,  // id, length 1 + 8
          0x08,                    // text length
          'h', 'h', ':', 'm', 'm', ':', 's', 's'}},
        {"FONT 1 Arial 10 pt bold", [](unsigned char* o) { return r::PutFont(o, 200, r::FontBold, "Arial"); },
         {0x31, 0x00, 0x0A, 0x00,
          0xC8, 0x00,  // height 200 twips
          0x01, 0x00,  // flags: bold
          0x05,        // name length
          'A', 'r', 'i', 'a', 'l'}},
        {"XF 4: font 1, format 0", [](unsigned char* o) { return r::PutXF(o, 1, 0); },
         {0x43, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"DIMENSIONS rows 0..2, columns 0..4", [](unsigned char* o) { return r::PutDimensions(o, 0, 3, 0, 5); },
         {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00}},
        {"COLWIDTH column 5, 20 characters", [](unsigned char* o) { return r::PutColWidth(o, 5, 5, 20 * 256); },
         {0x24, 0x00, 0x04, 0x00,
          0x05,        // first column
          0x05,        // last column
          0x00, 0x14}},  // width 5120
        {"COLINFO column 5, 20 characters", [](unsigned char* o) { return r::PutColInfo(o, 5, 5, 20 * 256); },
         {0x7D, 0x00, 0x0C, 0x00,
          0x05, 0x00,  // first column
          0x05, 0x00,  // last column
          0x00, 0x14,  // width
          0x00, 0x00,  // XF
          0x00, 0x00,  // flags
          0x00, 0x00}},
        {"WINDOW2, frozen", [](unsigned char* o) { return r::PutWindow2(o, true); },
         {0x3E, 0x00, 0x0E, 0x00,
          0x00, 0x01, 0x01,  // formulas, grid lines, headings
          0x01,              // frozen
          0x01,              // zeros
          0x00, 0x00,        // top row
          0x00, 0x00,        // left column
          0x01,              // automatic grid colour
          0x00, 0x00, 0x00, 0x00}},
        {"PANE, first row frozen (10 bytes)", [](unsigned char* o) { return r::PutPane(o, 0, 1); },
         {0x41, 0x00, 0x0A, 0x00,
          0x00, 0x00,  // x split
          0x01, 0x00,  // y split: one row
          0x01, 0x00,  // first row below
          0x00, 0x00,  // first column right
          0x02,        // active pane: bottom left
          0x00}},
        {"LABEL id in XF 4", [&](unsigned char* o) {
             o[r::LabelTextOffset] = 'i';
             o[r::LabelTextOffset + 1] = 'd';
             return r::PutLabelHead(o, 0, 0, heading, 2);
         },
         {0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x04, 0x40, 0x00,  // attributes: XF 4; font 1 (bits 6-7), format 0
          0x02, 'i', 'd'}},
        {"EOF", r::PutEOF, {0x0A, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[512] = {};
        const std::size_t n = c.put(out);
        EXPECT_EQ(Hex(Bytes(out, out + n)), Hex(c.expected));
    }
}

// The writer as a program built against the installed header lays it out:
// the object's head (TObject's), the public members, and one pointer to the
// state the library keeps for it. A private member added to TXLSWriter
// changes every such program's layout of the class (an ABI change): the
// writer's state belongs in detail::TWorksheetCells instead.
TEST(Records, TheWriterHoldsItsPublicMembersAndOnePointer) {
    struct TWriterAsInstalled : platform::TObject {
        std::unique_ptr<platform::TFileStream> Stream;
        std::uint16_t MaxCols, MaxRows;
        void* state;
    };
    EXPECT_EQ(sizeof(TXLSWriter), sizeof(TWriterAsInstalled));
    EXPECT_EQ(alignof(TXLSWriter), alignof(TWriterAsInstalled));
}
