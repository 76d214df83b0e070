/*
 * Makes a scratch folder for a throwaway server and forks a watchdog child that blocks reading a
 * pipe whose only write end this object holds. When the destructor closes that end, or the test
 * process dies and the kernel closes it, the child's read returns 0. The child then runs whatever
 * argv StopWith left in the folder's .stop file, removes the folder and exits, and the destructor
 * reaps it. When running as root, the folder, AsServerUser's commands and WriteOwnedFile's files
 * all go to one account.
 */
#include "ServerFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "TestSupport.h"

namespace testsupport {

namespace {

// The stop command, one argument per line, in the folder.
constexpr const char* StopFile = "/.stop";

// Splits the .stop file at each newline into arguments; with no file the vector is empty and the
// watchdog runs nothing. "a\nb\n" gives {"a", "b"}: the loop stops when at reaches the size, so a
// trailing newline adds no empty argument.
std::vector<std::string> ReadStopCommand(const std::string& folder) {
    std::vector<std::string> argv;
    if (!PathExists(folder + StopFile)) return argv;
    const std::string text = ReadFileText(folder + StopFile);
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        argv.push_back(text.substr(at, end - at));
    }
    return argv;
}

}  // namespace

void CheckRan(const ProgramResult& r, const std::string& what) {
    if (r.status != 0) throw std::runtime_error(what + " failed: " + r.err + r.out);
}

ServerFolder::ServerFolder(const std::string& prefix, const std::string& account) {
    // Only root switches account. The named one falls back to nobody; if neither exists, user_
    // stays empty and everything stays the caller's.
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam(account.c_str());
        if (!pw) pw = ::getpwnam("nobody");
        if (pw) user_ = pw->pw_name;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern then names the folder it
    // created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (!user_.empty()) {
        const passwd* pw = ::getpwnam(user_.c_str());
        if (::chown(path_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
    // The watchdog waits for this process to close its pipe (or to die).
    int pipe[2];
    // O_CLOEXEC keeps both ends out of programs this process spawns later; a copy of the write end
    // in one of them would keep the watchdog waiting after this object is gone.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only its own read end: a write end of an earlier folder's watchdog
        // kept here would keep that watchdog from ever seeing its pipe close.
        const unsigned own = static_cast<unsigned>(pipe[0]);
        // Closes every descriptor from 3 up except the own read end: first the ones below it, then
        // the ones above it, up to the highest possible.
        if (own > 3) ::close_range(3, own - 1, 0);
        ::close_range(own < 3 ? 3 : own + 1, ~0U, 0);
        ::setsid();  // a Ctrl-C or kill of the test's process group leaves it to finish
        char c;
        // read returns 0 only when no write end is open anywhere, that is, once the parent closed
        // it or exited; bytes read are ignored.
        while (::read(pipe[0], &c, 1) > 0) {
        }
        const std::vector<std::string> stop = ReadStopCommand(path_);
        if (!stop.empty()) RunProgram(stop);
        std::error_code ignored;
        // Errors are ignored so the child always reaches _exit, which skips the exit handlers and
        // destructors it inherited through fork.
        std::filesystem::remove_all(path_, ignored);
        ::_exit(0);
    }
    ::close(pipe[0]);
    watchdog_ = pipe[1];
    watchdogPid_ = pid;
}

// Closing the write end wakes the watchdog; waitpid blocks until it has stopped the server and
// removed the folder.
ServerFolder::~ServerFolder() {
    ::close(watchdog_);
    int status = 0;
    ::waitpid(watchdogPid_, &status, 0);
}

void ServerFolder::StopWith(const std::vector<std::string>& argv) {
    std::string text;
    // Joins the arguments with newlines, the separator ReadStopCommand splits on.
    for (const std::string& a : argv) text += (text.empty() ? "" : "\n") + a;
    WriteFileBytes(path_ + StopFile, Bytes(text.begin(), text.end()));
}

std::vector<std::string> ServerFolder::AsServerUser(std::vector<std::string> argv) const {
    if (!user_.empty()) argv.insert(argv.begin(), {"runuser", "-u", user_, "--"});
    return argv;
}

void ServerFolder::WriteOwnedFile(const std::string& name, const std::string& text) const {
    const std::string path = path_ + "/" + name;
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
    if (!user_.empty()) {
        const passwd* pw = ::getpwnam(user_.c_str());
        if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
}

}  // namespace testsupport
