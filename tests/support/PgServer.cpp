/*
 * Starts a private PostgreSQL server for the tests and gives clients the way in. The constructor
 * picks the newest installed server programs, registers a pg_ctl stop with the folder before
 * anything can start, writes the password file, runs initdb and pg_ctl start as the server user,
 * then creates the database xlstest through psql. The server listens only on a socket in the
 * folder. Uri and Sql both name the folder as the host, so every client reaches that socket.
 */
#include "PgServer.h"

#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin.
std::string ServerBinaries() {
    std::string best;
    std::error_code ignored;
    // A missing /usr/lib/postgresql only sets the ignored error code, so the loop runs zero times
    // and the result stays empty.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string bin = entry.path().string() + "/bin";
        // Of the folders holding an initdb, the one whose path compares greatest as a string wins.
        if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
    }
    return best;
}

}  // namespace

PgServer::PgServer() {
    bin_ = ServerBinaries();
    if (bin_.empty()) throw std::runtime_error("no PostgreSQL server is installed (postgresql-15)");
    const std::string& folder = folder_.Path();
    const std::string data = folder + "/data";
    // The stop is registered before initdb runs, so the watchdog can also stop a server that got
    // started but left the constructor by a throw.
    folder_.StopWith(folder_.AsServerUser({bin_ + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"}));
    folder_.WriteOwnedFile("pw", password_);
    // initdb reads the superuser's password from the pw file written just above.
    CheckRan(RunProgram(folder_.AsServerUser({bin_ + "/initdb", "-D", data, "-U", "xlstest", "--pwfile=" + folder + "/pw",
                                              "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"})),
             "initdb");
    CheckRan(RunProgram(folder_.AsServerUser({bin_ + "/pg_ctl", "-D", data, "-l", folder + "/server.log", "-w", "-o",
                                              "-k " + folder + " -c listen_addresses= -c fsync=off", "start"})),
             "pg_ctl start");
    Sql("CREATE DATABASE xlstest", "postgres");
}

std::string PgServer::Uri(const std::string& database, bool withPassword) const {
    return "postgresql://xlstest" + (withPassword ? ":" + password_ : std::string()) + "@/" + database +
           "?host=" + folder_.Path();
}

int PgServer::Pid() const {
    // postmaster.pid's first line is the postmaster's pid.
    return std::stoi(ReadFileText(folder_.Path() + "/data/postmaster.pid"));
}

std::string PgServer::Sql(const std::string& sql, const std::string& database) const {
    // -A and -t give unaligned rows with no heading or footer. ON_ERROR_STOP makes a failing
    // statement end psql with a nonzero status, so CheckRan throws.
    const ProgramResult r = RunProgram({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                                        folder_.Path(), "-U", "xlstest", "-d", database, "-c", sql},
                                       {"PGPASSWORD=" + password_});
    CheckRan(r, "psql " + sql.substr(0, 60));
    return r.out;
}

}  // namespace testsupport
