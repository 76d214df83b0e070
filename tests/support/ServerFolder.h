// The part every throwaway database server of the tests shares: a temporary
// folder owned by the account the server runs as (servers refuse to run as
// root), and a watchdog process that, when this object goes or the test
// program dies in any way, runs the server's stop command and removes the
// folder, so nothing stays behind and nothing else on the machine is used.
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

class ServerFolder {
public:
    // A folder named prefix.XXXXXX under TMPDIR (or /tmp); account is the
    // server's own (postgres, mysql), or nobody when it does not exist; the
    // account is used only when the tests run as root. Throws
    // std::runtime_error saying why it cannot.
    ServerFolder(const std::string& prefix, const std::string& account);
    ~ServerFolder();
    ServerFolder(const ServerFolder&) = delete;
    ServerFolder& operator=(const ServerFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The command that stops the server, run by the watchdog at the end.
    // Set it before the server starts.
    void StopWith(const std::vector<std::string>& argv);
    // argv run as the server's account (through runuser) when the tests run as root.
    std::vector<std::string> AsServerUser(std::vector<std::string> argv) const;
    // A file in the folder, owned by the server's account.
    void WriteOwnedFile(const std::string& name, const std::string& text) const;

private:
    std::string path_, user_;
    int watchdog_ = -1;  // the write end of the watchdog's pipe
    int watchdogPid_ = -1;
};

// Throws std::runtime_error with the program's output when it failed.
void CheckRan(const ProgramResult& r, const std::string& what);

}  // namespace testsupport
