#include "DeflatedPart.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include "platform/SysUtils.h"

namespace xlsfile::detail {

namespace {

std::size_t LevelBufferSize(int level) {
    switch (level) {
    case 0: return ISAL_DEF_LVL0_DEFAULT;
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    default: return ISAL_DEF_LVL3_DEFAULT;
    }
}

}  // namespace

TDeflatedPart::TDeflatedPart(int level)
    : level_(level < 0 ? 0 : level > 3 ? 3 : level),
      stream_(std::make_unique<isal_zstream>()),
      buffer_(new char[BufferSize]) {
    const std::size_t levelSize = LevelBufferSize(level_);
    if (levelSize > 0) levelBuffer_.reset(new unsigned char[levelSize]);
    Reset();
}

TDeflatedPart::~TDeflatedPart() = default;

void TDeflatedPart::Reset() {
    isal_zstream& s = *stream_;
    isal_deflate_init(&s);
    s.level = static_cast<uint32_t>(level_);
    s.level_buf = levelBuffer_.get();
    s.level_buf_size = static_cast<uint32_t>(LevelBufferSize(level_));
    s.gzip_flag = IGZIP_DEFLATE;  // raw DEFLATE: ZIP keeps the CRC itself
    s.flush = NO_FLUSH;
    used_ = 0;
    crc_ = 0;
    size_ = 0;
    out_.Clear();
}

void TDeflatedPart::Finish(bool last) { Deflate(true, last); }

void TDeflatedPart::Deflate(bool flush, bool last) {
    constexpr std::size_t OutChunk = 64 * 1024;
    isal_zstream& s = *stream_;
    const auto* in = reinterpret_cast<const unsigned char*>(buffer_.get());
    crc_ = Crc32(crc_, in, used_);
    size_ += used_;
    s.next_in = const_cast<unsigned char*>(in);
    s.avail_in = static_cast<uint32_t>(used_);
    s.flush = flush ? SYNC_FLUSH : NO_FLUSH;
    s.end_of_stream = last ? 1 : 0;
    for (;;) {
        unsigned char* room = out_.Room(OutChunk);
        s.next_out = room;
        s.avail_out = static_cast<uint32_t>(OutChunk);
        const int rc = isal_deflate(&s);
        if (rc != COMP_OK) throw platform::Exception("Deflate failed (igzip error " + std::to_string(rc) + ")");
        out_.Advance(OutChunk - s.avail_out);
        const bool more = s.avail_in > 0 || s.avail_out == 0 ||
                          (last && s.internal_state.state != ZSTATE_END);
        if (!more) break;
    }
    used_ = 0;
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count) {
    return count == 0 ? crc : crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), count);
}

std::uint32_t JoinedCrc(std::uint32_t a, std::uint32_t b, std::uint64_t secondSize) {
    return static_cast<std::uint32_t>(crc32_combine64(a, b, static_cast<z_off64_t>(secondSize)));
}

}  // namespace xlsfile::detail
