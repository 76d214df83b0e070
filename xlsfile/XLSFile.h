// XLSFile: writes one worksheet as a file of BIFF2 records (.XLS).
//
// File layout: BOF, DIMENSIONS, any number of cell records (INTEGER, NUMBER,
// LABEL) in the order written, EOF. Every record is a 16-bit id, a 16-bit count
// of the data bytes that follow, and those bytes; every integer is
// little-endian; rows and columns count from 0 and the row comes first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "platform/Classes.h"
#include "platform/DB.h"
#include "platform/Grids.h"

// The module's public operations stand by name in the executable's export table.
#define XLSFILE_API __attribute__((visibility("default")))

namespace xlsfile {

using platform::String;

// Record ids.
inline constexpr std::uint16_t RecDimensions = 0x0000;
inline constexpr std::uint16_t RecInteger = 0x0002;
inline constexpr std::uint16_t RecNumber = 0x0003;
inline constexpr std::uint16_t RecLabel = 0x0004;
inline constexpr std::uint16_t RecEOF = 0x000A;
inline constexpr std::uint16_t RecBOF = 0x0809;

// A LABEL holds its text length in one byte.
inline constexpr std::size_t MaxLabelBytes = 255;

// Cell attributes, by ordinal.
enum TAtributCell : std::uint8_t {
    acHidden, acLocked, acShaded, acBottomBorder, acTopBorder, acRightBorder,
    acLeftBorder, acLeft, acCenter, acRight, acFill,
};

// A set of TAtributCell held as a 16-bit word: bit n for the member of ordinal n.
struct TSetOfAtribut {
    std::uint16_t Bits = 0;

    constexpr TSetOfAtribut() = default;
    constexpr TSetOfAtribut(std::initializer_list<TAtributCell> members) {
        for (TAtributCell m : members) Bits = static_cast<std::uint16_t>(Bits | (1u << m));
    }
    constexpr bool Contains(TAtributCell member) const { return (Bits >> member) & 1u; }
};

// Sets bytes[0 .. high] to zero, then encodes the attributes into bytes 0 and 2:
//   byte 0: 0x80 hidden, 0x40 locked
//   byte 2: 0x80 shaded, 0x40 bottom, 0x20 top, 0x10 right, 0x08 left border;
//           low 3 bits the alignment: 1 left, else 2 center, else 3 right,
//           else 4 fill, else 0 (general).
// Example: {acShaded, acLeftBorder} gives 00 00 88.
XLSFILE_API void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high);

// Writes one worksheet file, a record per call. Expected order: construct, set
// MaxCols / MaxRows, WriteBOF, WriteDimension, cells, WriteEOF, destroy.
class XLSFILE_API TXLSWriter : public platform::TObject {
public:
    // Starts a new file that takes FileName's place only when WriteEOF has
    // made it complete and durable; an existing file of that name is held
    // with no sharing meanwhile, and keeps its bytes until then (see
    // TFileMode::fmReplace for devices, FIFOs and read-only folders). Writes nothing.
    // Raises "Cannot open file <name>" / "Cannot create file <name>".
    explicit TXLSWriter(const String& FileName);
    // Without a successful WriteEOF, removes the new file: FileName keeps its
    // earlier bytes, or stays absent. Never raises.
    ~TXLSWriter() override;

    TXLSWriter(const TXLSWriter&) = delete;
    TXLSWriter& operator=(const TXLSWriter&) = delete;

    static constexpr std::uint16_t DefaultMaxCols = 100;
    static constexpr std::uint16_t DefaultMaxRows = 65535;

    std::unique_ptr<platform::TFileStream> Stream;
    std::uint16_t MaxCols = DefaultMaxCols;  // column bound in DIMENSIONS
    std::uint16_t MaxRows = DefaultMaxRows;  // row bound in DIMENSIONS; the exports' row cap

    // Two bytes, low byte first: 0x1234 gives 34 12.
    void WriteWord(std::uint16_t value);
    // 09 08 06 00 | 00 00 10 00 00 00: version 0, a worksheet.
    void WriteBOF();
    // 00 00 08 00 | 00 00, MaxRows, 00 00, MaxCols. Initially ... FF FF 00 00 64 00.
    void WriteDimension();
    // INTEGER: 02 00 09 00 | row, col, 3 attribute bytes, value.
    // (1, 0, 5, {}) gives 02 00 09 00 01 00 00 00 00 00 00 05 00.
    void CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue,
                  TSetOfAtribut vatribut = {});
    // NUMBER: 03 00 0F 00 | row, col, 3 attribute bytes, IEEE double (LSB first).
    // (0, 0, 1.0, {}) ends in 00 00 00 00 00 00 F0 3F.
    void CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue,
                    TSetOfAtribut vatribut = {});
    // LABEL: 04 00, 8 + n | row, col, 3 attribute bytes, n, n text bytes.
    // (0, 1, "abc", {}) gives 04 00 0B 00 00 00 01 00 00 00 00 03 61 62 63.
    // Text over 255 bytes is cut to 255, or fewer so as not to split a UTF-8 sequence.
    void CellStr(std::uint16_t vrow, std::uint16_t vcol, const String& avalue,
                 TSetOfAtribut vatribut = {});
    // 0A 00 00 00; then the file is complete: synced to disk and put in place
    // of FileName. Raises on any failure, FileName then untouched.
    void WriteEOF();
    // One field of the current record as a cell, chosen by the kind of its
    // value (TField::ValueKind, which is the field's kind but where a source
    // holds values of any type in a column):
    //   String, Boolean, Date, Time, DateTime, WideString: LABEL of its text;
    //   SmallInt, Integer, Word, AutoInc: INTEGER, or NUMBER outside 0..65535,
    //     or beyond +-2^53 (where a double would round it) the text of its digits;
    //   Float, BCD: NUMBER; every other kind: an empty LABEL.
    // A NULL value is an empty LABEL whatever the kind.
    void WriteField(std::uint16_t vrow, std::uint16_t vcol, platform::TField& field);

private:
    void WriteRecordHead(std::uint16_t id, std::uint16_t length);
};

// The number of bytes of text that a LABEL keeps (at most 255).
std::size_t LongLabelTextLength(const String& text);
inline std::size_t LabelTextLength(const String& text) {
    return text.size() <= MaxLabelBytes ? text.size() : LongLabelTextLength(text);
}

// Writes the whole grid, column by column, each cell a LABEL (empty cells too).
// The column bound grows to the column count + 1 when that exceeds 100 (at most
// 65535); rows past MaxRows and columns past 65535 are left out.
XLSFILE_API void StringGridToXLS(const platform::TStringGrid& grid, const String& FileName);

// What a caller may ask of a data set export beyond the file.
struct TExportOptions {
    // Read on past the row cap to count the records left out (before the file
    // is put in place), instead of stopping at the cap.
    bool CountRowsLeftOut = false;
};

// What a data set export wrote and left out.
struct TExportResult {
    std::uint32_t RowsWritten = 0;  // records, below the heading row
    std::uint64_t RowsLeftOut = 0;  // records past the row cap (counted when asked)
    std::uint32_t ColsLeftOut = 0;  // fields past the 65536th column
};

// Writes a heading row of field names, then one row per record from the first,
// up to row MaxRows. The data set is left where the loop stopped. Refuses,
// before anything is written, a FileName that is one of the data set's
// InputFiles (through any name or link).
XLSFILE_API void DataSetToXLS(platform::TDataSet& dataSet, const String& FileName);
// The same, telling what it wrote and, when asked, how many records it left out.
XLSFILE_API TExportResult DataSetToXLS(platform::TDataSet& dataSet, const String& FileName,
                                       const TExportOptions& options);

}  // namespace xlsfile
