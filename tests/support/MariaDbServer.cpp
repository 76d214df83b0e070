/*
 * Starts a private MariaDB server in a temporary folder. It builds a data directory, starts
 * mariadbd in the background on a Unix socket with no networking, waits up to a minute for a ping,
 * then creates the xlstest database and user. The folder's stop command kills the server with
 * SIGKILL by its pid file and waits until it is gone. Uri, Pid and Sql rely on socket_ and
 * pidFile_, set first in the constructor.
 */
#include "MariaDbServer.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

MariaDbServer::MariaDbServer() {
    const std::string& folder = folder_.Path();
    const std::string data = folder + "/data", pid = folder + "/pid";
    socket_ = folder + "/sock";
    pidFile_ = pid;
    if (!PathExists("/usr/sbin/mariadbd")) throw std::runtime_error("no MariaDB server is installed (mariadb-server)");
    // Killed at once, as an immediate stop: the data goes with the folder.
    folder_.StopWith({"sh", "-c", "p=$(cat " + pid + " 2>/dev/null) && kill -9 $p && "
                                  "while kill -0 $p 2>/dev/null; do sleep 0.05; done"});
    // Its temporary tables in its own folder, not the machine's /tmp, which
    // other servers and the tests' clean-ups share.
    const std::string tmp = folder + "/tmp";
    CheckRan(RunProgram(folder_.AsServerUser({"mkdir", tmp})), "mkdir");
    CheckRan(RunProgram(folder_.AsServerUser({"mariadb-install-db", "--no-defaults", "--datadir=" + data,
                                              "--auth-root-authentication-method=normal", "--skip-test-db",
                                              "--skip-name-resolve", "--tmpdir=" + tmp})),
             "mariadb-install-db");
    // In the background, its output to its own log: the shell returns at once.
    std::vector<std::string> start = {"sh", "-c", "\"$@\" >/dev/null 2>&1 </dev/null &", "sh"};
    // "sh" fills $0 of the script, so "$@" expands to the server command and its options.
    for (const std::string& a :
         folder_.AsServerUser({"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + data, "--socket=" + socket_,
                               "--tmpdir=" + tmp, "--skip-networking", "--pid-file=" + pid, "--log-error=" + folder + "/server.log",
                               "--innodb-buffer-pool-size=32M", "--innodb-flush-log-at-trx-commit=0",
                               "--character-set-server=utf8mb4", "--collation-server=utf8mb4_general_ci"}))
        start.push_back(a);
    CheckRan(RunProgram(start), "mariadbd");
    // Pings over the socket every 100 ms; after 60 seconds it throws with the server's log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const ProgramResult ping =
            RunProgram({"mariadb-admin", "--no-defaults", "-S", socket_, "-u", "root", "--silent", "ping"});
        if (ping.status == 0) break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("mariadbd did not start: " + ReadFileText(folder + "/server.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Run as root over the socket, against the built-in mysql database.
    Sql("CREATE DATABASE xlstest CHARACTER SET utf8mb4; CREATE USER xlstest@localhost IDENTIFIED BY '" + password_ +
            "'; GRANT ALL ON xlstest.* TO xlstest@localhost",
        "mysql");
}

std::string MariaDbServer::Uri(const std::string& database, bool withPassword) const {
    return "mysql://xlstest" + (withPassword ? ":" + password_ : std::string()) + "@/" + database +
           "?socket=" + socket_;
}

int MariaDbServer::Pid() const { return std::stoi(ReadFileText(pidFile_)); }

// -N and -B make the output bare tab-separated rows with no column names. The label passed to
// CheckRan holds only the first 60 characters of the statement.
std::string MariaDbServer::Sql(const std::string& sql, const std::string& database) const {
    const ProgramResult r =
        RunProgram({"mariadb", "--no-defaults", "--default-character-set=utf8mb4", "-S", socket_, "-u", "root",
                    "-N", "-B", database, "-e", sql});
    CheckRan(r, "mariadb " + sql.substr(0, 60));
    return r.out;
}

}  // namespace testsupport
