// The files this process is writing and has not finished, for the one stop
// that cannot unwind: a thread stuck in a client library's call that never
// returns (a driver waiting on a server that no longer answers) holds what
// the export's owners would release, so the process ends without them, and
// what they would have removed is removed here first. Internal: not installed.
#pragma once

#include "platform/SysUtils.h"

namespace platform::detail {

struct TAbandonedFiles {
    bool inPlace = false;  // a file was written in place: its earlier bytes are gone
    String notes;          // "; <note>" for each file that stays
};

// One file while it is unfinished: a new file beside its name (removed when
// abandoned) or a named file written in place (said). Tracks nothing until
// Track; stops on Untrack and in its destructor. The registry links the object
// itself, so it neither copies nor moves, and nothing is allocated under its lock.
class TUnfinishedFile {
public:
    enum class TKind { NewFile, InPlace };

    TUnfinishedFile() = default;
    ~TUnfinishedFile() { Untrack(); }
    TUnfinishedFile(const TUnfinishedFile&) = delete;
    TUnfinishedFile& operator=(const TUnfinishedFile&) = delete;

    // path: the new file's path, or the name of the file written in place as
    // the caller gave it; fd: the file written in place, open while it is
    // tracked. Raises std::bad_alloc (then nothing is tracked).
    void Track(TKind kind, const String& path, int fd = -1);
    void Untrack() noexcept;

private:
    friend struct TUnfinishedRegistry;
    friend TAbandonedFiles AbandonUnfinishedFiles() noexcept;
    String path_;
    TKind kind_ = TKind::NewFile;
    int fd_ = -1;
    bool tracked_ = false;
    TUnfinishedFile* prev_ = nullptr;
    TUnfinishedFile* next_ = nullptr;
};

// Removes every unfinished new file and stops tracking them all; notes what
// stays: "; the unfinished file <path> could not be removed: <reason>", or
// "; <name> was emptied (its folder takes no new files)" or "; <name> was
// written in place and is incomplete (...)". For a process about to end
// without unwinding: the files' owners are not told, and find them gone.
TAbandonedFiles AbandonUnfinishedFiles() noexcept;

}  // namespace platform::detail
