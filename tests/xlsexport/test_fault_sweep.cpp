// Every system call that a save makes on its folder, failed in turn: the 1st,
// 2nd, ... call of each kind, with the errors the system really gives, in
// every layout, over an earlier file and with none. Each run must keep the
// promise: a one-line message and the earlier file byte for byte, or the new
// file complete and in place (exit 0, or 3 when only the folder's sync after
// the rename failed); nothing else left in the folder; no hang, no crash.
// The faults come from tests/tools/fault_shim.cpp, preloaded into xlsexport.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "TestSupport.h"
#include "ToolSupport.h"

using testsupport::Bytes;
using testsupport::ProgramResult;

namespace {

// The calls, with the errors each one meets in the field.
const struct {
    const char* call;
    std::vector<const char*> errors;
} Calls[] = {
    {"open", {"EMFILE", "EACCES", "ENOSPC", "EIO"}},
    {"write", {"ENOSPC", "EDQUOT", "EIO", "EINTR", "short"}},
    {"pwrite", {"ENOSPC", "EIO", "EINTR", "short"}},
    {"fsync", {"EIO", "ENOSPC"}},
    {"close", {"EIO", "EINTR"}},
    {"rename", {"EIO", "EPERM", "ENOSPC"}},
    {"renameat2", {"EIO", "EINVAL", "EPERM"}},
    {"flock", {"EAGAIN", "EINTR"}},
    {"fcntl", {"EAGAIN", "EINVAL"}},
    {"fchmod", {"EPERM", "EIO"}},
    {"fchown", {"EPERM"}},
    {"ftruncate", {"EIO"}},
};

int ErrnoOf(const std::string& name) {
    static const std::map<std::string, int> errors = {
        {"EMFILE", EMFILE}, {"EACCES", EACCES}, {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT},
        {"EINTR", EINTR},   {"EPERM", EPERM},   {"EINVAL", EINVAL}, {"EAGAIN", EAGAIN}, {"short", EIO}};
    return errors.at(name);
}

struct Report {
    std::map<std::string, long> counts;
    bool injected = false, renamedBefore = false;
};

Report ReadReport(const std::string& path) {
    Report r;
    std::istringstream lines(testsupport::ReadFileText(path));
    for (std::string word; lines >> word;) {
        if (word == "injected") {
            std::string call, nth;
            lines >> call >> nth;
            r.injected = true;
        } else if (word == "renamed") {
            r.renamedBefore = true;
        } else {
            lines >> r.counts[word];
        }
    }
    return r;
}

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        // A table large enough that the file passes the stream's 1 MiB buffer
        // (writes, then pwrites of the widths and bounds), outside the folder.
        testsupport::ExecuteSQLite(db, "CREATE TABLE t (n INTEGER, a TEXT, b TEXT, c REAL, d TEXT, e TEXT);"
                                       "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 16383)"
                                       " INSERT INTO t SELECT n, 'alpha ' || n, 'beta ' || n, n * 0.5,"
                                       " printf('%.30c', 'd'), printf('%.30c', 'e') FROM s;");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    }

    // Runs the export into the folder with the faults; the report of the calls.
    ProgramResult Run(const std::string& layout, const std::string& faults, Report& report) {
        const std::string reportFile = dir.File("report");
        std::remove(reportFile.c_str());
        const ProgramResult r = testsupport::RunProgram(
            {"timeout", "60", XLSEXPORT, "--layout", layout, db, "SELECT * FROM t", target},
            {"LD_PRELOAD=" XLS_FAULT_SHIM, "XLS_FAULT_DIR=" + folder, "XLS_FAULT=" + faults,
             "XLS_FAULT_REPORT=" + reportFile, "ASAN_OPTIONS=verify_asan_link_order=0"});
        report = ReadReport(reportFile);
        return r;
    }

    testsupport::TempDir dir;
    const std::string db = dir.File("source.db");
    const std::string folder = dir.File("out");
    const std::string target = folder + "/sheet.xls";
};

}  // namespace

TEST_F(FaultSweep, EveryCallOfASaveFailedInTurnKeepsThePromise) {
    const Bytes earlier(300, 0x42);
    struct Tally {
        int runs = 0, saved = 0, kept = 0, savedUnsynced = 0;
    };
    std::map<std::string, Tally> tally;
    int runs = 0;
    for (const std::string layout : {"workbook", "portable", "classic"}) {
        // The complete file, as a run without faults writes it.
        Report clean;
        std::remove(target.c_str());
        ASSERT_EQ(Run(layout, "", clean).status, 0);
        const Bytes complete = testsupport::ReadFileBytes(target);
        for (const bool withEarlier : {true, false}) {
            SCOPED_TRACE(layout + (withEarlier ? ", over an earlier file" : ", no earlier file"));
            std::remove(target.c_str());
            if (withEarlier) testsupport::WriteFileBytes(target, earlier);
            Report counted;
            ASSERT_EQ(Run(layout, "", counted).status, 0);
            ASSERT_GT(counted.counts["write"], 1) << "the file must pass the stream's buffer";
            for (const auto& c : Calls) {
                for (long nth = 1; nth <= counted.counts[c.call]; ++nth) {
                    for (const char* error : c.errors) {
                        const std::string fault = std::string(c.call) + ":" + std::to_string(nth) + ":" + error;
                        SCOPED_TRACE(fault);
                        std::remove(target.c_str());
                        if (withEarlier) testsupport::WriteFileBytes(target, earlier);
                        Report report;
                        const ProgramResult r = Run(layout, fault, report);
                        ++runs;
                        Tally& t = tally[c.call];
                        ++t.runs;
                        EXPECT_TRUE(report.injected) << "the fault was not reached";
                        const std::vector<std::string> left = testsupport::ListFolder(folder);
                        switch (r.status) {
                        case 0:  // the failure was one to go on after (EINTR, a short write, a lock fallback)
                            ++t.saved;
                            EXPECT_EQ(r.err, "");
                            EXPECT_EQ(testsupport::ReadFileBytes(target), complete);
                            break;
                        case 1:  // refused before the rename: the earlier file stays
                            ++t.kept;
                            EXPECT_FALSE(report.renamedBefore) << "exit 1 after the new file took the name";
                            EXPECT_EQ(r.err.rfind("xlsexport: ", 0), 0u) << r.err;
                            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
                            if (withEarlier) EXPECT_EQ(testsupport::ReadFileBytes(target), earlier);
                            else EXPECT_TRUE(left.empty());
                            break;
                        case 3:  // after the rename: the new file is in place, and the message says so
                            ++t.savedUnsynced;
                            EXPECT_TRUE(report.renamedBefore);
                            EXPECT_EQ(r.err, "xlsexport: " + target + " was saved, but its folder could not be "
                                                 "synced: " + std::string(std::strerror(ErrnoOf(error))) +
                                                 "; the file may not survive a power cut\n");
                            EXPECT_EQ(testsupport::ReadFileBytes(target), complete);
                            break;
                        default:
                            ADD_FAILURE() << "exit status " << r.status << ": " << r.err;
                        }
                        // Nothing but the file itself, whatever happened.
                        if (r.status != 1 || withEarlier) {
                            EXPECT_EQ(left, std::vector<std::string>{"sheet.xls"});
                        }
                    }
                }
            }
        }
    }
    std::printf("%d runs\n%-10s %5s %8s %6s %9s\n", runs, "call", "runs", "exit 0", "exit 1", "exit 3");
    for (const auto& [call, t] : tally)
        std::printf("%-10s %5d %8d %6d %9d\n", call.c_str(), t.runs, t.saved, t.kept, t.savedUnsynced);
    EXPECT_GT(tally["fsync"].savedUnsynced, 0) << "the folder's sync was never failed after the rename";
}

// When the unfinished file cannot be removed either, the message names it,
// and it is the one thing left beside the earlier file.
TEST_F(FaultSweep, ALeftoverThatCannotBeRemovedIsNamed) {
    const Bytes earlier(300, 0x42);
    testsupport::WriteFileBytes(target, earlier);
    Report report;
    const ProgramResult r = Run("portable", "write:1:ENOSPC,unlink:1:EIO", report);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> left = testsupport::ListFolder(folder);
    ASSERT_EQ(left.size(), 2u);
    const std::string leftover = folder + "/" + (left[0] == "sheet.xls" ? left[1] : left[0]);
    EXPECT_EQ(leftover.rfind(target + ".unfinished-save-", 0), 0u) << leftover;
    EXPECT_EQ(r.err, "xlsexport: Cannot write file " + target + ": No space left on device; the unfinished file " +
                         leftover + " could not be removed: Input/output error\n");
    EXPECT_EQ(testsupport::ReadFileBytes(target), earlier);
}

// A split export of the portable layout is saved as one: a failure at the third part (its sync, its
// creation, its close) leaves every earlier file as it was and no part behind.
TEST_F(FaultSweep, AFailureAtTheThirdPartLeavesNoPartAndEveryEarlierFile) {
    testsupport::ExecuteSQLite(db, "CREATE TABLE many (n INTEGER);"
                                   "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 50000)"
                                   " INSERT INTO many SELECT n FROM s;");
    // Earlier files under the names of parts 1, 2 and 4 (part 3 is new).
    const std::string part2 = folder + "/sheet-2.xls", part4 = folder + "/sheet-4.xls";
    const Bytes first(100, 0x11), second(200, 0x22), fourth(400, 0x44);
    for (const char* fault : {"fsync:3:EIO", "close:3:EIO", "open:5:ENOSPC"}) {
        SCOPED_TRACE(fault);
        testsupport::WriteFileBytes(target, first);
        testsupport::WriteFileBytes(part2, second);
        testsupport::WriteFileBytes(part4, fourth);
        Report report;
        const std::string reportFile = dir.File("report");
        const ProgramResult r = testsupport::RunProgram(
            {XLSEXPORT, "--layout", "portable", "--split", db, "SELECT n FROM many", target},
            {"LD_PRELOAD=" XLS_FAULT_SHIM, "XLS_FAULT_DIR=" + folder, std::string("XLS_FAULT=") + fault,
             "XLS_FAULT_REPORT=" + reportFile, "ASAN_OPTIONS=verify_asan_link_order=0"});
        report = ReadReport(reportFile);
        EXPECT_TRUE(report.injected);
        EXPECT_FALSE(report.renamedBefore);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("xlsexport: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(testsupport::ReadFileBytes(target), first);
        EXPECT_EQ(testsupport::ReadFileBytes(part2), second);
        EXPECT_EQ(testsupport::ReadFileBytes(part4), fourth);
        EXPECT_EQ(testsupport::ListFolder(folder),
                  (std::vector<std::string>{"sheet-2.xls", "sheet-4.xls", "sheet.xls"}));
    }
    // Without a fault, all four parts are replaced, and no warning names one.
    const ProgramResult whole =
        testsupport::RunTool({"-q", "--layout", "portable", "--split", db, "SELECT n FROM many", target});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(testsupport::ListFolder(folder),
              (std::vector<std::string>{"sheet-2.xls", "sheet-3.xls", "sheet-4.xls", "sheet.xls"}));
    EXPECT_NE(testsupport::ReadFileBytes(part4), fourth);
}
