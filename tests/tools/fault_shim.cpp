// A preloaded library (LD_PRELOAD) that makes chosen system calls of a
// process fail, for the tests that prove a save's promises at every call.
// Only calls on the folder under test count: paths in it, and descriptors
// opened from such paths.
//
//   XLS_FAULT_DIR     the folder (absolute, no trailing slash)
//   XLS_FAULT         faults, comma-separated: CALL:N:ERROR, e.g. write:2:ENOSPC
//                     (the N-th call of CALL fails so; ERROR "short" makes a
//                     write or pwrite take half its bytes instead)
//   XLS_FAULT_REPORT  a file that gets, at exit of a process that made calls
//                     on the folder, "CALL COUNT" per call made,
//                     "injected CALL N" per fault injected and "renamed" when a
//                     rename into the folder succeeded before the first fault
//   XLS_FAULT_HOLD    CALL:N or CALL:N:after: the N-th call of CALL never
//                     returns (before it is made, or after it took effect; after
//                     is for rename, renameat, renameat2, fsync and fdatasync), as
//                     a disk or a file server that stops answering would leave it
//   XLS_FAULT_HELD_FD a descriptor the process inherited, which gets one byte
//                     once the call is held (its reader waits for it)
//
// The calls: open, openat, write, pwrite, fsync, fdatasync, close, rename,
// renameat, renameat2, unlink, flock, fcntl, fchmod, fchown, ftruncate.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Call {
    Open, Write, Pwrite, Fsync, Fdatasync, Close, Rename, Renameat2, Unlink, Flock, Fcntl, Fchmod, Fchown, Ftruncate,
    CallCount
};
const char* const Names[CallCount] = {"open",      "write",  "pwrite", "fsync", "fdatasync",
                                      "close",     "rename", "renameat2", "unlink", "flock",
                                      "fcntl",     "fchmod", "fchown", "ftruncate"};

struct Fault {
    int call, nth, error;  // error -1: a short write
};

constexpr int MaxFaults = 8;
constexpr int MaxFd = 4096;
Fault faults[MaxFaults];
int faultCount = 0;
long counts[CallCount];
bool tracked[MaxFd];
bool renamedBeforeFault = false, injectedAny = false;
char folder[4096];
size_t folderLength = 0;
char injectedLog[1024];
int holdCall = -1, holdNth = 0, heldFd = -1;
bool holdAfter = false;

int ErrorNamed(const char* name) {
    static const struct {
        const char* name;
        int value;
    } errors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EINTR", EINTR},   {"EMFILE", EMFILE}, {"EAGAIN", EAGAIN},
                  {"EPERM", EPERM},   {"EACCES", EACCES}, {"EINVAL", EINVAL}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}};
    if (strcmp(name, "short") == 0) return -1;
    for (const auto& e : errors)
        if (strcmp(name, e.name) == 0) return e.value;
    return EIO;
}

__attribute__((constructor)) void Configure() {
    const char* dir = getenv("XLS_FAULT_DIR");
    if (dir) {
        snprintf(folder, sizeof folder, "%s", dir);
        folderLength = strlen(folder);
    }
    const char* wanted = getenv("XLS_FAULT");
    char text[512];
    snprintf(text, sizeof text, "%s", wanted ? wanted : "");
    for (char* item = strtok(text, ","); item && faultCount < MaxFaults; item = strtok(nullptr, ",")) {
        char* first = strchr(item, ':');
        char* second = first ? strchr(first + 1, ':') : nullptr;
        if (!second) continue;
        *first = *second = '\0';
        for (int c = 0; c < CallCount; ++c)
            if (strcmp(item, Names[c]) == 0) faults[faultCount++] = {c, atoi(first + 1), ErrorNamed(second + 1)};
    }
    char hold[64];
    snprintf(hold, sizeof hold, "%s", getenv("XLS_FAULT_HOLD") ? getenv("XLS_FAULT_HOLD") : "");
    if (char* first = strchr(hold, ':')) {
        *first = '\0';
        char* second = strchr(first + 1, ':');
        holdAfter = second && strcmp(second + 1, "after") == 0;
        for (int c = 0; c < CallCount; ++c)
            if (strcmp(hold, Names[c]) == 0) holdCall = c, holdNth = atoi(first + 1);
    }
    if (const char* fd = getenv("XLS_FAULT_HELD_FD")) heldFd = atoi(fd);
}

// The held call: says so, then never returns (signals are handled meanwhile).
void HoldIf(int call, bool after) {
    if (call != holdCall || after != holdAfter || counts[call] != holdNth) return;
    static auto realWrite = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    if (heldFd >= 0) [[maybe_unused]] const ssize_t ignored = realWrite(heldFd, "h", 1);
    for (;;) pause();
}

__attribute__((destructor)) void Report() {
    const char* path = getenv("XLS_FAULT_REPORT");
    long total = 0;
    for (long n : counts) total += n;
    // A process that made no call on the folder (a wrapper such as timeout)
    // leaves the report to the one that did.
    if (!path || total == 0) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    for (int c = 0; c < CallCount; ++c) fprintf(f, "%s %ld\n", Names[c], counts[c]);
    fputs(injectedLog, f);
    if (renamedBeforeFault) fputs("renamed\n", f);
    fclose(f);
}

bool InFolder(const char* path) {
    return folderLength > 0 && path && strncmp(path, folder, folderLength) == 0 &&
           (path[folderLength] == '\0' || path[folderLength] == '/');
}

bool Tracked(int fd) { return fd >= 0 && fd < MaxFd && tracked[fd]; }

// Counts a call on the folder; the fault's error (or 0) when this one must fail.
int Injected(Call call) {
    const long n = ++counts[call];
    HoldIf(call, false);
    for (int i = 0; i < faultCount; ++i)
        if (faults[i].call == call && faults[i].nth == n) {
            injectedAny = true;
            const size_t used = strlen(injectedLog);
            snprintf(injectedLog + used, sizeof injectedLog - used, "injected %s %ld\n", Names[call], n);
            return faults[i].error;
        }
    return 0;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int Fail(int error) {
    errno = error;
    return -1;
}

void Track(int fd) {
    if (fd >= 0 && fd < MaxFd) tracked[fd] = true;
}

int OpenIn(int dirfd, const char* path, int flags, mode_t mode) {
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    if (!InFolder(path)) return real(dirfd, path, flags, mode);
    if (const int e = Injected(Open)) return Fail(e < 0 ? EIO : e);
    const int fd = real(dirfd, path, flags, mode);
    Track(fd);
    return fd;
}

// How many bytes a write of count bytes on fd hands on (count, or half of it
// for a short write), or -1 with errno for a failure.
ssize_t Allowed(Call call, int fd, size_t count) {
    const int e = Tracked(fd) ? Injected(call) : 0;
    if (e > 0) return Fail(e);
    return static_cast<ssize_t>(e < 0 && count > 1 ? count / 2 : count);
}

// fsync and fdatasync are counted apart: a save syncs its file and folder
// with fsync, and what it wrote so far, while it goes on, with fdatasync
// (as often as the disk keeps up: their number varies from run to run).
int Synced(Call call, int (*real)(int), int fd) {
    if (Tracked(fd))
        if (const int e = Injected(call)) return Fail(e < 0 ? EIO : e);
    const int rc = real(fd);
    if (Tracked(fd)) HoldIf(call, true);
    return rc;
}

// The mode argument of an open, which only a creating open passes.
mode_t ModeOf(int flags, va_list args) { return flags & (O_CREAT | O_TMPFILE) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenIn(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenIn(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void* data, size_t count) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t n = Allowed(Write, fd, count);
    return n < 0 ? n : real(fd, data, static_cast<size_t>(n));
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t n = Allowed(Pwrite, fd, count);
    return n < 0 ? n : real(fd, data, static_cast<size_t>(n), offset);
}
ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) __attribute__((alias("pwrite")));

int fsync(int fd) {
    static auto real = Next<int (*)(int)>("fsync");
    return Synced(Fsync, real, fd);
}

int fdatasync(int fd) {
    static auto real = Next<int (*)(int)>("fdatasync");
    return Synced(Fdatasync, real, fd);
}

int close(int fd) {
    static auto real = Next<int (*)(int)>("close");
    if (!Tracked(fd)) return real(fd);
    tracked[fd] = false;
    const int e = Injected(Close);
    const int rc = real(fd);  // as Linux does: the descriptor is gone, whatever close says
    return e ? Fail(e < 0 ? EIO : e) : rc;
}

int rename(const char* from, const char* to) {
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    if (!InFolder(from) && !InFolder(to)) return real(from, to);
    if (const int e = Injected(Rename)) return Fail(e < 0 ? EIO : e);
    const int rc = real(from, to);
    if (rc == 0 && !injectedAny) renamedBeforeFault = true;
    HoldIf(Rename, true);
    return rc;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (!InFolder(from) && !InFolder(to)) return real(fromDir, from, toDir, to);
    if (const int e = Injected(Rename)) return Fail(e < 0 ? EIO : e);
    const int rc = real(fromDir, from, toDir, to);
    if (rc == 0 && !injectedAny) renamedBeforeFault = true;
    HoldIf(Rename, true);
    return rc;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (!InFolder(from) && !InFolder(to)) return real(fromDir, from, toDir, to, flags);
    if (const int e = Injected(Renameat2)) return Fail(e < 0 ? EIO : e);
    const int rc = real(fromDir, from, toDir, to, flags);
    if (rc == 0 && !injectedAny) renamedBeforeFault = true;
    HoldIf(Renameat2, true);
    return rc;
}

int unlink(const char* path) {
    static auto real = Next<int (*)(const char*)>("unlink");
    if (InFolder(path))
        if (const int e = Injected(Unlink)) return Fail(e < 0 ? EIO : e);
    return real(path);
}

int flock(int fd, int operation) {
    static auto real = Next<int (*)(int, int)>("flock");
    if (Tracked(fd))
        if (const int e = Injected(Flock)) return Fail(e < 0 ? EIO : e);
    return real(fd, operation);
}

int fcntl(int fd, int command, ...) {
    static auto real = Next<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (Tracked(fd))
        if (const int e = Injected(Fcntl)) return Fail(e < 0 ? EIO : e);
    return real(fd, command, argument);
}
int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

int fchmod(int fd, mode_t mode) {
    static auto real = Next<int (*)(int, mode_t)>("fchmod");
    if (Tracked(fd))
        if (const int e = Injected(Fchmod)) return Fail(e < 0 ? EIO : e);
    return real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    static auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
    if (Tracked(fd))
        if (const int e = Injected(Fchown)) return Fail(e < 0 ? EIO : e);
    return real(fd, owner, group);
}

int ftruncate(int fd, off_t length) {
    static auto real = Next<int (*)(int, off_t)>("ftruncate");
    if (Tracked(fd))
        if (const int e = Injected(Ftruncate)) return Fail(e < 0 ? EIO : e);
    return real(fd, length);
}
int ftruncate64(int fd, off_t length) __attribute__((alias("ftruncate")));

}  // extern "C"
