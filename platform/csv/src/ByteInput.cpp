/*
 * Reads one input's bytes, from a file or from standard input, and gives them out through Read,
 * inflating them with zlib when the first two bytes are gzip's mark. The constructor reads ahead
 * until two bytes are known and leaves them in the z_stream's input fields, so that both paths
 * start from those bytes. ReadRaw is the only caller of read(2). For anything but a regular file
 * it first polls the input together with a pipe, so a byte written by Stop makes a waiting read
 * raise. Inflate refills raw_ in RawBlock pieces and carries on across gzip members that follow
 * one another.
 */
#include "ByteInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace platform::detail {

namespace {

// Compressed bytes read at a time.
constexpr std::size_t RawBlock = 256 * 1024;

// Fewer than two bytes are never taken for gzip's mark.
bool GzipMagic(const unsigned char* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

}  // namespace

// inflateEnd runs only once inflateInit2 has succeeded, so a constructor that raises before then
// leaves nothing to end.
struct TByteInput::TZStream {
    z_stream stream{};
    bool initialised = false;
    ~TZStream() {
        if (initialised) inflateEnd(&stream);
    }
};

TByteInput::TDescriptor::~TDescriptor() {
    if (owned && fd >= 0) ::close(fd);
}

TByteInput::TByteInput(const String& path, const String& name) : name_(name) {
    // The stop pipe is made before the input is opened, and it does not block, so Stop's write
    // never waits.
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception("Cannot make a pipe: " + String(std::strerror(errno)));
    stopRead_.fd = stop[0];
    stopWrite_.fd = stop[1];
    // "-" borrows standard input: owned false keeps TDescriptor's destructor from closing it.
    if (path == "-") {
        input_.fd = STDIN_FILENO;
        input_.owned = false;
    } else {
        input_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (input_.fd < 0) throw Exception("Cannot open " + name + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(input_.fd, &st) != 0) throw Exception("Cannot read " + name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Exception("Cannot read " + name + ": it is a folder");
    // Whether ReadRaw polls: a regular file's read is never waited on with poll, so a stop does
    // not reach it.
    regular_ = S_ISREG(st.st_mode);
    // The first bytes tell whether the input is gzip's, whatever its name.
    raw_.reset(new unsigned char[RawBlock]);
    z_ = std::make_unique<TZStream>();
    std::size_t have = 0;
    // A pipe may deliver one byte at a time. For example, a read of 1 byte and then one of 300
    // give have 1 and then 301, and the loop ends.
    while (have < 2) {
        const std::size_t n = ReadRaw(reinterpret_cast<char*>(raw_.get()) + have, RawBlock - have);
        if (n == 0) {
            rawEnded_ = true;
            break;
        }
        have += n;
    }
    // The bytes read ahead stay in the z_stream's input fields even for plain input, where Read
    // hands them out before it reads on.
    z_->stream.next_in = raw_.get();
    z_->stream.avail_in = static_cast<uInt>(have);
    inflating_ = GzipMagic(raw_.get(), have);
    if (inflating_) {
        // 16 + MAX_WBITS makes zlib expect a gzip header and trailer.
        if (inflateInit2(&z_->stream, 16 + MAX_WBITS) != Z_OK) throw Exception("Cannot start reading gzip data");
        z_->initialised = true;
    }
}

TByteInput::~TByteInput() = default;

// The byte stays in the pipe, so every later poll finds it readable. If the pipe is full, it
// already holds a byte, so the write's result can be ignored.
void TByteInput::Stop() noexcept {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopWrite_.fd, &byte, 1);
}

std::size_t TByteInput::ReadRaw(char* buffer, std::size_t size) {
    for (;;) {
        if (!regular_) {
            pollfd ready[2] = {{input_.fd, POLLIN, 0}, {stopRead_.fd, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                throw Exception("Cannot read " + name_ + ": " + std::strerror(errno));
            }
            // The stop is checked before the read, so it wins even when input is ready as well.
            if (ready[1].revents != 0) throw Exception("Reading " + name_ + " was interrupted");
        }
        const ssize_t n = ::read(input_.fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR || errno == EAGAIN) continue;
        throw Exception("Cannot read " + name_ + ": " + std::strerror(errno));
    }
}

std::size_t TByteInput::Read(char* buffer, std::size_t size) {
    if (inflating_) return Inflate(buffer, size);
    // The bytes read to look at the start come first.
    z_stream& z = z_->stream;
    // On the plain path, only the constructor's read-ahead is ever here. For example, 5000 bytes
    // with reads of 4096 give 4096, then 904, then new reads.
    if (z.avail_in > 0) {
        const std::size_t n = std::min<std::size_t>(size, z.avail_in);
        std::memcpy(buffer, z.next_in, n);
        z.next_in += n;
        z.avail_in -= static_cast<uInt>(n);
        return n;
    }
    // Once the input has ended, it is never read again, and 0 comes back each time.
    if (rawEnded_) return 0;
    const std::size_t n = ReadRaw(buffer, size);
    if (n == 0) rawEnded_ = true;
    return n;
}

std::size_t TByteInput::Inflate(char* buffer, std::size_t size) {
    z_stream& z = z_->stream;
    // Reads only when zlib has used every byte in hand, and starts again at the beginning of raw_.
    const auto refill = [&] {
        if (z.avail_in > 0 || rawEnded_) return;
        const std::size_t n = ReadRaw(reinterpret_cast<char*>(raw_.get()), RawBlock);
        if (n == 0) rawEnded_ = true;
        z.next_in = raw_.get();
        z.avail_in = static_cast<uInt>(n);
    };
    for (;;) {
        if (streamEnded_) {
            // gzip's members may follow one another (cat a.gz b.gz): the next
            // one goes on; anything else after the data is a fault.
            refill();
            if (z.avail_in == 0) return 0;
            // A single byte cannot show the mark, so it moves to raw_[0] and the read goes on
            // after it.
            if (z.avail_in < 2 && !rawEnded_) {
                // Too little to see a member's start: move it ahead and read on.
                raw_[0] = *z.next_in;
                const std::size_t n = ReadRaw(reinterpret_cast<char*>(raw_.get()) + 1, RawBlock - 1);
                if (n == 0) rawEnded_ = true;
                z.next_in = raw_.get();
                z.avail_in = static_cast<uInt>(1 + n);
            }
            if (!GzipMagic(z.next_in, z.avail_in))
                throw Exception(name_ + " holds bytes after its gzip data that are not gzip's");
            // inflateReset starts the next member with the same settings.
            inflateReset(&z);
            streamEnded_ = false;
        }
        refill();
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = static_cast<uInt>(size);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = size - z.avail_out;
        // With no input left and the raw bytes ended, Z_BUF_ERROR means the data was cut short.
        // Otherwise it only means no progress was made, and the loop refills.
        if (rc == Z_STREAM_END) streamEnded_ = true;
        else if (rc == Z_BUF_ERROR && z.avail_in == 0 && rawEnded_)
            throw Exception(name_ + " ends inside its gzip data: the input was cut short");
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw Exception(name_ + " is not valid gzip data: " + (z.msg ? z.msg : zError(rc)));
        // The loop goes round again only when an inflate call produced nothing, for example when
        // it consumed only header bytes.
        if (produced > 0) return produced;
        if (rc == Z_OK && z.avail_in == 0 && rawEnded_)
            throw Exception(name_ + " ends inside its gzip data: the input was cut short");
    }
}

}  // namespace platform::detail
