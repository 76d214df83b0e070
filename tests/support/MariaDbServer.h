// A throwaway MariaDB server for one test program: mariadb-install-db into a
// temporary folder, listening only on a Unix socket there (no TCP), run as
// the mysql account when the tests run as root, stopped and removed by the
// folder's watchdog. Its database xlstest speaks utf8mb4.
#pragma once

#include <string>

#include "ServerFolder.h"

namespace testsupport {

class MariaDbServer {
public:
    // Starts the server; throws std::runtime_error saying why it could not.
    MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    const std::string& Socket() const { return socket_; }
    // The password of the user xlstest, who owns the database xlstest.
    const std::string& Password() const { return password_; }
    // A URI for the database as xlstest, with the password unless withPassword is false.
    std::string Uri(const std::string& database = "xlstest", bool withPassword = true) const;
    // The server's process, from its pid file.
    int Pid() const;
    // Runs SQL as root through the mariadb client (tab-separated rows, no
    // heading); throws with its message when it fails.
    std::string Sql(const std::string& sql, const std::string& database = "xlstest") const;

private:
    ServerFolder folder_{"xlsmaria", "mysql"};
    std::string socket_, pidFile_, password_ = "s3cret-My.42";
};

}  // namespace testsupport
