/*
 * Writes a ZIP archive in one pass. Each entry is deflate data whose CRC and sizes are known
 * before it starts, so each local header is complete and no data descriptor follows. An entry is
 * made either by BeginEntry, then Write or Copy calls, then EndEntry, or by one AddEntry over
 * finished parts; entries_ records each entry's name, CRC, sizes and offset. Finish, after the
 * last entry, writes the central directory from entries_ and then the end records, using ZIP64
 * fields where a value reaches Max32 or the count reaches Max16.
 */
#include "ZipWriter.h"

#include <ctime>

#include "DeflatedPart.h"
#include "platform/Classes.h"

namespace xlsfile::detail {

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint16_t VersionDeflate = 20;  // 2.0: DEFLATE
constexpr std::uint16_t VersionZip64 = 45;    // 4.5: ZIP64
constexpr std::uint16_t MadeByUnix = 3 << 8;
constexpr std::uint16_t MethodDeflate = 8;
constexpr std::uint16_t FlagUtf8Names = 1 << 11;

// Little-endian fields appended to a header being built.
class THeader {
public:
    // Each field is split into bytes by shifts, lowest first, so the output is little-endian
    // whatever the host.
    void U16(std::uint64_t v) {
        bytes_.push_back(static_cast<char>(v & 0xFF));
        bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void U32(std::uint64_t v) {
        U16(v & 0xFFFF);
        U16((v >> 16) & 0xFFFF);
    }
    void U64(std::uint64_t v) {
        U32(v & 0xFFFFFFFFu);
        U32(v >> 32);
    }
    void Bytes(std::string_view s) { bytes_.append(s); }
    const std::string& Data() const { return bytes_; }

private:
    std::string bytes_;
};

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

TZipWriter::TZipWriter(platform::TFileStream& out, std::uint32_t dosTime) : out_(out), dosTime_(dosTime) {}

void TZipWriter::BeginEntry(std::string_view name, std::uint32_t crc, std::uint64_t size, std::uint64_t compressed) {
    if (inEntry_) throw platform::Exception("A ZIP entry was started before the last one ended");
    // ZIP64 in the local header depends only on the sizes; an offset past Max32 is handled in the
    // central directory alone.
    const bool zip64 = size >= Max32 || compressed >= Max32;
    // The offset is taken before the header is written, so it is where the local header starts.
    entries_.push_back({std::string(name), crc, size, compressed, out_.Position()});
    THeader h;
    h.U32(LocalHeaderSignature);
    h.U16(zip64 ? VersionZip64 : VersionDeflate);
    h.U16(IsAscii(name) ? 0 : FlagUtf8Names);
    h.U16(MethodDeflate);
    h.U32(dosTime_);
    h.U32(crc);
    h.U32(zip64 ? Max32 : compressed);
    h.U32(zip64 ? Max32 : size);
    h.U16(name.size());
    // 20 is the 4-byte field header plus two 8-byte sizes; the local ZIP64 field holds size, then
    // compressed size.
    h.U16(zip64 ? 20 : 0);
    h.Bytes(name);
    if (zip64) {  // the local header's ZIP64 field holds both sizes
        h.U16(Zip64ExtraId);
        h.U16(16);
        h.U64(size);
        h.U64(compressed);
    }
    out_.Write(h.Data().data(), h.Data().size());
    inEntry_ = true;
    // written_ counts only the entry's data, which EndEntry checks against the compressed size the
    // header promised.
    written_ = 0;
}

void TZipWriter::Write(const void* data, std::size_t count) {
    out_.Write(data, count);
    written_ += count;
}

void TZipWriter::Copy(TScratch& from, std::uint64_t offset, std::uint64_t length) {
    from.CopyTo(out_, offset, length);
    written_ += length;
}

void TZipWriter::EndEntry() {
    if (!inEntry_) throw platform::Exception("A ZIP entry was ended that was not started");
    inEntry_ = false;
    if (written_ != entries_.back().compressed)
        throw platform::Exception("The ZIP entry " + entries_.back().name + " got " + std::to_string(written_) +
                                  " bytes where its header says " + std::to_string(entries_.back().compressed));
}

void TZipWriter::AddEntry(std::string_view name, std::initializer_list<TDeflatedPart*> parts) {
    std::uint32_t crc = 0;
    std::uint64_t size = 0, compressed = 0;
    for (TDeflatedPart* part : parts) {
        // Each part's CRC and size fold into crc in the same order that its deflate stream is
        // copied below, so the entry's CRC covers the joined uncompressed bytes, such as a sheet's
        // head, body and links.
        crc = JoinedCrc(crc, part->Crc(), part->Size());
        size += part->Size();
        compressed += part->CompressedSize();
    }
    BeginEntry(name, crc, size, compressed);
    for (TDeflatedPart* part : parts) Copy(part->Compressed(), 0, part->CompressedSize());
    EndEntry();
}

void TZipWriter::Finish() {
    if (inEntry_) throw platform::Exception("The ZIP file was ended inside an entry");
    const std::uint64_t directoryAt = out_.Position();
    for (const TEntry& e : entries_) {
        const bool bigSize = e.size >= Max32, bigCompressed = e.compressed >= Max32, farOffset = e.offset >= Max32;
        // The ZIP64 field holds, in this order, only the values whose classic field says 0xFFFFFFFF.
        const std::uint16_t extra = static_cast<std::uint16_t>(
            (bigSize ? 8 : 0) + (bigCompressed ? 8 : 0) + (farOffset ? 8 : 0));
        const bool zip64 = extra > 0;
        THeader h;
        h.U32(CentralHeaderSignature);
        h.U16(MadeByUnix | (zip64 ? VersionZip64 : VersionDeflate));
        h.U16(zip64 ? VersionZip64 : VersionDeflate);
        h.U16(IsAscii(e.name) ? 0 : FlagUtf8Names);
        h.U16(MethodDeflate);
        h.U32(dosTime_);
        h.U32(e.crc);
        h.U32(bigCompressed ? Max32 : e.compressed);
        h.U32(bigSize ? Max32 : e.size);
        h.U16(e.name.size());
        // 4 for the field's id and length, plus 8 per value that overflowed: with only the offset
        // far, 12.
        h.U16(zip64 ? 4 + extra : 0);
        h.U16(0);  // comment
        h.U16(0);  // disk number start
        h.U16(0);  // internal attributes
        h.U32(0100644u << 16);  // external attributes: a regular file, rw-r--r--
        h.U32(farOffset ? Max32 : e.offset);
        h.Bytes(e.name);
        if (zip64) {
            h.U16(Zip64ExtraId);
            h.U16(extra);
            if (bigSize) h.U64(e.size);
            if (bigCompressed) h.U64(e.compressed);
            if (farOffset) h.U64(e.offset);
        }
        out_.Write(h.Data().data(), h.Data().size());
    }
    const std::uint64_t directorySize = out_.Position() - directoryAt;
    const std::uint64_t count = entries_.size();
    // The classic end record holds 16-bit counts and a 32-bit size and offset; any value that
    // reaches its field's maximum needs the ZIP64 end record.
    const bool zip64End = count >= Max16 || directorySize >= Max32 || directoryAt >= Max32;
    THeader h;
    if (zip64End) {
        // The locator written after the ZIP64 end record points back to it through endAt.
        const std::uint64_t endAt = out_.Position();
        h.U32(Zip64EndSignature);
        h.U64(44);  // the record's size after this field
        h.U16(MadeByUnix | VersionZip64);
        h.U16(VersionZip64);
        h.U32(0);  // this disk
        h.U32(0);  // the directory's disk
        h.U64(count);
        h.U64(count);
        h.U64(directorySize);
        h.U64(directoryAt);
        h.U32(Zip64LocatorSignature);
        h.U32(0);
        h.U64(endAt);
        h.U32(1);  // disks in all
    }
    h.U32(EndSignature);
    h.U16(0);
    h.U16(0);
    // These saturated values tell readers to take the real ones from the ZIP64 record.
    h.U16(count >= Max16 ? Max16 : count);
    h.U16(count >= Max16 ? Max16 : count);
    h.U32(directorySize >= Max32 ? Max32 : directorySize);
    h.U32(directoryAt >= Max32 ? Max32 : directoryAt);
    h.U16(0);  // comment
    out_.Write(h.Data().data(), h.Data().size());
}

std::uint32_t DosTimeOf(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Times before the first day that DOS time can hold, or times gmtime_r cannot convert, get
    // that first day; all others are taken in UTC.
    if (unixSeconds < 315532800 || !gmtime_r(&t, &tm)) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00
    // The date word holds tm_year - 80 in bits 9 to 15, the month 1 to 12 in bits 5 to 8, and the
    // day in bits 0 to 4.
    const std::uint32_t date = static_cast<std::uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    // The time word keeps seconds in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079.
    const std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}

}  // namespace xlsfile::detail
