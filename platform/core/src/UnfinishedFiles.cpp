#include "platform/detail/UnfinishedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::detail {

// A list through the tracked objects themselves, under one lock.
struct TUnfinishedRegistry {
    static TUnfinishedRegistry& Get() {
        static TUnfinishedRegistry registry;  // made before the first file tracks itself, destroyed after the last
        return registry;
    }

    void Link(TUnfinishedFile& file) noexcept {
        file.prev_ = nullptr;
        file.next_ = head;
        if (head) head->prev_ = &file;
        head = &file;
        file.tracked_ = true;
    }

    void Unlink(TUnfinishedFile& file) noexcept {
        if (!file.tracked_) return;
        (file.prev_ ? file.prev_->next_ : head) = file.next_;
        if (file.next_) file.next_->prev_ = file.prev_;
        file.prev_ = file.next_ = nullptr;
        file.tracked_ = false;
    }

    std::mutex mutex;
    TUnfinishedFile* head = nullptr;
};

void TUnfinishedFile::Track(TKind kind, const String& path, int fd) {
    Untrack();
    path_ = path;  // the one allocation, before the lock
    kind_ = kind;
    fd_ = fd;
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.Link(*this);
}

void TUnfinishedFile::Untrack() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.Unlink(*this);
}

TAbandonedFiles AbandonUnfinishedFiles() noexcept {
    TAbandonedFiles abandoned;
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    while (TUnfinishedFile* file = registry.head) {
        registry.Unlink(*file);
        try {
            if (file->kind_ == TUnfinishedFile::TKind::InPlace) {
                abandoned.inPlace = true;
                struct stat st {};
                const bool empty = ::fstat(file->fd_, &st) == 0 && st.st_size == 0;
                abandoned.notes += "; " + file->path_ +
                                   (empty ? " was emptied" : " was written in place and is incomplete") +
                                   " (its folder takes no new files)";
            } else if (::unlink(file->path_.c_str()) != 0 && errno != ENOENT) {
                const String reason = std::strerror(errno);
                abandoned.notes += "; the unfinished file " + file->path_ + " could not be removed: " + reason;
            }
        } catch (...) {
            // No memory for a note: the files are still removed.
        }
    }
    return abandoned;
}

}  // namespace platform::detail
