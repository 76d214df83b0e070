// A save never loses the user's file: the new worksheet takes the name only
// when it is whole, and every failure leaves the earlier file as it was and
// nothing else in its folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "PlatformSupport.h"
#include "TestSupport.h"
#include "ChildProcess.h"
#include "ImmutableFolder.h"
#include "ToolSupport.h"
#include "XLSFile.h"
#include "XLSWorkbook.h"
#include "platform/MemDataSet.h"
#include "platform/SQLiteDataSet.h"

using namespace xlsfile;
using namespace platform;
using testsupport::Bytes;
using testsupport::ListFolder;
using testsupport::ReadFileBytes;

namespace {

using Names = std::vector<std::string>;

using testsupport::MessageOf;
using testsupport::SampleGrid;

// About 1.6 MB of worksheet.
TStringCells BigGrid() {
    TStringCells grid;
    grid.SetColCount(10);
    grid.SetRowCount(10000);
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 10000; ++r) grid.SetCells(c, r, "cell " + std::to_string(r));
    return grid;
}

// Writes a good worksheet at path and returns its bytes.
Bytes EarlierWorksheet(const std::string& path) {
    StringGridToXLS(SampleGrid(), path);
    Bytes bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), 3052u);
    return bytes;
}

// Records that fail when the third one is reached.
class FailsAtRecordThree : public TMemDataSet {
public:
    FailsAtRecordThree() {
        AddField("N", ftInteger);
        for (int i = 1; i <= 5; ++i) AppendRecord({std::int64_t{i}});
    }
    void Next() override {
        TMemDataSet::Next();
        if (RecNo() == 2) throw Exception("Record 3 cannot be read");
    }
};

// A small tmpfs mounted over a folder for the object's life; Mounted() is false
// where this process may not mount.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : path_(path) {
        ::mkdir(path.c_str(), 0700);
        mounted_ = ::mount("xlstest", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace

TEST(SafeSave, AnExistingFileIsReplacedWholeWithNothingLeftBehind) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.xls");
    testsupport::WriteFileBytes(path, Bytes(10000, 0x55));  // longer than the new worksheet
    StringGridToXLS(SampleGrid(), path);
    EXPECT_EQ(ReadFileBytes(path).size(), 3052u);
    EXPECT_EQ(ListFolder(dir.Path()), Names{"out.xls"});
}

TEST(SafeSave, EveryFailureKeepsTheEarlierFileAsItWas) {
    struct Case {
        const char* name;
        // Runs the failing export against path; returns its message.
        std::function<std::string(const std::string& path)> run;
        std::string expected;  // the message, "%s" for the path
    };
    const Case cases[] = {
        {"a data set that fails at record 3",
         [](const std::string& path) {
             FailsAtRecordThree data;
             return MessageOf([&] { DataSetToXLS(data, path); });
         },
         "At row 4: Record 3 cannot be read"},
        {"a file-size limit reached mid-export",
         [](const std::string& path) {
             return testsupport::RunInChild([&] {
                 ::signal(SIGXFSZ, SIG_IGN);
                 const rlimit limit{64 * 1024, 64 * 1024};
                 ::setrlimit(RLIMIT_FSIZE, &limit);
                 return MessageOf([&] { StringGridToXLS(BigGrid(), path); });
             });
         },
         "Cannot write file %s: File too large"},
        {"an flock held by another process",
         [](const std::string& path) {
             testsupport::LockHolder holder(path, testsupport::LockHolder::Flock);
             return MessageOf([&] { StringGridToXLS(SampleGrid(), path); });
         },
         "Cannot open file %s: another program is writing it"},
        {"a POSIX record lock (lockf) held by another process",
         [](const std::string& path) {
             testsupport::LockHolder holder(path, testsupport::LockHolder::Fcntl);
             return MessageOf([&] { StringGridToXLS(SampleGrid(), path); });
         },
         "Cannot open file %s: another program is writing it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = dir.File("out.xls");
        const Bytes earlier = EarlierWorksheet(path);
        std::string expected = c.expected;
        if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
        EXPECT_EQ(c.run(path), expected);
        EXPECT_EQ(ReadFileBytes(path), earlier);
        EXPECT_EQ(ListFolder(dir.Path()), Names{"out.xls"});
    }
}

TEST(SafeSave, AFullFileSystemKeepsTheEarlierFile) {
    testsupport::TempDir dir;
    SmallFileSystem small(dir.File("small"));
    if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    const std::string path = dir.File("small/out.xls");
    const Bytes earlier = EarlierWorksheet(path);
    EXPECT_EQ(MessageOf([&] { StringGridToXLS(BigGrid(), path); }),
              "Cannot write file " + path + ": No space left on device");
    EXPECT_EQ(ReadFileBytes(path), earlier);
    EXPECT_EQ(ListFolder(dir.File("small")), Names{"out.xls"});
}

TEST(SafeSave, TheReplacementKeepsPermissionsOwnerAndGroup) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.xls");
    EarlierWorksheet(path);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    TMemDataSet data;
    data.AddField("A", ftString);
    data.AppendRecord({String("new")});
    DataSetToXLS(data, path);

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);

    // A new file gets the usual mode: 0666 less the umask.
    const mode_t mask = ::umask(022);
    StringGridToXLS(SampleGrid(), dir.File("new.xls"));
    ::umask(mask);
    ASSERT_EQ(::stat(dir.File("new.xls").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
}

TEST(SafeSave, ASymbolicLinkStaysALinkAndItsFileIsReplaced) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0700), 0);
    testsupport::WriteFileBytes(dir.File("real/book.xls"), Bytes(5000, 0x55));
    ASSERT_EQ(::symlink("real/book.xls", dir.File("link.xls").c_str()), 0);
    ASSERT_EQ(::symlink("real/later.xls", dir.File("dangling.xls").c_str()), 0);

    StringGridToXLS(SampleGrid(), dir.File("link.xls"));
    StringGridToXLS(SampleGrid(), dir.File("dangling.xls"));

    struct stat st {};
    for (const char* link : {"link.xls", "dangling.xls"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(::lstat(dir.File(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(ReadFileBytes(dir.File("real/book.xls")).size(), 3052u);
    EXPECT_EQ(ReadFileBytes(dir.File("real/later.xls")).size(), 3052u);
    EXPECT_EQ(ListFolder(dir.File("real")), (Names{"book.xls", "later.xls"}));

    // A failure through the link keeps the file it points to.
    const Bytes earlier = ReadFileBytes(dir.File("real/book.xls"));
    FailsAtRecordThree data;
    EXPECT_EQ(MessageOf([&] { DataSetToXLS(data, dir.File("link.xls")); }), "At row 4: Record 3 cannot be read");
    EXPECT_EQ(ReadFileBytes(dir.File("real/book.xls")), earlier);
    EXPECT_EQ(ListFolder(dir.File("real")), (Names{"book.xls", "later.xls"}));
}

TEST(SafeSave, AFifoIsWrittenDirectlyAndNeverWaitedOn) {
    testsupport::TempDir dir;
    const std::string fifo = dir.File("pipe.xls");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads: refused at once, not a hang.
    EXPECT_EQ(MessageOf([&] { StringGridToXLS(SampleGrid(), fifo); }), "Cannot open file " + fifo + ": no program reads from it");

    // A reader gets the worksheet (it fits the pipe's buffer, so one thread will do).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    StringGridToXLS(SampleGrid(), fifo);
    Bytes received(8192);
    const ssize_t n = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    StringGridToXLS(SampleGrid(), dir.File("file.xls"));
    EXPECT_EQ(received, ReadFileBytes(dir.File("file.xls")));

    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ListFolder(dir.Path()), (Names{"file.xls", "pipe.xls"}));
}

TEST(SafeSave, AFolderClosedToNewFilesIsWrittenInPlace) {
    testsupport::TempDir dir;
    const std::string path = dir.File("open.xls");
    testsupport::WriteFileBytes(path, Bytes(10000, 0x55));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // others may not create files here
    const std::string result = testsupport::RunUnprivileged([&] {
        std::string out = MessageOf([&] { StringGridToXLS(SampleGrid(), path); });
        out += "|" + MessageOf([&] { StringGridToXLS(SampleGrid(), dir.File("new.xls")); });
        return out;
    });
    EXPECT_EQ(result, "|Cannot create file " + dir.File("new.xls") + ": Permission denied");
    EXPECT_EQ(ReadFileBytes(path).size(), 3052u);  // emptied first: no stale bytes after EOF
    EXPECT_EQ(ListFolder(dir.Path()), Names{"open.xls"});
}

TEST(SafeSave, AKilledExportLeavesTheEarlierFileIntact) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.xls");
    const Bytes earlier = EarlierWorksheet(path);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exports records until half-way, tells the parent, and waits to be killed.
        class Stalls : public TMemDataSet {
        public:
            explicit Stalls(int fd) : fd_(fd) {
                AddField("N", ftInteger);
                for (int i = 0; i < 100000; ++i) AppendRecord({std::int64_t{i}});
            }
            void Next() override {
                TMemDataSet::Next();
                if (RecNo() == 50000) {
                    if (::write(fd_, "k", 1) != 1) ::_exit(1);
                    for (;;) ::pause();
                }
            }

        private:
            int fd_;
        } data(ready[1]);
        DataSetToXLS(data, path);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(ReadFileBytes(path), earlier);
    // What a power cut or a kill leaves: a new file that says what it is.
    const Names names = ListFolder(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "out.xls");
    EXPECT_EQ(names[1].rfind("out.xls.unfinished-save-", 0), 0u) << names[1];
}

// A folder that takes no new files: the named file itself is written. Saved,
// it is whole; failed, the caller gets an EInPlaceError that says what the
// file holds now (never the EStreamError of a failure that kept the file).
TEST(SafeSave, AFailedSaveWrittenInPlaceRaisesAnEInPlaceError) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.xls");
    const Bytes earlier = EarlierWorksheet(path);
    testsupport::ImmutableFolder immutable(dir.Path());
    if (!immutable.Set()) GTEST_SKIP() << "cannot set the immutable attribute here (needs CAP_LINUX_IMMUTABLE)";
    {
        TXLSWriter writer(path);
        EXPECT_TRUE(writer.Stream->WrittenInPlace());
    }
    testsupport::WriteFileBytes(path, earlier);
    FailsAtRecordThree data;
    EXPECT_EQ(MessageOf<EInPlaceError>([&] { DataSetToXLS(data, path); }),
              "At row 4: Record 3 cannot be read; " + path + " was emptied (its folder takes no new files)");
    EXPECT_TRUE(ReadFileBytes(path).empty());
    StringGridToXLS(SampleGrid(), path);
    EXPECT_EQ(ReadFileBytes(path), earlier);
    EXPECT_EQ(ListFolder(dir.Path()), Names{"out.xls"});
}

// A workbook onto the file its table is read from, through the library's
// several-sheet export: refused before the file is touched, in a folder that
// takes no new files (where the file would be written in place, emptied when
// opened) and in an ordinary one (where a new file would be made beside it).
TEST(SafeSave, AWorkbookOntoItsOwnSourceIsRefusedAndTheSourceKeepsEveryByte) {
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "a folder that takes no new files" : "an ordinary folder");
        testsupport::TempDir dir;
        const std::string db = dir.File("source.db");
        testsupport::ExecuteSQLite(db, "CREATE TABLE t (n INTEGER, s TEXT);"
                                       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 200)"
                                       " INSERT INTO t SELECT n, 'text ' || n FROM r;");
        const Bytes earlier = ReadFileBytes(db);
        ASSERT_GT(earlier.size(), 4096u);
        std::optional<testsupport::ImmutableFolder> immutable;
        if (inPlace) immutable.emplace(dir.Path());
        if (inPlace && !immutable->Set()) {
            std::printf("skipped: cannot set the immutable attribute here\n");
            continue;
        }
        {
            TWorkbookExport book(db);
            EXPECT_EQ(ListFolder(dir.Path()), Names{"source.db"}) << "the constructor made a file";
            EXPECT_EQ(ReadFileBytes(db), earlier) << "the constructor touched the file";
            TSQLiteDataSet data(db, "SELECT * FROM t");
            EXPECT_EQ(MessageOf<Exception>([&] { book.AddDataSet("Sheet1", data); }),
                      "Cannot export to " + db + ": it is the file the data is read from");
            EXPECT_EQ(ReadFileBytes(db), earlier);
        }
        EXPECT_EQ(ReadFileBytes(db), earlier);
        EXPECT_EQ(ListFolder(dir.Path()), Names{"source.db"});
    }
}
