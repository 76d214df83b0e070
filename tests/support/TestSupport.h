// Helpers shared by the tests: scratch folders, file bytes, and a reader of
// the worksheet's record structure that is independent of the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
bool PathExists(const std::string& path);
// The names in a folder (hidden ones too), sorted.
std::vector<std::string> ListFolder(const std::string& path);

// Sends signal to the process pid and to every process descended from it
// (as /proc shows them now), parents first.
void SignalProcessTree(int pid, int signal);
// The parent of the process pid (0 when it is gone).
int ParentProcess(int pid);

// "09 08 06 00": bytes as hex, for readable failure messages.
std::string Hex(const Bytes& bytes);

// One record as it stands in the file.
struct Record {
    std::uint16_t id = 0;
    Bytes data;
};

// A cell record taken apart.
struct Cell {
    std::uint16_t id = 0;
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    Bytes attributes;  // 3 bytes
    std::uint16_t word = 0;   // INTEGER
    double number = 0;        // NUMBER
    std::string text;         // LABEL
};

// Splits bytes into records up to and including the first EOF record.
// Throws std::runtime_error on a truncated record.
std::vector<Record> ParseRecords(const Bytes& bytes, std::size_t* consumed = nullptr);
// The cell records of a file (INTEGER, NUMBER, LABEL), checking each length.
Cell ParseCell(const Record& record);
std::vector<Cell> ParseCells(const std::vector<Record>& records);

// What a program run by RunProgram did.
struct ProgramResult {
    int status = -1;       // exit status, or 128 + the signal that ended it
    std::string out, err;  // what it wrote to standard output and error
};

// Runs a program (found on PATH) with these arguments and extra environment
// entries ("NAME=value"), no shell in between, and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

// Starts a program as RunProgram does, without waiting; Wait() collects it.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    int Pid() const { return pid_; }
    ProgramResult Wait();

private:
    int pid_ = -1;
    int out_ = -1, err_ = -1;
    bool waited_ = false;
};

// Runs tests/tools/xls_dump.py (xlrd) over a file, with the labels' bytes as
// they stand (Latin-1) or, asRead, decoded in the code page the file names.
ProgramResult RunXlrdDump(const std::string& path, bool asRead);

// Runs the system python3's xlrd over a file; each line of the result is
// "row<TAB>col<TAB>type<TAB>value" for every non-empty cell, or "ERROR<TAB>message".
std::vector<std::string> ReadWithXlrd(const std::string& path);
// The lines ReadWithXlrd gives for a text cell and for a number cell (repr is
// Python's: "1.0", "-0.125").
std::string XlrdText(int row, int col, const std::string& text);
std::string XlrdNumber(int row, int col, const std::string& repr);
// The line for a number cell that xlrd types as a date (its format is one).
std::string XlrdDate(int row, int col, const std::string& repr);

}  // namespace testsupport
