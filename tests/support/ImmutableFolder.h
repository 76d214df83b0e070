// A folder that takes no new files while the files in it stay writable: the
// immutable attribute (chattr +i) set on it for the object's life. Where the
// file system or the process cannot set it, Set() is false.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::string& path) : path_(path) { set_ = Change(true); }
    ~ImmutableFolder() {
        if (set_) Change(false);  // else the temporary folder could not be removed
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    bool Set() const { return set_; }

private:
    bool Change(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool set_ = false;
};

}  // namespace testsupport
