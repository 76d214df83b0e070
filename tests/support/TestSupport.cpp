/*
 * Implements the shared test helpers: a self-removing scratch folder, whole-file reads and writes,
 * and a /proc walk that signals a process tree. It also holds a splitter of little-endian BIFF
 * records and cell records, and a runner that spawns a program and collects its output through
 * pipes with poll. The xlrd helpers run the dump script by its fixed path and build the lines that
 * tests compare its output with.
 */
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef XLS_TEST_TOOLS_DIR
#error "XLS_TEST_TOOLS_DIR must name the folder of the test tools"
#endif

namespace testsupport {

namespace {

// The little-endian 16-bit value at at: bytes 09 08 give 0x0809. at() throws std::out_of_range
// past the end.
std::uint16_t Word(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xlstest.XXXXXX";
    // mkdtemp needs a writable, NUL-terminated buffer, because it rewrites the Xs in place.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restores the owner's permissions on the top folder first, so remove_all can enter it even if
    // a test took them away. Errors are ignored, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileText(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A failed open and a failed write both leave out failed, so one check after the write covers
    // both.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int ParentProcess(int pid) {
    // The field after the name in /proc/N/stat (the name is in parentheses
    // and may hold blanks), after the state.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The last ')' is taken because a name holding ')' would mislead the first one.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state;
    int parent = 0;
    // "1234 (a b) S 1" leaves " S 1": state 'S', parent 1. A missing process or an unparsable line
    // gives 0.
    return rest >> state >> parent ? parent : 0;
}

// Takes a snapshot of every numeric /proc entry with its parent. It then grows tree breadth-first:
// each process's children are appended after it, so parents are signalled before their children.
// Processes started after the snapshot are missed.
void SignalProcessTree(int pid, int signal) {
    std::vector<std::pair<int, int>> parentOf;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        parentOf.emplace_back(std::stoi(name), ParentProcess(std::stoi(name)));
    }
    std::vector<int> tree{pid};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [child, parent] : parentOf)
            if (parent == tree[i]) tree.push_back(child);
    for (const int p : tree) ::kill(p, signal);
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte becomes two uppercase hex digits, with a space before all but the first; cell
        // holds " XX" and its NUL. {9, 8, 6, 0} gives "09 08 06 00".
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        out += cell;
    }
    return out;
}

// Each record is a 2-byte id, a 2-byte length, then that many bytes: 09 08 02 00 AA BB gives id
// 0x0809 with data AA BB, and at moves to 6. Parsing stops after the EOF record, so consumed marks
// where any following bytes begin.
std::vector<Record> ParseRecords(const Bytes& bytes, std::size_t* consumed) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Subtracting at from the size, rather than adding to at, keeps the bounds checks from
        // overflowing.
        if (bytes.size() - at < 4) throw std::runtime_error("truncated record head");
        Record r;
        r.id = Word(bytes, at);
        const std::uint16_t length = Word(bytes, at + 2);
        at += 4;
        if (bytes.size() - at < length) throw std::runtime_error("truncated record data");
        r.data.assign(bytes.begin() + static_cast<long>(at),
                      bytes.begin() + static_cast<long>(at + length));
        at += length;
        records.push_back(std::move(r));
        if (records.back().id == 0x000A) break;
    }
    if (consumed) *consumed = at;
    return records;
}

// Data bytes 0-1 hold the row, 2-3 the column and 4-6 the attributes; the value follows from byte
// 7 in a layout fixed by the id.
Cell ParseCell(const Record& r) {
    if (r.data.size() < 7) throw std::runtime_error("cell record too short");
    Cell c;
    c.id = r.id;
    c.row = Word(r.data, 0);
    c.col = Word(r.data, 2);
    c.attributes.assign(r.data.begin() + 4, r.data.begin() + 7);
    switch (r.id) {
    case 0x0002:
        if (r.data.size() != 9) throw std::runtime_error("INTEGER length");
        c.word = Word(r.data, 7);
        break;
    case 0x0003: {
        if (r.data.size() != 15) throw std::runtime_error("NUMBER length");
        std::uint64_t bits = 0;
        // Gathers bytes 7 to 14, lowest first, into a 64-bit integer and copies its bits into
        // number.
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | r.data[7 + static_cast<std::size_t>(i)];
        std::memcpy(&c.number, &bits, sizeof bits);
        break;
    }
    case 0x0004:
        // Byte 7 is the text length, and the record must end right after the text: "AB" makes 10
        // bytes. The bytes are kept undecoded.
        if (r.data.size() != 8u + r.data[7]) throw std::runtime_error("LABEL length");
        c.text.assign(r.data.begin() + 8, r.data.end());
        break;
    default:
        throw std::runtime_error("not a cell record");
    }
    return c;
}

std::vector<Cell> ParseCells(const std::vector<Record>& records) {
    std::vector<Cell> cells;
    for (const Record& r : records)
        if (r.id == 0x0002 || r.id == 0x0003 || r.id == 0x0004) cells.push_back(ParseCell(r));
    return cells;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2], err[2];
    // The dup2 copies onto descriptors 1 and 2 lose O_CLOEXEC, so those are the only pipe ends the
    // program keeps after exec. Standard input reads /dev/null.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The extra entries are placed ahead of the inherited environment.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp searches PATH for args[0] and returns an error number rather than setting
    // errno, hence strerror(rc).
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) {
        ::close(out_);
        ::close(err_);
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
    }
}

// A program never waited on is killed, then reaped and its pipes closed by Wait.
RunningProgram::~RunningProgram() {
    if (!waited_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

// Drains both pipes in one poll loop, so a program that fills one pipe while this process waits on
// the other cannot stall. POLLHUP and POLLERR count as readable, so a pipe whose read returns 0 or
// fails is closed, and the loop ends when both are.
ProgramResult RunningProgram::Wait() {
    ProgramResult result;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    // A program ended by SIGKILL gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return RunningProgram(argv, env).Wait();
}

ProgramResult RunXlrdDump(const std::string& path, bool asRead) {
    // Debian's own python3 carries python3-xlrd; a python3 earlier on PATH may not.
    std::vector<std::string> argv = {"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xls_dump.py"};
    if (asRead) argv.push_back("--as-read");
    argv.push_back(path);
    return RunProgram(argv);
}

std::vector<std::string> ReadWithXlrd(const std::string& path) {
    const ProgramResult r = RunXlrdDump(path, false);
    // Standard error is appended after standard output, so ERROR lines and tracebacks appear among
    // the lines. A trailing newline adds no empty last line.
    const std::string output = r.out + r.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Writes the text as lowercase hex byte pairs: XlrdText(0, 1, "AB") gives "0\t1\ttext\t4142".
std::string XlrdText(int row, int col, const std::string& text) {
    std::string hex;
    char two[3];
    for (unsigned char c : text) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return std::to_string(row) + "\t" + std::to_string(col) + "\ttext\t" + hex;
}

// repr is used as given, so it must match Python's output exactly ("1.0", not "1").
std::string XlrdNumber(int row, int col, const std::string& repr) {
    return std::to_string(row) + "\t" + std::to_string(col) + "\tnumber\t" + repr;
}

std::string XlrdDate(int row, int col, const std::string& repr) {
    return std::to_string(row) + "\t" + std::to_string(col) + "\tdate\t" + repr;
}

}  // namespace testsupport
