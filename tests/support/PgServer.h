// A throwaway PostgreSQL server for one test program: initdb into a temporary
// folder, listening only on a Unix socket there (no TCP), run as an
// unprivileged user when the tests run as root. A watchdog process stops it
// and removes the folder when this object goes, or when the test program dies
// in any way, so nothing stays behind and nothing else on the machine is used.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class PgServer {
public:
    // Starts the server; throws std::runtime_error saying why it could not.
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The folder of the server's socket: its "host".
    const std::string& SocketDir() const { return folder_; }
    // The superuser's password (password authentication is on).
    const std::string& Password() const { return password_; }
    // A URI for the database, with the superuser and, unless withPassword is
    // false, the password.
    std::string Uri(const std::string& database = "xlstest", bool withPassword = true) const;
    // Runs SQL through psql; throws with psql's message when it fails.
    std::string Sql(const std::string& sql, const std::string& database = "xlstest") const;

private:
    std::string bin_, folder_, password_ = "s3cret-Pw.42";
    int watchdog_ = -1;     // the write end of the watchdog's pipe
    int watchdogPid_ = -1;
};

}  // namespace testsupport
