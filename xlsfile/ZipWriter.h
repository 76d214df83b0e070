// The ZIP container of a package (PKWARE's APPNOTE): each entry DEFLATE,
// written whole, its local header first with its CRC-32 and both sizes (so
// the target never has to go back: a FIFO or a device gets the same file),
// then the central directory and its end. ZIP64 records stand only where a
// size, an offset or the number of entries passes what the classic fields
// hold: an entry of 4 GiB or more gets the ZIP64 extra field (and says
// version 4.5 needed) in its local header and its central directory
// record; the package gets the ZIP64 end records only when its directory
// needs them. Internal to the worksheet module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Scratch.h"

namespace platform {
class TFileStream;
}

namespace xlsfile::detail {

class TDeflatedPart;

class TZipWriter {
public:
    // dosTime: the entries' modification time, MS-DOS time in the low 16
    // bits and the date in the high 16 (DosTimeOf).
    TZipWriter(platform::TFileStream& out, std::uint32_t dosTime);

    // Starts an entry of size bytes that deflate to compressed bytes with
    // this CRC-32: its local header. Then exactly compressed bytes follow.
    void BeginEntry(std::string_view name, std::uint32_t crc, std::uint64_t size, std::uint64_t compressed);
    void Write(const void* data, std::size_t count);
    void Copy(TScratch& from, std::uint64_t offset, std::uint64_t length);
    // Raises when the bytes written are not the compressed size announced.
    void EndEntry();

    // An entry of parts deflated and finished, the last one final: their
    // deflated bytes one after the other, which make one deflate stream.
    void AddEntry(std::string_view name, std::initializer_list<TDeflatedPart*> parts);

    // The central directory and its end: the file is complete.
    void Finish();

    std::size_t EntryCount() const { return entries_.size(); }

    // Limits of the classic fields: a value at or above them goes to ZIP64.
    static constexpr std::uint64_t Max32 = 0xFFFFFFFFu;
    static constexpr std::uint64_t Max16 = 0xFFFFu;

private:
    struct TEntry {
        std::string name;
        std::uint32_t crc;
        std::uint64_t size, compressed, offset;
    };
    platform::TFileStream& out_;
    std::uint32_t dosTime_;
    std::vector<TEntry> entries_;
    bool inEntry_ = false;
    std::uint64_t written_ = 0;  // of the open entry's deflated bytes
};

// The MS-DOS date and time of a moment (seconds since 1970, UTC), as ZIP
// keeps it; 1980-01-01 for any moment before.
std::uint32_t DosTimeOf(std::int64_t unixSeconds);

}  // namespace xlsfile::detail
