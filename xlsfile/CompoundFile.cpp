#include "CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace xlsfile::detail {

using platform::Exception;

namespace {

// The FAT's special sector numbers, and the directory's "no entry".
constexpr std::uint32_t DIFSECT = 0xFFFFFFFC;
constexpr std::uint32_t FATSECT = 0xFFFFFFFD;
constexpr std::uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FREESECT = 0xFFFFFFFF;
constexpr std::uint32_t NOSTREAM = 0xFFFFFFFF;

constexpr std::uint32_t EntriesPerSector = TCompoundFile::SectorSize / 4;  // FAT entries, 128
constexpr std::uint32_t HeaderDifatEntries = 109;                         // FAT sector numbers in the header
constexpr std::uint32_t DifatEntriesPerSector = EntriesPerSector - 1;     // the last is the next DIFAT sector
constexpr std::size_t DirectoryEntrySize = 128;

void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void Put64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t CeilDiv(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

std::uint32_t DifatSectorsFor(std::uint32_t fatSectors) {
    return fatSectors <= HeaderDifatEntries ? 0 : CeilDiv(fatSectors - HeaderDifatEntries, DifatEntriesPerSector);
}

// One directory entry: its name in UTF-16LE (ASCII here) with the terminator,
// and the name's length in bytes, terminator included.
void PutEntry(unsigned char* entry, const char* name, std::uint8_t type, std::uint32_t child,
              std::uint32_t start, std::uint64_t size) {
    const std::size_t chars = std::strlen(name);
    for (std::size_t i = 0; i < chars; ++i) Put16(entry + 2 * i, static_cast<unsigned char>(name[i]));
    Put16(entry + 64, static_cast<std::uint16_t>(2 * (chars + 1)));
    entry[66] = type;
    entry[67] = 1;  // black: each of the file's two trees has one node, and a root is black
    Put32(entry + 68, NOSTREAM);  // left sibling
    Put32(entry + 72, NOSTREAM);  // right sibling
    Put32(entry + 76, child);
    // CLSID, state bits and both times stay zero (the root's creation time must).
    Put32(entry + 116, start);
    Put64(entry + 120, size);
}

// The header: the FAT's fatSectors sectors from firstFat on (the first 109
// named here), the directory's sector, the first of difatSectors DIFAT
// sectors (ENDOFCHAIN for none).
void PutHeader(unsigned char* h, std::uint32_t fatSectors, std::uint32_t directorySector, std::uint32_t firstDifat,
               std::uint32_t difatSectors, std::uint32_t firstFat) {
    std::memset(h, 0, TCompoundFile::SectorSize);
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, sizeof signature);
    // 8..23: the header's CLSID, zero.
    Put16(h + 24, 0x003E);  // minor version
    Put16(h + 26, 0x0003);  // major version: 512-byte sectors
    Put16(h + 28, 0xFFFE);  // byte order: little-endian
    Put16(h + 30, 9);       // sector shift: 2^9 = 512
    Put16(h + 32, 6);       // mini sector shift: 2^6 = 64
    // 34..39 reserved; 40: directory sectors, always 0 in version 3.
    Put32(h + 44, fatSectors);
    Put32(h + 48, directorySector);
    // 52: transaction signature, 0.
    Put32(h + 56, 4096);        // mini stream cutoff
    Put32(h + 60, ENDOFCHAIN);  // no mini FAT
    Put32(h + 64, 0);
    Put32(h + 68, firstDifat);
    Put32(h + 72, difatSectors);
    for (std::uint32_t i = 0; i < HeaderDifatEntries; ++i)
        Put32(h + 76 + 4 * i, i < fatSectors ? firstFat + i : FREESECT);
}

}  // namespace

TCompoundFile::TLayout TCompoundFile::LayoutFor(std::uint64_t streamLength) {
    if (streamLength < MinStreamLength || streamLength > MaxStreamLength)
        throw Exception("A workbook stream must hold " + std::to_string(MinStreamLength) + " to " +
                        std::to_string(MaxStreamLength) + " bytes, not " + std::to_string(streamLength));
    TLayout layout;
    layout.streamSectors = CeilDiv(streamLength, SectorSize);
    // The FAT has an entry for every sector, its own and the DIFAT's included:
    // the least count that covers them all, found by growing it until it does.
    std::uint32_t fat = 0;
    for (;;) {
        const std::uint64_t sectors = std::uint64_t{fat} + DifatSectorsFor(fat) + 1 + layout.streamSectors;
        const std::uint32_t needed = CeilDiv(sectors, EntriesPerSector);
        if (needed <= fat) break;
        fat = needed;
    }
    layout.fatSectors = fat;
    layout.difatSectors = DifatSectorsFor(fat);
    layout.directorySector = fat + layout.difatSectors;
    layout.fileSize = (std::uint64_t{layout.directorySector} + 2 + layout.streamSectors) * SectorSize;
    return layout;
}

void TCompoundFile::Begin(std::uint64_t streamLength) {
    if (begun_) throw Exception("The workbook's compound file was begun twice");
    if (out_.Position() != 0) throw Exception("A compound file must start at the start of its file");
    layout_ = LayoutFor(streamLength);
    length_ = streamLength;
    begun_ = true;
    WriteHeader();
    WriteFat();
    WriteDifat();
    WriteDirectory();
}

void TCompoundFile::WriteHeader() {
    unsigned char h[SectorSize];
    PutHeader(h, layout_.fatSectors, layout_.directorySector, layout_.difatSectors ? layout_.fatSectors : ENDOFCHAIN,
              layout_.difatSectors, 0);
    out_.Write(h, sizeof h);
}

void TCompoundFile::WriteFat() {
    const std::uint32_t fat = layout_.fatSectors;
    const std::uint32_t difatEnd = fat + layout_.difatSectors;
    const std::uint32_t firstStream = layout_.directorySector + 1;
    const std::uint32_t lastStream = layout_.directorySector + layout_.streamSectors;
    auto entryOf = [&](std::uint32_t sector) -> std::uint32_t {
        if (sector < fat) return FATSECT;
        if (sector < difatEnd) return DIFSECT;
        if (sector == layout_.directorySector) return ENDOFCHAIN;  // one sector: four entries, two used
        if (sector >= firstStream && sector < lastStream) return sector + 1;
        if (sector == lastStream) return ENDOFCHAIN;
        return FREESECT;  // past the file's end
    };
    for (std::uint32_t s = 0; s < fat; ++s) {
        unsigned char* p = out_.Room(SectorSize);
        for (std::uint32_t i = 0; i < EntriesPerSector; ++i) Put32(p + 4 * i, entryOf(s * EntriesPerSector + i));
        out_.Advance(SectorSize);
    }
}

void TCompoundFile::WriteDifat() {
    // The FAT sector numbers past the header's 109, 127 a sector, each sector
    // ending with the number of the next (ENDOFCHAIN for the last).
    for (std::uint32_t d = 0; d < layout_.difatSectors; ++d) {
        unsigned char* p = out_.Room(SectorSize);
        for (std::uint32_t i = 0; i < DifatEntriesPerSector; ++i) {
            const std::uint64_t fatSector = HeaderDifatEntries + std::uint64_t{d} * DifatEntriesPerSector + i;
            Put32(p + 4 * i, fatSector < layout_.fatSectors ? static_cast<std::uint32_t>(fatSector) : FREESECT);
        }
        const bool last = d + 1 == layout_.difatSectors;
        Put32(p + 4 * DifatEntriesPerSector, last ? ENDOFCHAIN : layout_.fatSectors + d + 1);
        out_.Advance(SectorSize);
    }
}

void TCompoundFile::WriteDirectory() {
    unsigned char d[SectorSize] = {};
    // Stream 0, the root storage: its only child is stream 1; it starts and
    // sizes the mini stream, which there is none of.
    PutEntry(d, "Root Entry", 5, 1, ENDOFCHAIN, 0);
    PutEntry(d + DirectoryEntrySize, "Workbook", 2, NOSTREAM, layout_.directorySector + 1, length_);
    // Entries 2 and 3 are free: all zero but for the three links.
    for (std::size_t e = 2; e < SectorSize / DirectoryEntrySize; ++e)
        for (std::size_t link = 68; link <= 76; link += 4) Put32(d + e * DirectoryEntrySize + link, NOSTREAM);
    out_.Write(d, sizeof d);
}

void TCompoundFile::Write(const void* data, std::size_t count) {
    if (!begun_ || ended_) throw Exception("The workbook stream is written between Begin and End only");
    if (count > length_ - written_)
        throw Exception("The workbook stream passes the " + std::to_string(length_) + " bytes it was announced with");
    if (count == 0) return;  // an empty block may come without a place (data null)
    out_.Write(data, count);
    written_ += count;
}

void TCompoundFile::FinishMapped(platform::TFileStream& out, std::uint64_t streamLength, const std::vector<TRun>& runs) {
    const TLayout counts = LayoutFor(streamLength);
    const std::uint32_t n = counts.streamSectors;
    if (out.Position() != HeaderSize + std::uint64_t{n} * SectorSize)
        throw Exception("The workbook's file holds " + std::to_string(out.Position()) + " bytes before its tables, not " +
                        std::to_string(HeaderSize + std::uint64_t{n} * SectorSize));
    if (!out.CanWriteAt(0)) throw Exception("The workbook's file cannot go back to its start for the header");
    // Each run's place in the file, and the runs in the stream's order.
    struct TPlaced {
        std::uint32_t first, count, at;
    };
    std::vector<TPlaced> placed;
    std::uint32_t at = 0;
    for (const TRun& r : runs) {
        if (r.count == 0) continue;
        placed.push_back({r.first, r.count, at});
        at += r.count;
    }
    std::vector<TPlaced> ordered = placed;
    std::sort(ordered.begin(), ordered.end(), [](const TPlaced& a, const TPlaced& b) { return a.first < b.first; });
    std::uint32_t expected = 0;
    for (const TPlaced& r : ordered) {
        if (r.first != expected) throw Exception("The workbook stream's sectors are not each written once");
        expected += r.count;
    }
    if (expected != n || at != n) throw Exception("The workbook stream's sectors are not each written once");
    // Where the stream's sector l lies in the file.
    const auto place = [&](std::uint32_t l) {
        const auto r = std::upper_bound(ordered.begin(), ordered.end(), l,
                                        [](std::uint32_t v, const TPlaced& p) { return v < p.first; }) - 1;
        return r->at + (l - r->first);
    };
    // The stream's sectors 0 .. n-1, then the FAT, the DIFAT, the directory.
    const std::uint32_t fat = counts.fatSectors, difat = counts.difatSectors;
    const std::uint32_t difatStart = n + fat, directory = n + fat + difat;
    std::size_t run = 0;  // the run that holds the file's sector being entered
    const auto entryOf = [&](std::uint64_t sector) -> std::uint32_t {
        if (sector < n) {
            const auto s = static_cast<std::uint32_t>(sector);
            while (s >= placed[run].at + placed[run].count) ++run;
            const TPlaced& r = placed[run];
            const std::uint32_t l = r.first + (s - r.at);
            if (l + 1 == n) return ENDOFCHAIN;
            return s + 1 < r.at + r.count ? s + 1 : place(l + 1);
        }
        if (sector < difatStart) return FATSECT;
        if (sector < directory) return DIFSECT;
        if (sector == directory) return ENDOFCHAIN;
        return FREESECT;
    };
    for (std::uint32_t f = 0; f < fat; ++f) {
        unsigned char* p = out.Room(SectorSize);
        for (std::uint32_t i = 0; i < EntriesPerSector; ++i)
            Put32(p + 4 * i, entryOf(std::uint64_t{f} * EntriesPerSector + i));
        out.Advance(SectorSize);
    }
    for (std::uint32_t d = 0; d < difat; ++d) {
        unsigned char* p = out.Room(SectorSize);
        for (std::uint32_t i = 0; i < DifatEntriesPerSector; ++i) {
            const std::uint64_t k = HeaderDifatEntries + std::uint64_t{d} * DifatEntriesPerSector + i;
            Put32(p + 4 * i, k < fat ? static_cast<std::uint32_t>(n + k) : FREESECT);
        }
        Put32(p + 4 * DifatEntriesPerSector, d + 1 == difat ? ENDOFCHAIN : difatStart + d + 1);
        out.Advance(SectorSize);
    }
    unsigned char dir[SectorSize] = {};
    PutEntry(dir, "Root Entry", 5, 1, ENDOFCHAIN, 0);
    PutEntry(dir + DirectoryEntrySize, "Workbook", 2, NOSTREAM, place(0), streamLength);
    for (std::size_t e = 2; e < SectorSize / DirectoryEntrySize; ++e)
        for (std::size_t link = 68; link <= 76; link += 4) Put32(dir + e * DirectoryEntrySize + link, NOSTREAM);
    out.Write(dir, sizeof dir);
    unsigned char h[SectorSize];
    PutHeader(h, fat, directory, difat ? difatStart : ENDOFCHAIN, difat, n);
    out.WriteAt(0, h, sizeof h);
}

void TCompoundFile::End() {
    if (!begun_ || ended_) throw Exception("The workbook's compound file was ended twice or never begun");
    if (written_ != length_)
        throw Exception("The workbook stream holds " + std::to_string(written_) + " bytes, not the " +
                        std::to_string(length_) + " it was announced with");
    ended_ = true;
    const std::size_t tail = static_cast<std::size_t>((SectorSize - length_ % SectorSize) % SectorSize);
    if (tail) {
        unsigned char* p = out_.Room(tail);
        std::memset(p, 0, tail);
        out_.Advance(tail);
    }
}

}  // namespace xlsfile::detail
