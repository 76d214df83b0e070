// Every system call that a save makes on its folder, failed in turn: the 1st,
// 2nd, ... call of each kind, with the errors the system really gives, in
// every layout, over an earlier file and with none. Each run must keep the
// promise: a one-line message and the earlier file byte for byte, or the new
// file complete and in place (exit 0, or 3 when only the folder's sync after
// the rename failed); nothing else left in the folder; no hang, no crash.
// A leftover that cannot be removed either is named in the message. A save
// written in place (its folder takes no new files) keeps a promise of its
// own: exit 4 and a message that says what the file holds.
// The faults come from tests/tools/fault_shim.cpp, preloaded into xlsexport.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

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
    {"fdatasync", {"EIO", "ENOSPC"}},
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

// The syncs made while the save goes on number as many as the disk kept up
// with: a run may make fewer than the run that counted them. Such a run met
// no fault and must be a whole save.
bool MayNotBeReached(const std::string& call) { return call == "fdatasync"; }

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
    ProgramResult Run(const std::string& layout, const std::string& faults, Report& report,
                      const std::string& query = "SELECT * FROM t") {
        const std::string reportFile = dir.File("report");
        std::remove(reportFile.c_str());
        const ProgramResult r = testsupport::RunProgram(
            {"timeout", "60", XLSEXPORT, "--layout", layout, db, query, target},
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

// The .xlsx's deflated parts are smaller than the stream's buffer for the
// table alone: four rows for each of its rows, each with a text that
// deflates poorly, make a file of about 3.7 MB.
const char XlsxQuery[] =
    "SELECT t.*, printf('%08x%08x', (n * 4 + k.i) * 2654435761 % 4294967296, (n * 4 + k.i) * 2246822519 % "
    "4294967296) AS h FROM t, (SELECT 0 AS i UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3) AS k";

// What a file holds, to compare two saves: its bytes; for an .xlsx, which
// records when it was made (in docProps/core.xml and each entry's header),
// each entry's name and content, the times left out (Python's zipfile).
std::string Content(const std::string& layout, const std::string& path) {
    if (layout != "xlsx") return testsupport::Hex(testsupport::ReadFileBytes(path));
    const ProgramResult r = testsupport::RunProgram(
        {"/usr/bin/python3", "-c",
         "import hashlib, re, sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
         "    for e in z.infolist():\n"
         "        data = re.sub(rb'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ', b'TIME', z.read(e))\n"
         "        print(e.filename, e.compress_type, hashlib.sha256(data).hexdigest())\n",
         path});
    return r.status == 0 ? r.out : "unreadable: " + r.err;
}

}  // namespace

TEST_F(FaultSweep, EveryCallOfASaveFailedInTurnKeepsThePromise) {
    const Bytes earlier(300, 0x42);
    struct Tally {
        int runs = 0, saved = 0, kept = 0, savedUnsynced = 0, unreached = 0;
    };
    std::map<std::string, Tally> tally;
    int runs = 0;
    for (const std::string layout : {"xlsx", "workbook", "portable", "classic"}) {
        // The complete file, as a run without faults writes it.
        const std::string query = layout == "xlsx" ? XlsxQuery : "SELECT * FROM t";
        const unsigned long records = layout == "xlsx" ? 4 * 16383 : 16383;
        Report clean;
        std::remove(target.c_str());
        ASSERT_EQ(Run(layout, "", clean, query).status, 0);
        const std::string complete = Content(layout, target);
        for (const bool withEarlier : {true, false}) {
            SCOPED_TRACE(layout + (withEarlier ? ", over an earlier file" : ", no earlier file"));
            std::remove(target.c_str());
            if (withEarlier) testsupport::WriteFileBytes(target, earlier);
            Report counted;
            ASSERT_EQ(Run(layout, "", counted, query).status, 0);
            ASSERT_GT(counted.counts["write"], 1) << "the file must pass the stream's buffer";
            for (const auto& c : Calls) {
                for (long nth = 1; nth <= counted.counts[c.call]; ++nth) {
                    for (const char* error : c.errors) {
                        const std::string fault = std::string(c.call) + ":" + std::to_string(nth) + ":" + error;
                        SCOPED_TRACE(fault);
                        std::remove(target.c_str());
                        if (withEarlier) testsupport::WriteFileBytes(target, earlier);
                        Report report;
                        const ProgramResult r = Run(layout, fault, report, query);
                        ++runs;
                        Tally& t = tally[c.call];
                        ++t.runs;
                        if (!report.injected && MayNotBeReached(c.call)) {
                            ++t.unreached;
                            EXPECT_EQ(r.status, 0) << r.err;
                            EXPECT_EQ(Content(layout, target), complete);
                            continue;
                        }
                        EXPECT_TRUE(report.injected) << "the fault was not reached";
                        const std::vector<std::string> left = testsupport::ListFolder(folder);
                        switch (r.status) {
                        case 0:  // the failure was one to go on after (EINTR, a short write, a lock fallback)
                            ++t.saved;
                            EXPECT_EQ(r.err, testsupport::Wrote(target, records));
                            EXPECT_EQ(Content(layout, target), complete);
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
                            EXPECT_EQ(Content(layout, target), complete);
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
    std::printf("%d runs\n%-10s %5s %8s %6s %9s %9s\n", runs, "call", "runs", "exit 0", "exit 1", "exit 3",
                "unreached");
    for (const auto& [call, t] : tally)
        std::printf("%-10s %5d %8d %6d %9d %9d\n", call.c_str(), t.runs, t.saved, t.kept, t.savedUnsynced,
                    t.unreached);
    EXPECT_GT(tally["fdatasync"].kept, 0) << "no sync made while the save went on was ever failed";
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

// A stop whose unfinished file cannot be removed says so in its one line,
// and so does not end with the signal's status as if nothing stayed.
TEST_F(FaultSweep, AStopThatLeavesAFileBehindNamesIt) {
    const Bytes earlier(300, 0x42);
    testsupport::WriteFileBytes(target, earlier);
    // Rows without end (those past the sheet's last are counted) until the stop.
    testsupport::RunningProgram tool(
        {XLSEXPORT, db, "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s) SELECT n FROM s", target},
        {"LD_PRELOAD=" XLS_FAULT_SHIM, "XLS_FAULT_DIR=" + folder, "XLS_FAULT=unlink:1:EIO",
         "XLS_FAULT_REPORT=" + dir.File("report"), "ASAN_OPTIONS=verify_asan_link_order=0"});
    for (int i = 0; i < 1200 && testsupport::ListFolder(folder).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(tool.Pid(), SIGINT);
    const ProgramResult r = tool.Wait();
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> left = testsupport::ListFolder(folder);
    ASSERT_EQ(left.size(), 2u);
    const std::string leftover = folder + "/" + (left[0] == "sheet.xls" ? left[1] : left[0]);
    EXPECT_EQ(r.err, "xlsexport: stopped by a signal; the unfinished file " + leftover +
                         " could not be removed: Input/output error\n");
    EXPECT_EQ(testsupport::ReadFileBytes(target), earlier);
}

// A stop that meets the save held in a call that never returns (a disk or a
// file server that stops answering) ends by the last resort, whose status
// says what holds: before the rename the earlier file (130); after the new
// file took its name, also when the rename had taken effect but not yet
// returned, the new file, its folder not synced (3); after the whole save,
// held in the source's close, the new file (0); a split held between its
// parts' renames, the parts already replaced named, a mixed set (5). The call held is
// told through a pipe, so that the signals come while it is held.
TEST_F(FaultSweep, AStopHeldInTheSaveEndsWithTheStatusOfWhatHolds) {
    const std::string source = folder + "/source.db";  // in the folder: its close is a call on it
    testsupport::ExecuteSQLite(source, "CREATE TABLE t (n INTEGER);"
                                       "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 100)"
                                       " INSERT INTO t SELECT n FROM s;");
    const Bytes earlier(300, 0x42);
    const std::vector<std::string> args = {XLSEXPORT, "--layout", "portable", source, "SELECT n FROM t", target};
    const std::vector<std::string> split = {XLSEXPORT, "--layout", "portable", "--split=60", source,
                                            "SELECT n FROM t", target};
    const auto env = [&](const std::string& hold, int heldFd) {
        return std::vector<std::string>{"LD_PRELOAD=" XLS_FAULT_SHIM, "XLS_FAULT_DIR=" + folder,
                                        "XLS_FAULT_REPORT=" + dir.File("report"), "XLS_FAULT_HOLD=" + hold,
                                        "XLS_FAULT_HELD_FD=" + std::to_string(heldFd),
                                        "ASAN_OPTIONS=verify_asan_link_order=0"};
    };
    // The whole save's file, and the count of its calls (the source's close is the last close).
    testsupport::WriteFileBytes(target, earlier);
    ASSERT_EQ(testsupport::RunProgram(args, env("", -1)).status, 0);
    const Bytes complete = testsupport::ReadFileBytes(target);
    Report counted = ReadReport(dir.File("report"));
    ASSERT_GT(counted.counts["close"], 0);
    const std::string lastClose = "close:" + std::to_string(counted.counts["close"]);

    const std::string unsynced = "xlsexport: stopped by a signal; " + target +
                                 " had already taken its name, but its folder's sync had not ended: the new file "
                                 "may not survive a power cut\n";
    struct Case {
        std::string hold;
        bool split;
        int status;
        std::string err;
        bool replaced;  // the target holds the new file
    };
    for (const Case& c : {Case{"rename:1", false, 130, "", false},
                          Case{"rename:1:after", false, 3, unsynced, true},
                          Case{"fsync:2", false, 3, unsynced, true},
                          // Held before the report: the stop's line says what holds.
                          Case{lastClose, false, 0,
                               "xlsexport: stopped by a signal; " + target + " was already written\n", true},
                          Case{"renameat2:1", true, 5,
                               "xlsexport: stopped by a signal; " + target +
                                   " was already replaced, the other parts not: the set is mixed\n",
                               true}}) {
        SCOPED_TRACE(c.hold);
        testsupport::WriteFileBytes(target, earlier);
        int held[2];
        ASSERT_EQ(::pipe(held), 0);  // the write end inherited by the tool
        ASSERT_EQ(::fcntl(held[0], F_SETFD, FD_CLOEXEC), 0);
        testsupport::RunningProgram tool(c.split ? split : args, env(c.hold, held[1]));
        ::close(held[1]);
        char byte = 0;
        const bool wasHeld = ::read(held[0], &byte, 1) == 1;  // or the end: the tool ended without the call
        ::close(held[0]);
        EXPECT_TRUE(wasHeld) << "the call was not reached";
        // A second Ctrl-C ends the stop's asking at once, so that the last resort
        // comes sooner (the pause only keeps the two apart; two that arrive as
        // one end the same way, after the polite stop's time).
        ::kill(tool.Pid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(tool.Pid(), SIGINT);
        const ProgramResult r = tool.Wait();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        const Bytes now = testsupport::ReadFileBytes(target);
        if (!c.replaced) {
            EXPECT_EQ(now, earlier);
        } else if (!c.split) {
            EXPECT_EQ(now, complete);
        } else {
            EXPECT_NE(now, earlier);  // the first part's
        }
        // No unfinished file stays, nor a part that did not take its name.
        EXPECT_EQ(testsupport::ListFolder(folder), (std::vector<std::string>{"sheet.xls", "source.db"}));
    }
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

// Each way the unfinished file can stay (its removal failed as well, after
// each failing call): the message names every file left beside the earlier
// one, and only those.
TEST_F(FaultSweep, ALeftoverIsNamedOnEveryPath) {
    const Bytes earlier(300, 0x42);
    Report counted;
    testsupport::WriteFileBytes(target, earlier);
    ASSERT_EQ(Run("portable", "", counted).status, 0);
    int named = 0;
    for (const auto& c : Calls) {
        if (std::string(c.call) == "unlink") continue;
        for (long nth = 1; nth <= counted.counts[c.call]; ++nth) {
            const std::string fault = std::string(c.call) + ":" + std::to_string(nth) + ":" + c.errors.front();
            SCOPED_TRACE(fault);
            testsupport::WriteFileBytes(target, earlier);
            Report report;
            const ProgramResult r = Run("portable", fault + ",unlink:1:EIO", report);
            std::vector<std::string> left = testsupport::ListFolder(folder);
            std::erase(left, "sheet.xls");
            if (r.status != 1) {
                EXPECT_TRUE(left.empty()) << r.status << ": " << r.err;
                continue;
            }
            EXPECT_EQ(testsupport::ReadFileBytes(target), earlier);
            EXPECT_LE(left.size(), 1u);
            for (const std::string& name : left) {
                ++named;
                EXPECT_NE(r.err.find("; the unfinished file " + folder + "/" + name +
                                     " could not be removed: Input/output error"),
                          std::string::npos)
                    << r.err;
                std::remove((folder + "/" + name).c_str());
            }
            if (left.empty()) {
                EXPECT_EQ(r.err.find("unfinished file"), std::string::npos) << r.err;
            }
        }
    }
    EXPECT_GT(named, 3) << "too few paths left a file behind";
}

namespace {

// The promise of a save written in place, for one run: complete (exit 0);
// refused before the file was touched (exit 1, the earlier bytes); or failed
// after it was emptied (exit 4, one line that ends by saying what the file
// holds now). Never anything else, nothing beside the file.
void ExpectInPlacePromise(const ProgramResult& r, const std::string& target, const std::string& folder,
                          const Bytes& earlier, const Bytes& complete, std::map<int, int>& tally) {
    ++tally[r.status];
    const Bytes now = testsupport::ReadFileBytes(target);
    const std::string emptied = target + " was emptied (its folder takes no new files)\n";
    const std::string cut = target + " was written in place and is incomplete (its folder takes no new files)\n";
    const auto endsWith = [&](const std::string& tail) {
        return r.err.size() >= tail.size() && r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0;
    };
    switch (r.status) {
    case 0:
        EXPECT_EQ(r.err.rfind("xlsexport: wrote " + target + " (", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(now, complete);
        break;
    case 1:
        EXPECT_EQ(now, earlier) << r.err;
        EXPECT_EQ(r.err.find("in place"), std::string::npos) << r.err;
        break;
    case 4:
        if (endsWith(emptied)) {
            EXPECT_TRUE(now.empty()) << r.err;
        } else if (endsWith(cut)) {
            EXPECT_FALSE(now.empty()) << r.err;
        } else {
            ADD_FAILURE() << "the message does not say what the file holds: " << r.err;
        }
        break;
    default:
        ADD_FAILURE() << "exit status " << r.status << ": " << r.err;
    }
    EXPECT_EQ(r.err.rfind(r.status == 0 ? "" : "xlsexport: ", 0), 0u) << r.err;
    if (r.status != 0) {
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_EQ(testsupport::ListFolder(folder), std::vector<std::string>{"sheet.xls"});
}

}  // namespace

// A folder that takes no new file (its second open, the new file's, refused
// as an immutable folder refuses it): the earlier file is written in place.
// Every later call failed in turn, small (one buffer, written at the end)
// and past half a buffer (written behind by the stream's thread).
TEST_F(FaultSweep, EveryCallOfASaveWrittenInPlaceFailedInTurnSaysWhatTheFileHolds) {
    const Bytes earlier(300, 0x42);
    const std::string inPlace = "open:2:EACCES";
    std::map<int, int> tally;
    int runs = 0;
    for (const std::string query : {"SELECT * FROM t LIMIT 200", "SELECT * FROM t"}) {
        SCOPED_TRACE(query);
        std::remove(target.c_str());
        Report clean;
        ASSERT_EQ(Run("portable", "", clean, query).status, 0);
        const Bytes complete = testsupport::ReadFileBytes(target);
        testsupport::WriteFileBytes(target, earlier);
        Report counted;
        const ProgramResult whole = Run("portable", inPlace, counted, query);
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(testsupport::ReadFileBytes(target), complete);
        ASSERT_EQ(counted.counts["rename"] + counted.counts["renameat2"], 0) << "not written in place";
        if (complete.size() > 512 * 1024) {
            EXPECT_GT(counted.counts["write"], 1) << "the file must pass the stream's buffer";
        }
        for (const auto& c : Calls) {
            for (long nth = std::string(c.call) == "open" ? 3 : 1; nth <= counted.counts[c.call]; ++nth) {
                for (const char* error : c.errors) {
                    const std::string fault = std::string(c.call) + ":" + std::to_string(nth) + ":" + error;
                    SCOPED_TRACE(fault);
                    testsupport::WriteFileBytes(target, earlier);
                    Report report;
                    const ProgramResult r = Run("portable", inPlace + "," + fault, report, query);
                    ++runs;
                    EXPECT_TRUE(report.injected || MayNotBeReached(c.call));
                    ExpectInPlacePromise(r, target, folder, earlier, complete, tally);
                }
            }
        }
    }
    std::printf("%d runs in place: exit 0 %d, exit 1 %d, exit 4 %d\n", runs, tally[0], tally[1], tally[4]);
    EXPECT_GT(tally[4], 0);
}

// The source failing part-way through a save written in place: before the
// stream's buffer filled (the file emptied), past half of it, and past a
// whole buffer (the file holds its first part).
TEST_F(FaultSweep, ASourceFailingPartWayThroughASaveWrittenInPlaceSaysWhatTheFileHolds) {
    const Bytes earlier(300, 0x42);
    std::remove(target.c_str());
    Report clean;
    ASSERT_EQ(Run("portable", "", clean).status, 0);
    const Bytes complete = testsupport::ReadFileBytes(target);
    ASSERT_GT(complete.size(), 1024u * 1024u);
    std::map<int, int> tally;
    // About 110 bytes a record: 512 KiB at about record 4800, 1 MiB at about 9500.
    for (const int failAt : {20, 6000, 14000}) {
        SCOPED_TRACE(failAt);
        testsupport::WriteFileBytes(target, earlier);
        Report report;
        const ProgramResult r = Run("portable", "open:2:EACCES", report,
                                    "SELECT n, a, b, c, d, e, CASE WHEN n >= " + std::to_string(failAt) +
                                        " THEN abs(-9223372036854775807 - 1) ELSE n END FROM t");
        ExpectInPlacePromise(r, target, folder, earlier, complete, tally);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err.rfind("xlsexport: At row " + std::to_string(failAt + 1) + ": integer overflow; ", 0), 0u)
            << r.err;
        EXPECT_EQ(r.err.find(" was emptied") != std::string::npos, failAt < 9000) << r.err;
    }
}

namespace {

// "a", "a and b", "a, b and c", as the tool's messages list files.
std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return list;
}

}  // namespace

// The publishing of a save of several files (the parts of a split export)
// and of a workbook of several sheets, over an earlier set of files: each
// call on the folder that publishing makes (the folder's open, sync and
// close, each rename; and every one before them) failed in turn. What the
// status and the message say holds must be what the files hold: 0 and 3
// every part the new one, complete (no record written nowhere); 1 every
// earlier file byte for byte; 5 each part either, named as what it is.
TEST_F(FaultSweep, EveryFolderCallOfASetsPublishingFailedInTurnSaysWhatHolds) {
    testsupport::ExecuteSQLite(db, "CREATE TABLE many (n INTEGER);"
                                   "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 50000)"
                                   " INSERT INTO many SELECT n FROM s;");
    const std::vector<std::string> parts = {target, folder + "/sheet-2.xls", folder + "/sheet-3.xls",
                                            folder + "/sheet-4.xls"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::size_t files;    // of parts
        std::size_t earlier;  // of them, with an earlier file
    } sets[] = {
        {"a split over four earlier parts", {"--layout", "portable", "--split", db, "SELECT n FROM many", target}, 4, 4},
        {"a split over three earlier parts", {"--layout", "portable", "--split", db, "SELECT n FROM many", target}, 4, 3},
        {"a workbook of two sheets",
         {"--layout", "workbook", db, target, "--sheet", "All", "SELECT n FROM many", "--sheet", "Even",
          "SELECT n FROM many WHERE n % 2 = 0"},
         1, 1},
    };
    const auto earlierBytes = [](std::size_t part) { return Bytes(100 * (part + 1), static_cast<unsigned char>(0x11 * (part + 1))); };
    std::map<int, int> tally;
    for (const auto& set : sets) {
        SCOPED_TRACE(set.what);
        const auto lay = [&] {
            for (const std::string& name : testsupport::ListFolder(folder)) std::remove((folder + "/" + name).c_str());
            for (std::size_t i = 0; i < set.earlier; ++i) testsupport::WriteFileBytes(parts[i], earlierBytes(i));
        };
        const std::vector<std::string> names(parts.begin(), parts.begin() + static_cast<long>(set.files));
        std::vector<std::string> listed;
        for (const std::string& name : names) listed.push_back(name.substr(folder.size() + 1));
        std::sort(listed.begin(), listed.end());  // every part, as a clean run leaves them
        const auto run = [&](const std::string& faults, Report& report) {
            const std::string reportFile = dir.File("report");
            std::remove(reportFile.c_str());
            std::vector<std::string> argv = {"timeout", "60", XLSEXPORT, "-q"};
            argv.insert(argv.end(), set.args.begin(), set.args.end());
            const ProgramResult r = testsupport::RunProgram(
                argv, {"LD_PRELOAD=" XLS_FAULT_SHIM, "XLS_FAULT_DIR=" + folder, "XLS_FAULT=" + faults,
                       "XLS_FAULT_REPORT=" + reportFile, "ASAN_OPTIONS=verify_asan_link_order=0"});
            report = ReadReport(reportFile);
            return r;
        };
        lay();
        Report counted;
        const ProgramResult clean = run("", counted);
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(testsupport::ListFolder(folder), listed);
        std::vector<Bytes> complete;
        for (const std::string& name : names) complete.push_back(testsupport::ReadFileBytes(name));
        ASSERT_GT(counted.counts["rename"] + counted.counts["renameat2"], 0);
        for (const char* call : {"open", "fsync", "close", "rename", "renameat2"}) {
            for (long nth = 1; nth <= counted.counts[call]; ++nth) {
                const std::string fault = std::string(call) + ":" + std::to_string(nth) + ":EIO";
                SCOPED_TRACE(fault);
                lay();
                Report report;
                const ProgramResult r = run(fault, report);
                ++tally[r.status];
                EXPECT_TRUE(report.injected);
                // What each part holds: the new one, the earlier one, or none.
                std::vector<std::string> isNew, isEarlier, isAbsent;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    struct stat st {};
                    const bool exists = ::stat(names[i].c_str(), &st) == 0;
                    const Bytes now = exists ? testsupport::ReadFileBytes(names[i]) : Bytes();
                    if (exists && now == complete[i]) isNew.push_back(names[i]);
                    else if (exists && i < set.earlier && now == earlierBytes(i)) isEarlier.push_back(names[i]);
                    else if (!exists && i >= set.earlier) isAbsent.push_back(names[i]);
                    else ADD_FAILURE() << names[i] << " is neither the new file complete nor the earlier one";
                }
                // Nothing beside the parts: no unfinished file left behind.
                std::vector<std::string> present;
                for (const auto* held : {&isNew, &isEarlier})
                    for (const std::string& name : *held) present.push_back(name.substr(folder.size() + 1));
                std::sort(present.begin(), present.end());
                EXPECT_EQ(testsupport::ListFolder(folder), present);
                if (r.status != 0) {
                    EXPECT_EQ(r.err.rfind("xlsexport: ", 0), 0u) << r.err;
                    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
                }
                switch (r.status) {
                case 0:
                    EXPECT_EQ(r.err, "");
                    EXPECT_EQ(isNew, names);
                    break;
                case 1:
                    EXPECT_FALSE(report.renamedBefore) << "exit 1 after a part took its name: " << r.err;
                    EXPECT_TRUE(isNew.empty()) << r.err;
                    break;
                case 3:
                    EXPECT_EQ(isNew, names) << "a part given up while the status says written: " << r.err;
                    EXPECT_EQ(r.err, "xlsexport: " +
                                         (names.size() == 1
                                              ? target + " was saved, but its folder could not be synced: Input/output "
                                                         "error; the file may not survive a power cut\n"
                                              : NameList(names) + " were saved, but their folder could not be synced: "
                                                                  "Input/output error; the files may not survive a "
                                                                  "power cut\n"));
                    break;
                case 5: {
                    EXPECT_FALSE(isNew.empty()) << r.err;
                    EXPECT_NE(isNew.size(), names.size()) << r.err;
                    // The message ends by naming each part as what it holds.
                    std::string holds;
                    const auto clause = [&](const std::vector<std::string>& n, const char* one, const char* many) {
                        if (!n.empty()) holds += (holds.empty() ? "" : "; ") + NameList(n) + (n.size() == 1 ? one : many);
                    };
                    clause(isNew, " is new", " are new");
                    clause(isEarlier, " is the earlier file", " are the earlier files");
                    clause(isAbsent, " does not exist", " do not exist");
                    const std::string tail = "; the set is mixed: " + holds + "\n";
                    EXPECT_TRUE(r.err.size() > tail.size() &&
                                r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
                        << r.err << "wanted the end: " << tail;
                    break;
                }
                default:
                    ADD_FAILURE() << "exit status " << r.status << ": " << r.err;
                }
            }
        }
    }
    std::printf("publishing: exit 0 %d, exit 1 %d, exit 3 %d, exit 5 %d\n", tally[0], tally[1], tally[3], tally[5]);
    EXPECT_GT(tally[3], 0) << "no folder sync after the renames was failed";
    EXPECT_GT(tally[5], 0) << "no rename after another part's was failed";
}
