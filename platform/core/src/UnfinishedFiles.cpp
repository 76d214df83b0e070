#include "platform/detail/UnfinishedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::detail {

// A list through the tracked objects themselves, and the names taken, under one lock.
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
        file.renaming_ = false;
    }

    // The tracked file's name joins the names taken (a splice: no allocation).
    void Name(TUnfinishedFile& file, bool synced) noexcept {
        if (!file.tracked_ || file.name_.empty()) return;
        file.name_.front().synced = synced;
        file.named_ = file.name_.begin();
        named.splice(named.end(), file.name_);
        file.hasNamed_ = true;
        Unlink(file);
    }

    std::mutex mutex;
    TUnfinishedFile* head = nullptr;
    std::list<TUnfinishedFile::TNamed> named;  // kept for the process's life: what an abandon says was written
};

void TUnfinishedFile::Track(TKind kind, const String& path, const String& name, int fd) {
    Untrack();
    // The allocations, before the lock.
    path_ = path;
    std::list<TNamed> node;
    node.push_back(TNamed{name, false});
    kind_ = kind;
    fd_ = fd;
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    name_.swap(node);  // the earlier node (none once named) is freed after the lock
    registry.Link(*this);
}

void TUnfinishedFile::Untrack() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.Unlink(*this);
}

void TUnfinishedFile::Renaming() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (tracked_) renaming_ = true;
}

void TUnfinishedFile::RenameFailed() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    renaming_ = false;
}

void TUnfinishedFile::Renamed() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.Name(*this, false);
}

void TUnfinishedFile::FolderSynced() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (hasNamed_) named_->synced = true;
}

void TUnfinishedFile::Completed() noexcept {
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.Name(*this, true);  // no rename, so no folder to sync
}

TAbandonedFiles AbandonUnfinishedFiles() noexcept {
    TAbandonedFiles abandoned;
    TUnfinishedRegistry& registry = TUnfinishedRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    while (TUnfinishedFile* file = registry.head) {
        try {
            if (file->kind_ == TUnfinishedFile::TKind::InPlace) {
                registry.Unlink(*file);
                abandoned.inPlace = true;
                struct stat st {};
                const bool empty = ::fstat(file->fd_, &st) == 0 && st.st_size == 0;
                abandoned.notes += "; " + file->path_ +
                                   (empty ? " was emptied" : " was written in place and is incomplete") +
                                   " (its folder takes no new files)";
            } else if (::unlink(file->path_.c_str()) == 0) {
                registry.Unlink(*file);
                ++abandoned.removed;  // also when its rename was under way: the rename now fails
            } else if (errno == ENOENT && file->renaming_) {
                // Its rename, under way, took the new file: the name holds it.
                registry.Name(*file, false);
            } else if (errno == ENOENT) {
                registry.Unlink(*file);
                ++abandoned.removed;
            } else {
                registry.Unlink(*file);
                ++abandoned.removed;
                const String reason = std::strerror(errno);
                abandoned.notes += "; the unfinished file " + file->path_ + " could not be removed: " + reason;
            }
        } catch (...) {
            // No memory for a note: the files are still removed.
        }
        registry.Unlink(*file);  // also after a note that found no memory
    }
    for (const TUnfinishedFile::TNamed& named : registry.named) {
        ++abandoned.namedCount;
        abandoned.namedUnsynced = abandoned.namedUnsynced || !named.synced;
        try {
            abandoned.named += (abandoned.named.empty() ? "" : ", ") + named.name;
        } catch (...) {
            // No memory for the name: the count still says it.
        }
    }
    return abandoned;
}

}  // namespace platform::detail
