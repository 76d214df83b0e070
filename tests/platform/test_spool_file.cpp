// TSpoolFile: scratch bytes that leave no file behind, come back in order,
// and fail with a message that says where and why.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "platform/Classes.h"
#include "platform/detail/SpoolFile.h"

using platform::EWriteError;
using platform::TFileStream;
using platform::detail::TSpoolFile;
using testsupport::Bytes;

namespace {

// Sets TMPDIR for one scope and puts back what was there.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// What the constructor or a write of n bytes raised, as its message.
std::string FailureOf(std::size_t n) {
    try {
        TSpoolFile spool;
        const Bytes block(n, 7);
        spool.Write(block.data(), block.size());
        spool.Room(TSpoolFile::BufferSize);  // hands the buffer to the system
        return "no error";
    } catch (const EWriteError& e) {
        return e.what();
    }
}

}  // namespace

TEST(SpoolFile, BytesComeBackInOrderFromDiskAndBufferAlike) {
    testsupport::TempDir dir;
    ScopedTmpdir tmp(dir.Path());
    constexpr std::size_t B = TSpoolFile::BufferSize;
    // Past several buffers, so that part is on disk and part still buffered;
    // written in pieces of every size, some laid out in place.
    const Bytes data = Random(7 * B + 12345, 1);
    TSpoolFile spool;
    EXPECT_EQ(spool.Folder(), dir.Path());
    std::size_t at = 0;
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, B - 4, B, std::size_t{100}, 3 * B + 17}) {
        spool.Write(data.data() + at, piece);
        at += piece;
    }
    while (at < data.size()) {
        const std::size_t piece = std::min<std::size_t>(data.size() - at, B / 3);
        std::memcpy(spool.Room(piece), data.data() + at, piece);
        spool.Advance(piece);
        at += piece;
    }
    ASSERT_EQ(spool.Size(), data.size());
    // Nameless: nothing is in its folder, while it is open or after.
    EXPECT_TRUE(testsupport::ListFolder(dir.Path()).empty());

    // Reads from the disk part, across into the buffer, and from the buffer alone.
    struct Span {
        const char* label;
        std::uint64_t offset, count;
    };
    const std::uint64_t end = data.size();
    for (const Span& s : {Span{"the start", 0, 10}, Span{"across buffers on disk", B - 5, 2 * B + 10},
                          Span{"on disk into the buffer", end - 20000, 20000}, Span{"the last byte", end - 1, 1},
                          Span{"nothing", end, 0}}) {
        SCOPED_TRACE(s.label);
        Bytes back(s.count);
        spool.ReadAt(s.offset, back.data(), back.size());
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + static_cast<std::ptrdiff_t>(s.offset)));
    }

    // Copied into a file, whole and in part, after bytes of the file's own.
    testsupport::TempDir outDir;
    const std::string path = outDir.File("copy.bin");
    {
        TFileStream out(path);
        out.Write("HEAD", 4);
        spool.CopyTo(out);
        spool.CopyTo(out, B + 1, 4 * B);
        spool.CopyTo(out, end - 3, 3);
        out.Commit();
    }
    Bytes expected = {'H', 'E', 'A', 'D'};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), data.begin() + B + 1, data.begin() + 5 * B + 1);
    expected.insert(expected.end(), data.end() - 3, data.end());
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);
}

TEST(SpoolFile, ClearedItTakesNewBytesFromTheStart) {
    testsupport::TempDir dir;
    ScopedTmpdir tmp(dir.Path());
    TSpoolFile spool;
    const Bytes first = Random(3 * TSpoolFile::BufferSize, 2);
    spool.Write(first.data(), first.size());
    spool.Clear();
    EXPECT_EQ(spool.Size(), 0u);
    const Bytes second = Random(TSpoolFile::BufferSize + 9, 3);
    spool.Write(second.data(), second.size());
    ASSERT_EQ(spool.Size(), second.size());
    Bytes back(second.size());
    spool.ReadAt(0, back.data(), back.size());
    EXPECT_EQ(back, second);
}

// Scratch that fits the buffer makes no file: it comes back whole, cleared
// and written again, with TMPDIR a folder that does not exist; one byte more
// than the buffer holds makes the file, and so meets the folder's error.
TEST(SpoolFile, ScratchThatFitsTheBufferMakesNoFile) {
    testsupport::TempDir dir;
    ScopedTmpdir tmp(dir.File("no-such-folder"));
    TSpoolFile spool;
    const Bytes data = Random(TSpoolFile::BufferSize, 4);
    for (const std::string name : {"copy-1.bin", "copy-2.bin"}) {
        spool.Write(data.data(), data.size());
        Bytes back(data.size());
        spool.ReadAt(0, back.data(), back.size());
        EXPECT_EQ(back, data);
        TFileStream stream(dir.File(name));
        spool.CopyTo(stream);
        stream.Commit();
        EXPECT_EQ(testsupport::ReadFileBytes(dir.File(name)), data);
        spool.Clear();
    }
    spool.Write(data.data(), data.size());
    EXPECT_THROW(spool.Write("x", 1), EWriteError);
}

TEST(SpoolFile, ReadingPastTheEndRaises) {
    testsupport::TempDir dir;
    ScopedTmpdir tmp(dir.Path());
    TSpoolFile spool;
    spool.Write("abc", 3);
    char out[4];
    EXPECT_THROW(spool.ReadAt(1, out, 3), EWriteError);
    EXPECT_THROW(spool.ReadAt(4, out, 0), EWriteError);
    testsupport::TempDir outDir;
    TFileStream stream(outDir.File("x.bin"));
    EXPECT_THROW(spool.CopyTo(stream, 2, 2), EWriteError);
    EXPECT_EQ(stream.Position(), 0u);  // nothing of it was copied
}

TEST(SpoolFile, EveryFailureNamesTheTemporaryFileAndTheReason) {
    testsupport::TempDir dir;
    const std::string missing = dir.File("no-such-folder");
    const std::string plainFile = dir.File("a-file");
    testsupport::WriteFileBytes(plainFile, {1});
    struct Case {
        const char* label;
        std::string tmpdir;
        std::string message;
    };
    for (const Case& c : {Case{"a folder that does not exist", missing,
                               "Cannot write the temporary file in " + missing + ": No such file or directory"},
                          Case{"a file, not a folder", plainFile,
                               "Cannot write the temporary file in " + plainFile + ": Not a directory"}}) {
        SCOPED_TRACE(c.label);
        ScopedTmpdir tmp(c.tmpdir);
        EXPECT_EQ(FailureOf(1), c.message);
    }

    // A folder this user may not write in (run as nobody: root may write anywhere).
    ::chmod(dir.Path().c_str(), 0755);
    const std::string locked = dir.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    const std::string denied = testsupport::RunUnprivileged([&] {
        ScopedTmpdir tmp(locked);
        return FailureOf(1);
    });
    EXPECT_EQ(denied, "Cannot write the temporary file in " + locked + ": Permission denied");

    // A full disk, as a file size limit stands in for it: the write raises
    // (in a child, so that the limit leaves the test runner alone).
    const std::string full = testsupport::RunInChild([&] {
        ScopedTmpdir tmp(dir.Path());
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return FailureOf(3 * TSpoolFile::BufferSize);
    });
    EXPECT_EQ(full, "Cannot write the temporary file in " + dir.Path() + ": File too large");
}

// Where the file system has no O_TMPFILE, a file made under a random name
// and unlinked at once: the round trip above, run again in a child whose open
// with O_TMPFILE in the folder fails (a preloaded shim), leaves nothing behind.
TEST(SpoolFile, WithoutOTmpfileANamedFileIsUnlinkedAtOnce) {
    testsupport::TempDir dir;
    testsupport::TempDir reportDir;
    const std::string report = reportDir.File("report");
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const testsupport::ProgramResult r = testsupport::RunProgram(
        {std::string(self, static_cast<std::size_t>(n)), "--gtest_filter=SpoolFile.BytesComeBackInOrderFromDiskAndBufferAlike"},
        {"LD_PRELOAD=" XLS_FAULT_SHIM, "XLS_FAULT_DIR=" + dir.Path(), "XLS_FAULT=open:1:EOPNOTSUPP",
         "XLS_FAULT_REPORT=" + report, "TMPDIR=" + dir.Path(), "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    const std::string shim = testsupport::ReadFileText(report);
    EXPECT_NE(shim.find("injected open 1"), std::string::npos) << shim;  // the O_TMPFILE open failed
    EXPECT_NE(shim.find("unlink 1"), std::string::npos) << shim;         // the named file went at once
    EXPECT_TRUE(testsupport::ListFolder(dir.Path()).empty());
}
