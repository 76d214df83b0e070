// The files of one save, published as one, and the one place that decides
// what kind of failure a save met (and so what a caller and the exit status
// tell of the files).
#pragma once

#include <exception>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace platform::detail {

// "a", "a and b", "a, b and c".
String NameList(const std::vector<String>& names);

// Every file of one save: one file, the parts of a split export, a workbook.
// Each file's writer makes it and completes it under its temporary name
// (TFileStream::Prepare(): written, synced, closed); Publish() then gives
// every file its name, in the order they were added, and syncs each folder
// once after its renames, so that no file takes its name before every one
// is synced. The streams stay their writers': the set only refers to them,
// and is done with them before they go.
class TSaveSet {
public:
    TSaveSet() = default;
    TSaveSet(const TSaveSet&) = delete;
    TSaveSet& operator=(const TSaveSet&) = delete;

    void Add(TFileStream& file) { files_.push_back(&file); }

    // Every file takes its name. Raises, naming the files:
    // - ENotSyncedError when every rename succeeded and a folder's open, sync
    //   or close failed: every file is the new one (all were renamed);
    // - EMixedSetError when a rename failed after an earlier file had taken
    //   its name (or was complete in place): the rest are given up, and the
    //   message says of every file whether it is new, the earlier one, absent
    //   or another writer's;
    // - what the rename raised (EFOpenError, EWriteError) when no file was
    //   new yet: every earlier file stays; the set is given up.
    // A file not complete yet is an error before any rename.
    void Publish();

    // A failure before Publish(), caught by the caller's handler that calls
    // this: every file given up, and the failure raised again, with what the
    // giving up left ("; the unfinished file ... could not be removed: ...",
    // "; X was emptied ...") and as the kind that is then true (a file
    // written in place: EInPlaceError; a file left behind: an EStreamError).
    [[noreturn]] void Fail(const std::exception& failed);

private:
    // Publish() after files_[failedAt]'s rename raised failed.
    [[noreturn]] void FailRename(std::size_t failedAt, const std::exception& failed, const String& unsynced);
    // Gives up files_[from ..] that are not complete under their names: the
    // "; <note>" of each that left something, and whether one was in place.
    String GiveUp(std::size_t from, bool& inPlace) noexcept;

    std::vector<TFileStream*> files_;
};

// What giving up a save's files left.
enum class TLeft {
    Nothing,  // every new file removed, every earlier file as it was
    File,     // an unfinished file that could not be removed
    InPlace,  // a file written in place: the earlier file is gone
};

// failed, raised again with message for its own, as the kind it is; or the
// kind that left makes true, when that says more (a file written in place
// over a failure that would have kept it). A publishing failure
// (ENotSyncedError, EMixedSetError) is about the files, not about what was
// written: it passes as it was. Call only in the handler that caught failed.
[[noreturn]] void Reraise(const std::exception& failed, const String& message, TLeft left = TLeft::Nothing);

}  // namespace platform::detail
