// The compound file a workbook lives in (MS-CFB version 3: 512-byte sectors,
// little-endian), holding one stream, "Workbook", and nothing else: no
// storages, no mini stream. Two ways to write it: front to back, for a file
// that cannot go back (a FIFO, a device), the stream's length given before
// its first byte: the header, the FAT, the DIFAT and the directory first,
// then the stream's sectors in one chain (Begin, Write, End); or, in a
// regular file, the stream's sectors first, in runs in any order, then the
// tables, then the header in its place (FinishMapped). Internal to the
// worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Classes.h"

namespace xlsfile::detail {

class TCompoundFile {
public:
    static constexpr std::uint32_t SectorSize = 512;
    // A shorter stream belongs in the mini stream, which this file has none
    // of: readers would look for it there.
    static constexpr std::uint64_t MinStreamLength = 4096;
    // The largest stream a version 3 file may hold.
    static constexpr std::uint64_t MaxStreamLength = 0x80000000;

    // Where each part of a file for a stream of a given length lies, in
    // sectors (the header, 512 bytes, is not counted: sector 0 follows it).
    struct TLayout {
        std::uint32_t fatSectors = 0;     // sectors 0 .. fatSectors-1
        std::uint32_t difatSectors = 0;   // then these (none up to 109 FAT sectors)
        std::uint32_t directorySector = 0;
        std::uint32_t streamSectors = 0;  // from directorySector + 1 on, in one chain
        std::uint64_t fileSize = 0;       // bytes, header included
        // The stream's first byte, from the start of the file.
        std::uint64_t StreamOffset() const { return (std::uint64_t{directorySector} + 2) * SectorSize; }
    };
    // Raises platform::Exception for a length outside MinStreamLength ..
    // MaxStreamLength.
    static TLayout LayoutFor(std::uint64_t streamLength);

    // Writes to out, which must be at its start (nothing written yet).
    explicit TCompoundFile(platform::TFileStream& out) : out_(out) {}
    TCompoundFile(const TCompoundFile&) = delete;
    TCompoundFile& operator=(const TCompoundFile&) = delete;

    // Writes the header, the FAT and DIFAT sectors and the directory for a
    // stream of streamLength bytes. Raises platform::Exception for a length
    // that LayoutFor refuses, or when out has bytes already or Begin ran.
    void Begin(std::uint64_t streamLength);
    // The stream's next count bytes. Raises platform::Exception before Begin,
    // or when they pass the length Begin was given.
    void Write(const void* data, std::size_t count);
    // Pads the last sector with zeros. Raises platform::Exception when fewer
    // bytes were written than Begin was told.
    void End();

    // The same file for a stream written in runs of whole sectors in any
    // order (a workbook's writer learns its stream's first bytes only at the
    // end, and writes its cells and its shared strings as they fill): out
    // holds the header's place (HeaderSize zero bytes, at the file's start),
    // then the runs one after the other, each the stream's sectors first ..
    // first + count - 1 (the last one padded with zeros); together they hold
    // every sector of the stream once. FinishMapped appends the FAT, DIFAT
    // and directory, whose chain reads the sectors in the stream's order, and
    // writes the header in its place. Raises platform::Exception for a
    // length that LayoutFor refuses, when out does not hold that many
    // sectors or cannot go back to its start, and for runs that do not hold
    // every sector once.
    static constexpr std::uint32_t HeaderSize = SectorSize;
    struct TRun {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    static void FinishMapped(platform::TFileStream& out, std::uint64_t streamLength, const std::vector<TRun>& runs);

private:
    void WriteHeader();
    void WriteFat();
    void WriteDifat();
    void WriteDirectory();

    platform::TFileStream& out_;
    TLayout layout_;
    std::uint64_t length_ = 0;   // of the stream, as Begin was told
    std::uint64_t written_ = 0;  // of the stream so far
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace xlsfile::detail
