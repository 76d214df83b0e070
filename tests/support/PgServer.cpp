#include "PgServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "TestSupport.h"

namespace testsupport {

namespace {

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin.
std::string ServerBinaries() {
    std::string best;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string bin = entry.path().string() + "/bin";
        if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
    }
    return best;
}

// The server refuses to run as root: as root, run its programs as postgres
// (the account the server's package makes) or nobody.
const passwd* ServerUser() {
    if (::geteuid() != 0) return nullptr;
    if (const passwd* pw = ::getpwnam("postgres")) return pw;
    return ::getpwnam("nobody");
}

std::vector<std::string> AsServerUser(std::vector<std::string> argv) {
    if (const passwd* pw = ServerUser()) argv.insert(argv.begin(), {"runuser", "-u", pw->pw_name, "--"});
    return argv;
}

void Check(const ProgramResult& r, const std::string& what) {
    if (r.status != 0) throw std::runtime_error(what + " failed: " + r.err + r.out);
}

}  // namespace

PgServer::PgServer() {
    bin_ = ServerBinaries();
    if (bin_.empty()) throw std::runtime_error("no PostgreSQL server is installed (postgresql-15)");
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xlspg.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    if (const passwd* pw = ServerUser()) {
        if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
    const std::string data = folder_ + "/data";

    // The watchdog: waits for this process to close its pipe (or to die), then
    // stops the server and removes the folder.
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipe[1]);
        ::setsid();  // a Ctrl-C or kill of the test's process group leaves it to finish
        char c;
        while (::read(pipe[0], &c, 1) > 0) {
        }
        RunProgram(AsServerUser({bin_ + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"}));
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        ::_exit(0);
    }
    ::close(pipe[0]);
    ::fcntl(pipe[1], F_SETFD, FD_CLOEXEC);
    watchdog_ = pipe[1];
    watchdogPid_ = pid;

    const std::string pwfile = folder_ + "/pw";
    WriteFileBytes(pwfile, Bytes(password_.begin(), password_.end()));
    if (const passwd* pw = ServerUser()) ::chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid);
    Check(RunProgram(AsServerUser({bin_ + "/initdb", "-D", data, "-U", "xlstest", "--pwfile=" + pwfile,
                                   "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"})),
          "initdb");
    Check(RunProgram(AsServerUser({bin_ + "/pg_ctl", "-D", data, "-l", folder_ + "/server.log", "-w", "-o",
                                   "-k " + folder_ + " -c listen_addresses= -c fsync=off", "start"})),
          "pg_ctl start");
    Sql("CREATE DATABASE xlstest", "postgres");
}

PgServer::~PgServer() {
    ::close(watchdog_);
    int status = 0;
    ::waitpid(watchdogPid_, &status, 0);
}

std::string PgServer::Uri(const std::string& database, bool withPassword) const {
    return "postgresql://xlstest" + (withPassword ? ":" + password_ : std::string()) + "@/" + database +
           "?host=" + folder_;
}

std::string PgServer::Sql(const std::string& sql, const std::string& database) const {
    const ProgramResult r = RunProgram({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                                        folder_, "-U", "xlstest", "-d", database, "-c", sql},
                                       {"PGPASSWORD=" + password_});
    Check(r, "psql " + sql.substr(0, 60));
    return r.out;
}

}  // namespace testsupport
