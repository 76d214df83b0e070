/*
 * Compresses a part's bytes to raw DEFLATE with igzip, keeping a running CRC-32 and size of the
 * uncompressed input. Bytes gather in buffer_, and Hand passes each buffer either straight to
 * Deflate or, once a worker thread has started, to jobs_, which the thread drains. Buffers return
 * to the producer through free_. mutex_ and changed_ guard jobs_, free_, busy_, stop_ and
 * failure_. A failure on the thread is rethrown by the next Hand or WaitIdle, and Reset waits for
 * the thread before readying the stream for the next part.
 */
#include "DeflatedPart.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <atomic>

#include "platform/SysUtils.h"

namespace xlsfile::detail {

namespace {

// level_ is already clamped to 0..3, so default covers only level 3.
std::size_t LevelBufferSize(int level) {
    switch (level) {
    case 0: return ISAL_DEF_LVL0_DEFAULT;
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    default: return ISAL_DEF_LVL3_DEFAULT;
    }
}

// A process-wide switch, read by each part when it is constructed, so a change affects only parts
// made afterwards.
std::atomic<bool> deflateBehind{true};

}  // namespace

void TDeflatedPart::SetDeflateBehind(bool behind) { deflateBehind = behind; }

// Clamps the level: -1 becomes 0 and 9 becomes 3.
TDeflatedPart::TDeflatedPart(int level)
    : level_(level < 0 ? 0 : level > 3 ? 3 : level),
      mayGoBehind_(deflateBehind),
      stream_(std::make_unique<isal_zstream>()) {
    buffers_[0].reset(new char[BufferSize]);
    buffer_ = buffers_[0].get();
    const std::size_t levelSize = LevelBufferSize(level_);
    if (levelSize > 0) levelBuffer_.reset(new unsigned char[levelSize]);
    Reset();
}

TDeflatedPart::~TDeflatedPart() {
    // No thread was ever started, so there is nothing to stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TDeflatedPart::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || stop_; });
        // stop_ ends the thread only once the queue is empty, so every handed job is still
        // deflated.
        if (jobs_.empty()) return;  // stopped, nothing handed
        const TJob job = jobs_.front();
        jobs_.pop_front();
        busy_ = true;
        // Unlocked during Deflate, so the producer can fill the next buffer meanwhile.
        lock.unlock();
        std::exception_ptr failure;
        try {
            Deflate(job.text, job.count, job.flush, job.last);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Only the first failure is kept; later ones are dropped.
        if (failure && !failure_) failure_ = failure;
        busy_ = false;
        // The buffer returns to free_ whether or not deflating it failed.
        free_.push_back(job.text);
        changed_.notify_all();
    }
}

void TDeflatedPart::RaiseFailure() {
    if (!failure_) return;
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
}

void TDeflatedPart::WaitIdle() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    RaiseFailure();
}

void TDeflatedPart::Hand(bool flush, bool last) {
    // A flushing hand never starts the thread, so a part finished before filling one buffer is
    // deflated on the caller's thread.
    if (!thread_.joinable() && mayGoBehind_ && !flush) {  // the first full buffer: the thread starts
        for (std::size_t k = 1; k < Buffers; ++k) {
            buffers_[k].reset(new char[BufferSize]);
            free_.push_back(buffers_[k].get());
        }
        thread_ = std::thread([this] { Work(); });
    }
    if (!thread_.joinable()) {
        Deflate(buffer_, used_, flush, last);
        used_ = 0;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        RaiseFailure();
        jobs_.push_back({buffer_, used_, flush, last});
        changed_.notify_all();
        // Blocks the producer while every other buffer is queued or being deflated.
        changed_.wait(lock, [this] { return !free_.empty(); });
        buffer_ = free_.back();
        free_.pop_back();
    }
    used_ = 0;
    // After a flush, all output is in out_ before Hand returns.
    if (flush) WaitIdle();
}

void TDeflatedPart::Reset() {
    WaitIdle();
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

void TDeflatedPart::Finish(bool last) { Hand(true, last); }

void TDeflatedPart::Deflate(const char* text, std::size_t count, bool flush, bool last) {
    constexpr std::size_t OutChunk = 64 * 1024;
    isal_zstream& s = *stream_;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // CRC and size cover the uncompressed input.
    crc_ = Crc32(crc_, in, count);
    size_ += count;
    s.next_in = const_cast<unsigned char*>(in);
    s.avail_in = static_cast<uint32_t>(count);
    s.flush = flush ? SYNC_FLUSH : NO_FLUSH;
    s.end_of_stream = last ? 1 : 0;
    for (;;) {
        unsigned char* room = out_.Room(OutChunk);
        s.next_out = room;
        s.avail_out = static_cast<uint32_t>(OutChunk);
        const int rc = isal_deflate(&s);
        if (rc != COMP_OK) throw platform::Exception("Deflate failed (igzip error " + std::to_string(rc) + ")");
        out_.Advance(OutChunk - s.avail_out);
        // Another 64 KiB chunk is needed while input remains, while the last chunk filled up, or,
        // for the last block, until igzip reaches ZSTATE_END.
        const bool more = s.avail_in > 0 || s.avail_out == 0 ||
                          (last && s.internal_state.state != ZSTATE_END);
        if (!more) break;
    }
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count) {
    // A zero count returns crc unchanged without calling igzip.
    return count == 0 ? crc : crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), count);
}

std::uint32_t JoinedCrc(std::uint32_t a, std::uint32_t b, std::uint64_t secondSize) {
    // The CRC of two consecutive pieces, from each piece's CRC and the second's length.
    return static_cast<std::uint32_t>(crc32_combine64(a, b, static_cast<z_off64_t>(secondSize)));
}

}  // namespace xlsfile::detail
