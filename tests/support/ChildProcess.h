// Child processes for tests: a piece of a test run as an unprivileged user (so
// that file permissions apply also when the tests run as root) or as it is (so
// that limits and signals aimed at it leave the test runner alone), and another
// program holding a lock on a file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

// Calls body in a child process and returns the string it returned
// ("unexpected: <message>" when it raised).
inline std::string RunInChild(const std::function<std::string()>& body, bool dropPrivileges = false) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        if (dropPrivileges && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            result = "setuid failed";
        } else {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("unexpected: ") + e.what();
            }
        }
        if (::write(fds[1], result.data(), result.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string output;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return output;
}

// As RunInChild, as user and group 65534 when running as root.
inline std::string RunUnprivileged(const std::function<std::string()>& body) {
    return RunInChild(body, true);
}

// Another program that holds a lock on a file until this object goes: a
// python3 process (spawned, not forked, so that a test process with threads
// or an event loop is not copied).
class LockHolder {
public:
    enum Kind { Flock, Fcntl };
    LockHolder(const std::string& path, Kind kind) {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // lockf takes a process-wide POSIX record lock, flock a whole-file lock.
        const std::string script = std::string(
            "import fcntl, os, sys\n"
            "fd = os.open(sys.argv[1], os.O_RDWR)\n") +
            (kind == Flock ? "fcntl.flock(fd, fcntl.LOCK_EX)\n" : "fcntl.lockf(fd, fcntl.LOCK_EX)\n") +
            "os.write(1, b'y')\n"
            "sys.stdin.buffer.read()\n";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, release[0], 0);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        const char* argv[] = {"python3", "-c", script.c_str(), path.c_str(), nullptr};
        const int spawned = ::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr,
                                          const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 'n';
        const bool held = spawned == 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        if (!held) {
            this->~LockHolder();
            throw std::runtime_error("the lock holder could not lock " + path);
        }
    }
    ~LockHolder() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace testsupport
