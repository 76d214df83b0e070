#include "platform/Classes.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "FileStreamParts.h"
#include "platform/detail/HugeBlock.h"

namespace platform {

TObject::~TObject() = default;

namespace {

// A stream's two buffers lie in one huge block; the block of the last
// stream that ended is kept for the next one.
static_assert(2 * TFileStream::BufferSize <= detail::HugeBlockSize);
std::atomic<unsigned char*> keptBlock{nullptr};

unsigned char* AcquireBlock() { return detail::AcquireHugeBlock(keptBlock); }
void ReleaseBlock(unsigned char* block) noexcept { detail::ReleaseHugeBlock(block, keptBlock); }

}  // namespace

namespace detail {

TBufferBlock::TBufferBlock() : block_(AcquireBlock()) {}

TBufferBlock::~TBufferBlock() { Release(); }

unsigned char* TBufferBlock::OtherHalf(const unsigned char* half) const {
    return half == block_ ? block_ + TFileStream::BufferSize : block_;
}

void TBufferBlock::Release() noexcept {
    if (block_) ReleaseBlock(block_);
    block_ = nullptr;
}

}  // namespace detail

TFileStream::TFileStream(const String& fileName)
    : fileName_(fileName),
      target_(std::make_unique<detail::TSaveTarget>(fileName)),
      buffer_(block_.First()),
      canGoBack_(target_->Regular()) {}

TFileStream::~TFileStream() {
    // The thread ends first, after the buffer it holds: the file has whole buffers.
    behind_.reset();
    PushToDevice();
    // Then the members: the buffer given back, the file closed (a new file removed).
}

void TFileStream::PushToDevice() noexcept {
    // A device or a FIFO gets what is left, best effort (a regular file
    // written in place keeps what it has: the save it is part of failed).
    if ((state_ != TState::Writing && state_ != TState::Finishing) ||
        target_->Kind() != detail::TSaveTarget::TKind::Device)
        return;
    state_ = TState::Finishing;  // written here: no new thread
    try {
        Flush();
    } catch (...) {
        // This runs on error paths: the first error has been raised already.
    }
}

bool TFileStream::WrittenInPlace() const { return target_->Kind() == detail::TSaveTarget::TKind::InPlace; }

void TFileStream::EndWriting(TState state) noexcept {
    behind_.reset();
    state_ = state;
    used_ = BufferSize;  // Room and Write reach Flush or WriteThrough, which refuse
    buffer_ = nullptr;
    block_.Release();    // many parts may wait for their names: each keeps no buffer
}

String TFileStream::Discard() noexcept {
    if (state_ == TState::GivenUp) return String();
    const bool complete = state_ == TState::Committed;
    if (complete && !WrittenInPlace()) return String();
    behind_.reset();
    PushToDevice();
    EndWriting(TState::GivenUp);
    return target_->GiveUp(complete);
}

void TFileStream::RequireWriting() const {
    switch (state_) {
    case TState::Writing:
    case TState::Finishing: return;
    case TState::GivenUp: throw EWriteError(fileName_, "the save was given up");
    case TState::Prepared:
    case TState::Committed: break;
    }
    throw EWriteError(fileName_, "the file is already complete");
}

void TFileStream::WaitWriteBehind() {
    if (!behind_) return;
    const int error = behind_->Wait();
    if (error > 0) target_->Fail(error);
    if (error < 0) throw EWriteError(fileName_, "the system accepted no bytes");
}

void TFileStream::WriteThrough(const unsigned char* data, std::size_t count, std::size_t& done) {
    RequireWriting();
    WaitWriteBehind();  // in order: what the thread holds goes first
    while (done < count) {
        const ssize_t n = ::write(target_->Fd(), data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) target_->Fail(errno);
        if (n == 0) throw EWriteError(fileName_, "the system accepted no bytes");
        done += static_cast<std::size_t>(n);
        handed_ += static_cast<std::uint64_t>(n);
    }
}

bool TFileStream::WritesBehind() {
    if (behind_) return true;
    // A file that never fills half a buffer is written at the end, by Prepare.
    if (state_ != TState::Writing || !canGoBack_ || used_ < BufferSize / 2) return false;
    try {
        // The thread's buffer is the other half of the block.
        behind_ = std::make_unique<detail::TWriteBehind>(target_->Fd(), block_.OtherHalf(buffer_));
    } catch (const std::exception&) {
        return false;  // no thread to be had: written here instead
    }
    return true;
}

void TFileStream::Flush() {
    RequireWriting();
    if (used_ == 0) return;
    if (WritesBehind()) {
        WaitWriteBehind();
        behind_->Hand(buffer_, used_);
        handed_ += used_;
        used_ = 0;
        return;
    }
    std::size_t done = 0;
    try {
        WriteThrough(buffer_, used_, done);
    } catch (...) {
        // Keep what the system did not take, so nothing is written twice.
        std::memmove(buffer_, buffer_ + done, used_ - done);
        used_ -= done;
        throw;
    }
    used_ = 0;
}

void TFileStream::Write(const void* data, std::size_t count) {
    if (count <= BufferSize - used_) {
        std::memcpy(buffer_ + used_, data, count);
        used_ += count;
        return;
    }
    Flush();
    if (count < BufferSize) {
        std::memcpy(buffer_, data, count);
        used_ = count;
        return;
    }
    // A block at least as large as the buffer goes straight to the system.
    std::size_t done = 0;
    WriteThrough(static_cast<const unsigned char*>(data), count, done);
}

void TFileStream::Commit() {
    Prepare();
    Publish();
}

void TFileStream::Prepare() {
    if (state_ == TState::Prepared) return;
    RequireWriting();
    state_ = TState::Finishing;
    Flush();
    if (behind_) {
        // Every call of the thread is over, its errors seen, before the file's own sync.
        const int error = behind_->Finish();
        behind_.reset();
        if (error > 0) target_->Fail(error);
        if (error < 0) throw EWriteError(fileName_, "the system accepted no bytes");
    }
    target_->Complete();
    // Without a new file the stream is complete now; else it waits for its name.
    EndWriting(target_->Kind() == detail::TSaveTarget::TKind::NewFile ? TState::Prepared : TState::Committed);
}

void TFileStream::Publish() {
    if (state_ == TState::Committed) return;  // written in place: complete already
    if (state_ != TState::Prepared) {
        RequireWriting();
        throw EWriteError(fileName_, "the file is not complete yet");
    }
    try {
        target_->Publish();
    } catch (const ENotSyncedError&) {
        state_ = TState::Committed;  // only the folder's sync failed: the file has its name
        throw;
    }
    state_ = TState::Committed;
}

void TFileStream::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
    RequireWriting();
    if (offset > Position() || count > Position() - offset)
        throw EWriteError(fileName_, "cannot write past the end of what was written");
    if (!CanWriteAt(offset)) throw EWriteError(fileName_, "this file cannot go back to earlier bytes");
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (offset < handed_) WaitWriteBehind();  // what goes back must be in the file first
    // The part that the system has already taken goes back with pwrite.
    while (count > 0 && offset < handed_) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, handed_ - offset));
        const ssize_t n = ::pwrite(target_->Fd(), bytes, part, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) target_->Fail(errno);
        if (n == 0) throw EWriteError(fileName_, "the system accepted no bytes");
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    if (count > 0) std::memcpy(buffer_ + (offset - handed_), bytes, count);
}

}  // namespace platform
