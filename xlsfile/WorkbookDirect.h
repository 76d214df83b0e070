// A workbook's stream written straight into a regular file as the rows come,
// in whole sectors, so that the file holds its cells while they are written
// and the disk syncs them then rather than after the last row. The stream's
// first bytes (the globals and the shared strings' counts) are known only at
// the end, so the file takes the stream in three regions, each in runs of
// whole sectors in the order they fill:
//   - Cells: the first sheet's cell table, and at the commit all that
//     follows it (the first sheet's tail, the later sheets, whole);
//   - Strings: the shared strings' records after the first, as each fills,
//     and at the commit the rest up to the first sheet's cells (the last
//     record, EXTSST, the globals' EOF, the first sheet's head);
//   - Front: at the commit, the globals and the SST record with its
//     padding; or, when the table never passed its first record, all of
//     the stream up to the first sheet's cells.
// At the commit the runs are placed in the stream's order by the compound
// file's chain (TCompoundFile::FinishMapped): the front, the strings, then
// the cells. Front and strings must each end on a sector: the writer's
// layout pads the SST with a string no cell refers to so that they do.
// Internal to the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CompoundFile.h"
#include "Scratch.h"
#include "platform/Classes.h"

namespace xlsfile::detail {

class TDirectFile {
public:
    // Writes the compound file's header's place at out's start (out must be
    // a regular file, at its start).
    explicit TDirectFile(platform::TFileStream& out);
    TDirectFile(const TDirectFile&) = delete;
    TDirectFile& operator=(const TDirectFile&) = delete;

    // While the rows come: the first sheet's cell table, its whole sectors
    // into the file at once, the rest carried to the next bytes.
    void AddCells(const unsigned char* data, std::size_t n);
    // The shared strings' records after the first, into the file 64 KiB at
    // a time; the rest kept for the commit.
    void AddStrings(const unsigned char* data, std::size_t n);
    std::uint64_t CellBytes() const { return cellBytes_; }

    // The commit, in this order: BeginTail (the cells carried), what
    // follows the first sheet's cells (Write, CopyFrom) and EndCells, which
    // pads the stream's last sector;
    // the front and EndFront; the strings kept (WriteStrings), the rest of
    // the strings' region and EndStrings; then Finish. Each End raises
    // platform::Exception when its region does not fill whole sectors.
    void BeginTail();
    void Write(const unsigned char* data, std::size_t n);
    void CopyFrom(TScratch& scratch, std::uint64_t offset, std::uint64_t length);
    void EndCells();
    void EndFront();
    void WriteStrings();
    void EndStrings();
    // The compound file's tables and header, for a stream of streamLength
    // bytes whose cells region starts at cellsAt. Raises platform::Exception
    // when the regions' sectors do not add up to that.
    void Finish(std::uint64_t streamLength, std::uint64_t cellsAt);

private:
    enum class TRegion : std::uint8_t { Front, Strings, Cells };
    struct TRun {
        TRegion region;
        std::uint32_t first;  // sectors, from the region's start
        std::uint32_t count;
    };
    void AddRun(TRegion region, std::uint32_t first, std::uint32_t count);
    // Ends the region whose last bytes were written since the last End.
    void EndRegion(TRegion region, std::uint32_t first);

    static constexpr std::size_t SpillChunk = 64 * 1024;
    platform::TFileStream& out_;
    std::vector<TRun> runs_;                // in the file's order
    std::uint64_t cellBytes_ = 0;           // of the first sheet's cell table so far
    std::uint32_t cellSectors_ = 0;         // of them, in whole sectors in the file
    std::vector<unsigned char> carry_;      // and the rest, less than a sector
    std::vector<unsigned char> strings_;    // string records not yet in whole sectors
    std::uint32_t stringSectors_ = 0;       // string records in whole sectors in the file
    std::uint64_t written_ = 0;             // at the commit, since the last End
};

}  // namespace xlsfile::detail
