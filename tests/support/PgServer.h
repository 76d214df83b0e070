// A throwaway PostgreSQL server for one test program: initdb into a temporary
// folder, listening only on a Unix socket there (no TCP), run as an
// unprivileged user when the tests run as root, stopped and removed by the
// folder's watchdog.
#pragma once

#include <string>

#include "ServerFolder.h"

namespace testsupport {

class PgServer {
public:
    // Starts the server; throws std::runtime_error saying why it could not.
    PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The folder of the server's socket: its "host".
    const std::string& SocketDir() const { return folder_.Path(); }
    // The superuser's password (password authentication is on).
    const std::string& Password() const { return password_; }
    // A URI for the database, with the superuser and, unless withPassword is
    // false, the password.
    std::string Uri(const std::string& database = "xlstest", bool withPassword = true) const;
    // The server's main process (the postmaster, whose children serve the
    // connections), from its pid file.
    int Pid() const;
    // Runs SQL through psql; throws with psql's message when it fails.
    std::string Sql(const std::string& sql, const std::string& database = "xlstest") const;

private:
    ServerFolder folder_{"xlspg", "postgres"};
    std::string bin_, password_ = "s3cret-Pw.42";
};

}  // namespace testsupport
