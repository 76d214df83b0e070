// How the writer and the exports fail: the message, the file left behind, and
// that the file is always closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "PlatformSupport.h"
#include "TestSupport.h"
#include "ChildProcess.h"
#include "XLSFile.h"
#include "platform/MemDataSet.h"

using namespace xlsfile;
using namespace platform;
using testsupport::Bytes;
using testsupport::ParseRecords;

namespace {

// Two columns by three rows with one text cell at column 1, row 2; exporting it succeeds, so each
// test below fails only for the reason it sets up.
TStringCells SmallGrid() {
    TStringCells grid;
    grid.SetColCount(2);
    grid.SetRowCount(3);
    grid.SetCells(1, 2, "x");
    return grid;
}

using testsupport::MessageOf;

// A data set whose second record cannot be read.
class FailingDataSet : public TMemDataSet {
public:
    FailingDataSet() {
        AddField("A", ftString);
        AppendRecord({String("first")});
        AppendRecord({String("second")});
    }
    // The base moves first, so the first record has already been written when this throws. RecNo
    // counts from 0, so 1 is the second record, which the export reports as row 3: the heading is
    // row 1 and the first record is row 2.
    void Next() override {
        TMemDataSet::Next();
        if (RecNo() == 1) throw Exception("Record 2 is damaged");
    }
};

}  // namespace

// Both exports and a bare writer fail with the system's reason in the message; the same
// missing-folder text appears for the grid and the data set.
TEST(ExportErrors, MissingFolderCannotBeCreated) {
    testsupport::TempDir dir;
    const std::string path = dir.File("no/such/folder/out.xls");
    const TStringCells grid = SmallGrid();
    EXPECT_EQ(MessageOf<EFCreateError>([&] { StringGridToXLS(grid, path); }),
              "Cannot create file " + path + ": No such file or directory");
    TMemDataSet data;
    EXPECT_EQ(MessageOf<EFCreateError>([&] { DataSetToXLS(data, path); }),
              "Cannot create file " + path + ": No such file or directory");
    // Neither export makes the missing folders, so after both failures nothing exists at the path.
    EXPECT_FALSE(testsupport::PathExists(path));
    // A folder is no file either.
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TXLSWriter w(dir.Path()); }),
              "Cannot create file " + dir.Path() + ": Is a directory");
}

// The folder gets 0755 so the code run by RunUnprivileged can reach the file, and the file gets
// 0444 so that code cannot write it; without dropping privileges a superuser would pass the
// permission check. The message comes back as a string and is compared here.
TEST(ExportErrors, ReadOnlyFileCannotBeOpenedAndStaysIntact) {
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string path = dir.File("locked.xls");
    const Bytes original(100, 0x55);
    testsupport::WriteFileBytes(path, original);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string message = testsupport::RunUnprivileged([&] {
        const TStringCells grid = SmallGrid();
        return MessageOf<EFOpenError>([&] { StringGridToXLS(grid, path); });
    });
    EXPECT_EQ(message, "Cannot open file " + path + ": Permission denied");
    // The refused open must not truncate the file: all 100 original bytes are still there.
    EXPECT_EQ(testsupport::ReadFileBytes(path), original);
}

TEST(ExportErrors, TwoExportsAtOnceNeverInterleave) {
    testsupport::TempDir dir;
    const std::string path = dir.File("held.xls");
    testsupport::WriteFileBytes(path, Bytes(40, 0x11));
    {
        TXLSWriter first(path);  // holds the existing file while it writes
        first.WriteBOF();
        first.WriteDimension();
        const TStringCells grid = SmallGrid();
        EXPECT_EQ(MessageOf<EFOpenError>([&] { StringGridToXLS(grid, path); }),
                  "Cannot open file " + path + ": another program is writing it");
        // first has already written two records, yet the path still holds its old 40 bytes, so a
        // writer's output does not land on the path before it is finished.
        EXPECT_EQ(testsupport::ReadFileBytes(path), Bytes(40, 0x11));
        first.CellStr(0, 0, "first");
        first.WriteEOF();
    }
    // The winner's worksheet, whole; nothing of the loser's.
    const auto records = ParseRecords(testsupport::ReadFileBytes(path));
    // The records are BOF, DIMENSIONS, the one label and EOF, so the label is record 2.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(testsupport::ParseCell(records[2]).text, "first");
    // No leftover file from either writer remains beside the result.
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"held.xls"});
}

TEST(ExportErrors, FullDiskFailsTheExportAndTheDeviceStaysADevice) {
    if (!testsupport::PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const TStringCells grid = SmallGrid();
    EXPECT_EQ(MessageOf<EWriteError>([&] { StringGridToXLS(grid, "/dev/full"); }),
              "Cannot write file /dev/full: No space left on device");
    TMemDataSet data;
    data.AddField("A", ftString);
    EXPECT_EQ(MessageOf<EWriteError>([&] { DataSetToXLS(data, "/dev/full"); }),
              "Cannot write file /dev/full: No space left on device");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    // After the failed writes /dev/full must still be a character device, so a failing export does
    // not put a regular file in its place.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ExportErrors, DataSetErrorKeepsTheEarlierFileAndLeavesNothingElse) {
    testsupport::TempDir dir;
    const std::string path = dir.File("broken.xls");
    const std::string fresh = dir.File("fresh.xls");
    // This earlier export gives the bytes that the failed export to the same path must leave
    // alone.
    StringGridToXLS(SmallGrid(), path);
    const Bytes earlier = testsupport::ReadFileBytes(path);

    // The message says where the data set failed: the row the record goes to
    // (the heading is row 1), and the field when a value could not be read.
    FailingDataSet data;
    EXPECT_EQ(MessageOf<Exception>([&] { DataSetToXLS(data, path); }), "At row 3: Record 2 is damaged");
    FailingDataSet again;
    // This is the same failure on a path with no earlier file; the folder check at the end shows
    // no fresh.xls is left.
    EXPECT_EQ(MessageOf<Exception>([&] { DataSetToXLS(again, fresh); }), "At row 3: Record 2 is damaged");
    TMemDataSet notANumber;
    notANumber.AddField("id", ftInteger);
    notANumber.AddField("amount", ftFloat);
    notANumber.AppendRecord({std::int64_t{1}, 1.5});
    // The string sits in a float field, so reading the second record's amount fails in row 3,
    // column 2, with columns counted from 1.
    notANumber.AppendRecord({std::int64_t{2}, String("lots")});
    const String message = MessageOf<Exception>([&] { DataSetToXLS(notANumber, path); });
    // Only the prefix is fixed: rfind from position 0 returns 0 just when the message starts with
    // it, and what follows is not checked.
    EXPECT_EQ(message.rfind("At row 3, column 2 'amount': ", 0), 0u) << "[" << message << "]";

    // The failed export to path left the grid export's bytes untouched.
    EXPECT_EQ(testsupport::ReadFileBytes(path), earlier);
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"broken.xls"});
    // A new writer can open the path, so the failed export released it.
    EXPECT_NO_THROW(TXLSWriter next(path));  // released
}

TEST(ExportErrors, AWriterDestroyedBeforeItsEOFLeavesNoFile) {
    testsupport::TempDir dir;
    const std::string path = dir.File("interrupted.xls");
    EXPECT_THROW(
        {
            TXLSWriter writer(path);
            writer.WriteBOF();
            writer.WriteDimension();
            throw Exception("interrupted");
        },
        Exception);
    // The writer is destroyed by the exception with BOF and DIMENSIONS written but no EOF, and the
    // folder stays empty, with not even a partial interrupted.xls.
    EXPECT_TRUE(testsupport::ListFolder(dir.Path()).empty());
    // The path is free again for a new writer.
    EXPECT_NO_THROW(TXLSWriter again(path));
}
