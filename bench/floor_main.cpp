// One floor as a program of its own, linked to its one client library, so
// that it starts as a plain program reading that database does:
//
//   bench_floor_sqlite DATABASE [OUT BYTES]
//   bench_floor_postgresql URI [OUT BYTES]
//   bench_floor_mariadb SOCKET PASSWORD [OUT BYTES]
//
// reads the rows of "SELECT * FROM t" and throws them away. With OUT and
// BYTES, a durable file of BYTES bytes follows the read, made the plain way:
// written to a new file beside OUT 64 KiB at a time (a small buffer, so few
// page faults), fsync, close, rename over OUT, fsync of the folder. That is
// what any program that has read its rows pays on this disk to leave a file
// of that size that survives a power cut.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "Floors.h"

namespace {

void WriteDurably(const std::string& out, std::size_t bytes) {
    const std::string temp = out + ".floor";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + temp);
    constexpr std::size_t Chunk = 64 * 1024;
    const std::unique_ptr<char[]> buffer(new char[Chunk]);
    std::memset(buffer.get(), 'x', Chunk);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::write(fd, buffer.get(), std::min(Chunk, bytes - done));
        if (n <= 0) throw std::runtime_error("cannot write " + temp);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), out.c_str()) != 0)
        throw std::runtime_error("cannot complete " + out);
    const auto slash = out.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0) throw std::runtime_error("cannot sync the folder of " + out);
    ::close(folder);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(XLS_FLOOR_MARIADB)
    constexpr int SourceArgs = 2;
#else
    constexpr int SourceArgs = 1;
#endif
    if (argc != 1 + SourceArgs && argc != 3 + SourceArgs) {
        std::fprintf(stderr, "Usage: %s SOURCE... [OUT BYTES]\n", argv[0]);
        return 2;
    }
    try {
#if defined(XLS_FLOOR_SQLITE)
        benchfloor::ReadSQLiteRows(argv[1]);
#elif defined(XLS_FLOOR_POSTGRESQL)
        benchfloor::ReadPostgreSQLRows(argv[1]);
#elif defined(XLS_FLOOR_MARIADB)
        benchfloor::ReadMariaDBBinary({argv[1], argv[2]}, "SELECT * FROM t");
#endif
        if (argc == 3 + SourceArgs)
            WriteDurably(argv[1 + SourceArgs], std::strtoull(argv[2 + SourceArgs], nullptr, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
