/*
 * Writes the workbook's stream into the file sector by sector as it fills, and keeps a list of
 * runs that records where each part's sectors landed. Cell bytes go out in whole sectors and leave
 * a carry smaller than a sector. String records collect until 64 KiB and then spill their whole
 * sectors. At the commit, Write and CopyFrom count bytes, and each End turns the bytes since the
 * last End into one run. Finish maps each run to its sector in the stream: the front, then the
 * strings, then the cells.
 */
#include "WorkbookDirect.h"

namespace xlsfile::detail {

namespace {
constexpr std::size_t S = TCompoundFile::SectorSize;
}

TDirectFile::TDirectFile(platform::TFileStream& out) : out_(out) {
    // Zeros hold the header's sectors until FinishMapped writes the real header.
    const unsigned char place[TCompoundFile::HeaderSize] = {};
    out_.Write(place, sizeof place);
}

void TDirectFile::AddCells(const unsigned char* data, std::size_t n) {
    cellBytes_ += n;
    // With S 512, a carry of 100 and n 300, the sum is 400, so nothing reaches the file yet.
    if (carry_.size() + n < S) {
        carry_.insert(carry_.end(), data, data + n);
        return;
    }
    std::uint32_t sectors = 0;
    // The carry is completed and written first so that the file keeps the stream's order. With a
    // carry of 100 and n 1000: fill is 412 and one sector is written, then n is 588, whole is 512,
    // sectors is 2 and 76 bytes carry on.
    if (!carry_.empty()) {  // the carry's sector, completed
        const std::size_t fill = S - carry_.size();
        carry_.insert(carry_.end(), data, data + fill);
        out_.Write(carry_.data(), S);
        carry_.clear();
        data += fill;
        n -= fill;
        ++sectors;
    }
    const std::size_t whole = n / S * S;
    out_.Write(data, whole);
    sectors += static_cast<std::uint32_t>(whole / S);
    carry_.assign(data + whole, data + n);
    // The run starts at the cell sectors already written, so consecutive calls join into one run
    // in AddRun.
    AddRun(TRegion::Cells, cellSectors_, sectors);
    cellSectors_ += sectors;
}

void TDirectFile::AddStrings(const unsigned char* data, std::size_t n) {
    strings_.insert(strings_.end(), data, data + n);
    if (strings_.size() < SpillChunk) return;
    // Only whole sectors leave; the remainder moves to the buffer's front for the next spill or
    // for WriteStrings.
    const std::size_t whole = strings_.size() / S * S;
    out_.Write(strings_.data(), whole);
    const auto sectors = static_cast<std::uint32_t>(whole / S);
    AddRun(TRegion::Strings, stringSectors_, sectors);
    stringSectors_ += sectors;
    strings_.erase(strings_.begin(), strings_.begin() + static_cast<std::ptrdiff_t>(whole));
}

void TDirectFile::AddRun(TRegion region, std::uint32_t first, std::uint32_t count) {
    if (count == 0) return;
    // A run joins the last one only when both are in the same region and contiguous; a run of
    // another region between them starts a new one.
    if (!runs_.empty() && runs_.back().region == region && runs_.back().first + runs_.back().count == first)
        runs_.back().count += count;
    else
        runs_.push_back({region, first, count});
}

void TDirectFile::Write(const unsigned char* data, std::size_t n) {
    if (n == 0) return;  // an empty carry or remainder has no bytes to point at
    out_.Write(data, n);
    written_ += n;
}

void TDirectFile::CopyFrom(TScratch& scratch, std::uint64_t offset, std::uint64_t length) {
    scratch.CopyTo(out_, offset, length);
    written_ += length;
}

void TDirectFile::EndRegion(TRegion region, std::uint32_t first) {
    // Front and strings rely on the layout's padding to end on a sector; only EndCells pads.
    if (written_ % S != 0) throw platform::Exception("The workbook's stream could not be laid out in sectors");
    // first is the count of this region's sectors already in the file, so the commit's sectors
    // follow them.
    AddRun(region, first, static_cast<std::uint32_t>(written_ / S));
    written_ = 0;
}

void TDirectFile::BeginTail() { Write(carry_.data(), carry_.size()); }

void TDirectFile::EndCells() {
    const unsigned char zeros[S] = {};
    // The expression is 0 when the count is already on a sector, so no extra sector is added.
    Write(zeros, (S - written_ % S) % S);
    EndRegion(TRegion::Cells, cellSectors_);
}

void TDirectFile::EndFront() { EndRegion(TRegion::Front, 0); }

void TDirectFile::WriteStrings() { Write(strings_.data(), strings_.size()); }

void TDirectFile::EndStrings() { EndRegion(TRegion::Strings, stringSectors_); }

void TDirectFile::Finish(std::uint64_t streamLength, std::uint64_t cellsAt) {
    std::uint32_t frontSectors = 0, stringTotal = 0;
    for (const TRun& r : runs_) {
        if (r.region == TRegion::Front) frontSectors += r.count;
        if (r.region == TRegion::Strings) stringTotal += r.count;
    }
    // The cells region is placed right after front and strings, so their sectors must add up to
    // exactly where the stream's cells start.
    if (std::uint64_t{frontSectors + stringTotal} * S != cellsAt)
        throw platform::Exception("The workbook's stream could not be laid out in sectors");
    std::vector<TCompoundFile::TRun> placed;
    placed.reserve(runs_.size());
    for (const TRun& r : runs_) {
        const std::uint32_t start = r.region == TRegion::Front     ? 0
                                    : r.region == TRegion::Strings ? frontSectors
                                                                   : frontSectors + stringTotal;
        placed.push_back({start + r.first, r.count});
    }
    TCompoundFile::FinishMapped(out_, streamLength, placed);
}

}  // namespace xlsfile::detail
