// The files of one save published as one, and what each failure left.
#include "platform/detail/SaveSet.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "FileStreamParts.h"

namespace platform::detail {

namespace {

// What a file of a set holds after a publishing that stopped part-way.
enum class THolds { New, Earlier, Absent, Other };

// "a is new", "a and b are the earlier files", ...
String Clause(THolds holds, const std::vector<String>& names) {
    const bool one = names.size() == 1;
    const String list = NameList(names);
    switch (holds) {
    case THolds::New: return list + (one ? " is new" : " are new");
    case THolds::Earlier: return list + (one ? " is the earlier file" : " are the earlier files");
    case THolds::Absent: return list + (one ? " does not exist" : " do not exist");
    case THolds::Other: return list + (one ? " is another writer's file" : " are other writers' files");
    }
    return list;
}

}  // namespace

void Reraise(const std::exception& failed, const String& message, TLeft left) {
    if (dynamic_cast<const ENotSyncedError*>(&failed) || dynamic_cast<const EMixedSetError*>(&failed)) throw;
    // A file written in place says most: the earlier file is gone.
    if (left == TLeft::InPlace || dynamic_cast<const EInPlaceError*>(&failed)) throw EInPlaceError(message);
    if (left == TLeft::File || dynamic_cast<const EStreamError*>(&failed)) throw EStreamError(message);
    throw Exception(message);
}

String TSaveSet::GiveUp(std::size_t from, bool& inPlace) noexcept {
    String notes;
    for (std::size_t i = from; i < files_.size(); ++i) {
        TFileStream& file = *files_[i];
        inPlace = inPlace || file.WrittenInPlace();
        if (const String note = file.Discard(); !note.empty()) notes += "; " + note;
    }
    return notes;
}

void TSaveSet::Fail(const std::exception& failed) {
    bool inPlace = false;
    const String notes = GiveUp(0, inPlace);
    if (notes.empty()) throw;
    Reraise(failed, failed.what() + notes, inPlace ? TLeft::InPlace : TLeft::File);
}

void TSaveSet::Publish() {
    // No file takes its name before every one is complete and synced.
    for (TFileStream* file : files_)
        if (file->state_ != TFileStream::TState::Prepared && file->state_ != TFileStream::TState::Committed) {
            try {
                throw EWriteError(file->fileName_, "the file is not complete yet");
            } catch (const std::exception& e) {
                Fail(e);
            }
        }
    std::vector<String> folders, renamed;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        TFileStream& file = *files_[i];
        if (file.state_ == TFileStream::TState::Committed) continue;  // written in place: complete already
        try {
            file.target_->Rename();
        } catch (const std::exception& e) {
            String unsynced;
            for (const String& folder : folders)
                if (const int err = SyncFolder(folder); err && unsynced.empty()) unsynced = std::strerror(err);
            FailRename(i, e, unsynced);
        }
        file.state_ = TFileStream::TState::Committed;
        renamed.push_back(file.fileName_);
        if (const String folder = file.target_->Folder(); std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // Once for every folder, after all its renames: the rest of the set is
    // published also when a sync fails (the renames happened), and said to be.
    String unsynced;
    std::vector<String> synced;
    for (const String& folder : folders) {
        if (const int err = SyncFolder(folder)) {
            if (unsynced.empty()) unsynced = std::strerror(err);
        } else {
            synced.push_back(folder);
        }
    }
    for (TFileStream* file : files_)
        if (std::find(synced.begin(), synced.end(), file->target_->Folder()) != synced.end())
            file->target_->FolderSynced();
    if (!unsynced.empty()) throw ENotSyncedError(renamed, unsynced);
}

void TSaveSet::FailRename(std::size_t failedAt, const std::exception& failed, const String& unsynced) {
    // What each file holds, read before the rest are given up: a file after
    // the failed one that is complete already was written in place.
    std::vector<THolds> holds;
    bool anyNew = false;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const TFileStream& file = *files_[i];
        THolds h = THolds::New;
        if (file.state_ != TFileStream::TState::Committed) {
            struct stat st {};
            h = file.target_->HadEarlier() ? THolds::Earlier
                : ::lstat(file.fileName_.c_str(), &st) == 0 ? THolds::Other
                                                             : THolds::Absent;
        }
        anyNew = anyNew || h == THolds::New;
        holds.push_back(h);
    }
    // The files not published are given up; those complete in place stay new.
    String notes;
    for (std::size_t i = failedAt; i < files_.size(); ++i) {
        if (holds[i] == THolds::New) continue;
        if (const String note = files_[i]->Discard(); !note.empty()) notes += "; " + note;
    }
    if (!anyNew) {
        // Nothing of the set took its place: the earlier files stay, as
        // before any other failure.
        if (notes.empty()) throw;
        Reraise(failed, failed.what() + notes, TLeft::File);
    }
    String message = failed.what() + notes + "; the set is mixed: ";
    bool first = true;
    for (const THolds h : {THolds::New, THolds::Earlier, THolds::Absent, THolds::Other}) {
        std::vector<String> names;
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (holds[i] == h) names.push_back(files_[i]->fileName_);
        if (names.empty()) continue;
        message += (first ? "" : "; ") + Clause(h, names);
        first = false;
    }
    if (!unsynced.empty())
        message += "; the folder of the new ones could not be synced: " + unsynced + " (they may not survive a power cut)";
    throw EMixedSetError(message);
}

}  // namespace platform::detail
