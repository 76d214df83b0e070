// The files this process is writing and has not finished, for the one stop
// that cannot unwind: a thread stuck in a client library's call that never
// returns (a driver waiting on a server that no longer answers) holds what
// the export's owners would release, so the process ends without them, and
// what they would have removed is removed here first. The same list keeps
// the files that already took their names, so that such an end says that
// they did. Internal: not installed.
#pragma once

#include <list>

#include "platform/SysUtils.h"

namespace platform::detail {

struct TAbandonedFiles {
    bool inPlace = false;      // a file was written in place: its earlier bytes are gone
    String notes;              // "; <note>" for each file that stays
    std::size_t removed = 0;   // new files given up: their names keep the earlier files
    std::size_t namedCount = 0;  // files that took their names in this process
    String named;              // "a, b": their names
    bool namedUnsynced = false;  // one of them took its name, but its folder's sync had not ended
};

// One file while it is unfinished: a new file beside its name (removed when
// abandoned) or a named file written in place (said). Tracks nothing until
// Track; stops on Untrack and in its destructor. Once the new file takes the
// name (Renaming, then Renamed), or the file written in place is complete
// (Completed), the process's list of named files keeps its name for good.
// The registry links the object itself, so it neither copies nor moves, and
// nothing is allocated under its lock.
class TUnfinishedFile {
public:
    enum class TKind { NewFile, InPlace };

    TUnfinishedFile() = default;
    ~TUnfinishedFile() { Untrack(); }
    TUnfinishedFile(const TUnfinishedFile&) = delete;
    TUnfinishedFile& operator=(const TUnfinishedFile&) = delete;

    // path: the new file's path, or the name of the file written in place as
    // the caller gave it; name: the name as the caller gave it; fd: the file
    // written in place, open while it is tracked. Raises std::bad_alloc (then
    // nothing is tracked).
    void Track(TKind kind, const String& path, const String& name, int fd = -1);
    void Untrack() noexcept;

    // A new file's rename is about to be tried: until Renamed or RenameFailed,
    // an abandon asks the file system whether it happened (a removal of the
    // new file that finds it gone: it took the name).
    void Renaming() noexcept;
    // The rename happened: the name is kept as named, its folder not synced
    // yet, and the file is no longer tracked.
    void Renamed() noexcept;
    void RenameFailed() noexcept;
    // The folder of the file last Renamed is synced.
    void FolderSynced() noexcept;
    // The file written in place is complete and synced: named, no longer tracked.
    void Completed() noexcept;

private:
    friend struct TUnfinishedRegistry;
    friend TAbandonedFiles AbandonUnfinishedFiles() noexcept;
    struct TNamed {
        String name;
        bool synced = false;
    };
    String path_;
    std::list<TNamed> name_;  // one node, made by Track; moved to the registry's list once named
    std::list<TNamed>::iterator named_{};  // the registry's node of the file last named
    bool hasNamed_ = false;
    TKind kind_ = TKind::NewFile;
    int fd_ = -1;
    bool tracked_ = false;
    bool renaming_ = false;
    TUnfinishedFile* prev_ = nullptr;
    TUnfinishedFile* next_ = nullptr;
};

// Removes every unfinished new file and stops tracking them all; notes what
// stays: "; the unfinished file <path> could not be removed: <reason>", or
// "; <name> was emptied (its folder takes no new files)" or "; <name> was
// written in place and is incomplete (...)"; and names the files that took
// their names. For a process about to end without unwinding: the files'
// owners are not told, and find them gone.
TAbandonedFiles AbandonUnfinishedFiles() noexcept;

}  // namespace platform::detail
