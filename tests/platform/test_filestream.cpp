// TFileStream: buffering, exclusive opening, and failures that never pass silently.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include "TestSupport.h"
#include "ChildProcess.h"
#include "ImmutableFolder.h"
#include "platform/Classes.h"
#include "platform/detail/UnfinishedFiles.h"

using namespace platform;
using testsupport::Bytes;

TEST(FileStream, BlocksOfEverySizeArriveInOrder) {
    testsupport::TempDir dir;
    const std::string path = dir.File("blocks.bin");
    std::mt19937 random(42);
    Bytes expected;
    {
        TFileStream stream(path);
        // Small writes, writes that straddle the buffer's end, and blocks larger than it.
        constexpr std::size_t B = TFileStream::BufferSize;
        for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}, B - 1,
                                 std::size_t{7}, B, 3 * B + 11, std::size_t{5}}) {
            Bytes block(size);
            for (auto& b : block) b = static_cast<std::uint8_t>(random());
            stream.Write(block.data(), block.size());
            expected.insert(expected.end(), block.begin(), block.end());
        }
        stream.Write("tail", 4);
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        stream.Commit();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);
}

TEST(FileStream, RecordsLaidOutInPlaceAndBytesWrittenOverLater) {
    testsupport::TempDir dir;
    const std::string path = dir.File("patched.bin");
    constexpr std::size_t B = TFileStream::BufferSize;
    Bytes expected;
    {
        TFileStream stream(path);
        stream.Write("HEAD", 4);
        expected = {'H', 'E', 'A', 'D'};
        // Room/Advance across the buffer's end: each block lands whole, also
        // when several full buffers have gone to the write-behind thread.
        for (int i = 0; i < 9; ++i) {
            unsigned char* room = stream.Room(B / 2);
            std::memset(room, 'a' + i, B / 2);
            stream.Advance(B / 2);
            expected.insert(expected.end(), B / 2, static_cast<std::uint8_t>('a' + i));
        }
        EXPECT_EQ(stream.Position(), expected.size());
        // Over bytes the system has (pwrite) and over bytes still buffered.
        stream.WriteAt(0, "head", 4);
        stream.WriteAt(expected.size() - 2, "zz", 2);
        std::memcpy(expected.data(), "head", 4);
        expected[expected.size() - 2] = expected[expected.size() - 1] = 'z';
        EXPECT_EQ(stream.Position(), expected.size());  // still at the end
        EXPECT_THROW(stream.WriteAt(expected.size() - 1, "xy", 2), EWriteError);  // past the end
        stream.Commit();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);
}

TEST(FileStream, NoSharingWhileAStreamLives) {
    testsupport::TempDir dir;
    const std::string path = dir.File("shared.bin");
    testsupport::WriteFileBytes(path, {'o', 'l', 'd'});
    {
        TFileStream first(path);
        try {
            TFileStream second(path);
            FAIL() << "a second writer opened a held file";
        } catch (const EFOpenError& e) {
            EXPECT_STREQ(e.what(), ("Cannot open file " + path + ": another program is writing it").c_str());
        }
    }
    EXPECT_NO_THROW(TFileStream{path});
}

TEST(FileStream, OpeningFailuresNameTheFile) {
    testsupport::TempDir dir;
    const std::string inMissingFolder = dir.File("no-folder/missing.bin");
    try {
        TFileStream stream(inMissingFolder);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), ("Cannot create file " + inMissingFolder + ": No such file or directory").c_str());
        EXPECT_EQ(e.Headline(), "Cannot create file " + inMissingFolder);  // what the window shows
    }
    EXPECT_THROW(TFileStream{dir.Path()}, EFCreateError);  // a folder is no file
}

TEST(FileStream, ShortWriteRaises) {
    // A file size limit makes the system take only part of a write, then refuse.
    const std::string message = testsupport::RunUnprivileged([] {
        testsupport::TempDir dir;
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TFileStream stream(dir.File("big.bin"));
        const Bytes block(150000, 1);
        try {
            stream.Write(block.data(), block.size());
            stream.Flush();
        } catch (const EWriteError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    });
    EXPECT_NE(message.find("Cannot write file "), std::string::npos) << message;
    EXPECT_NE(message.find("big.bin: File too large"), std::string::npos) << message;
}

TEST(FileStream, FailedFlushIsReportedAndDestructionStaysQuiet) {
    if (!testsupport::PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    auto stream = std::make_unique<TFileStream>("/dev/full");
    stream->Write("abc", 3);
    EXPECT_THROW(stream->Flush(), EWriteError);
    EXPECT_THROW(stream->Flush(), EWriteError);  // the bytes were not dropped
    EXPECT_NO_THROW(stream.reset());
}

TEST(FileStream, ReplaceTakesTheNameOnlyOnCommitAndRefusesLaterWrites) {
    testsupport::TempDir dir;
    const std::string path = dir.File("book.bin");
    testsupport::WriteFileBytes(path, {'o', 'l', 'd'});
    {
        TFileStream stream(path);
        stream.Write("new", 3);
        stream.Flush();
        EXPECT_EQ(testsupport::ReadFileBytes(path), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(testsupport::ListFolder(dir.Path()).size(), 2u);  // the new file beside it
        stream.Commit();
        EXPECT_TRUE(stream.Committed());
        EXPECT_EQ(testsupport::ReadFileBytes(path), (Bytes{'n', 'e', 'w'}));
        // Nothing may be added to a complete file.
        EXPECT_THROW(stream.Write("x", 1), EWriteError);
        EXPECT_THROW(stream.Commit(), EWriteError);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"book.bin"});
}

// A folder that takes no new files: the stream writes the file itself. A
// stream given up there after more than half a buffer (its write-behind
// running) ends quietly, by its destructor or by Discard(), and the file
// keeps what reached it; no path ends the process.
TEST(FileStream, WrittenInPlaceAndGivenUpPastHalfABufferEndsQuietly) {
    constexpr std::size_t B = TFileStream::BufferSize;
    for (const std::size_t size : {std::size_t{100}, B / 2 + 1, 2 * B + B / 2}) {
        for (const bool discard : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (discard ? " bytes, discarded" : " bytes, destroyed"));
            testsupport::TempDir dir;
            const std::string path = dir.File("book.bin");
            testsupport::WriteFileBytes(path, Bytes(10, 'o'));
            testsupport::ImmutableFolder folder(dir.Path());
            if (!folder.Set()) GTEST_SKIP() << "cannot set the immutable attribute here (needs CAP_LINUX_IMMUTABLE)";
            // In a child: an abort there must not take the test runner with it.
            const std::string outcome = testsupport::RunInChild([&] {
                TFileStream stream(path);
                if (!stream.WrittenInPlace()) return std::string("not written in place");
                // In pieces, as records come: a full buffer is written behind.
                const Bytes piece(4096, 'n');
                for (std::size_t done = 0; done < size; done += piece.size())
                    stream.Write(piece.data(), std::min(piece.size(), size - done));
                if (!discard) return std::string("ended");
                return "ended: " + stream.Discard();
            });
            // The whole buffers handed to the system before the end, and none of the last.
            const std::size_t reached = testsupport::ReadFileBytes(path).size();
            EXPECT_EQ(reached, size / B * B);
            if (discard) {
                EXPECT_EQ(outcome, "ended: " + path + (reached == 0 ? " was emptied" : " was written in place and is incomplete") +
                                       " (its folder takes no new files)");
            } else {
                EXPECT_EQ(outcome, "ended");
            }
            EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"book.bin"});
        }
    }
}

// What a process that cannot unwind leaves: every unfinished new file
// removed, a file written in place said, what is complete left alone and
// named; the
// streams' own clean-up afterwards finds nothing to undo and says nothing.
TEST(FileStream, UnfinishedFilesAreAbandonedAsTheirOwnersWouldLeaveThem) {
    testsupport::TempDir dir;
    const std::string locked = dir.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string over = dir.File("over.bin"), fresh = dir.File("fresh.bin"), done = dir.File("done.bin"),
                      inPlace = locked + "/book.bin";
    testsupport::WriteFileBytes(over, Bytes(10, 'o'));
    testsupport::WriteFileBytes(inPlace, Bytes(10, 'o'));
    testsupport::ImmutableFolder folder(locked);
    const Bytes half(TFileStream::BufferSize / 2 + 1, 'n');
    {
        TFileStream first(over), second(fresh), complete(done);
        std::optional<TFileStream> rewritten;
        if (folder.Set()) rewritten.emplace(inPlace);
        for (TFileStream* s : {&first, &second, &complete}) s->Write(half.data(), half.size());
        complete.Commit();
        EXPECT_EQ(testsupport::ListFolder(dir.Path()).size(), 5u);  // two unfinished files beside the three

        const detail::TAbandonedFiles left = detail::AbandonUnfinishedFiles();
        EXPECT_EQ(testsupport::ListFolder(dir.Path()),
                  (std::vector<std::string>{"done.bin", "locked", "over.bin"}));
        EXPECT_EQ(left.inPlace, folder.Set());
        EXPECT_EQ(left.notes, folder.Set() ? "; " + inPlace + " was emptied (its folder takes no new files)" : "");
        // What took its name is named (this test's process made no other save).
        EXPECT_EQ(left.removed, 2u);
        EXPECT_EQ(left.namedCount, 1u);
        EXPECT_EQ(left.named, done);
        EXPECT_FALSE(left.namedUnsynced);
        EXPECT_EQ(detail::AbandonUnfinishedFiles().notes, "");  // none is left to abandon
        EXPECT_EQ(first.Discard(), "");
    }
    EXPECT_EQ(testsupport::ReadFileBytes(over), Bytes(10, 'o'));
    EXPECT_EQ(testsupport::ReadFileBytes(done), half);
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"done.bin", "locked", "over.bin"}));
    if (!folder.Set()) GTEST_SKIP() << "the file written in place not tried: cannot set the immutable attribute here";
}
