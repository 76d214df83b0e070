// Exceptions and file-system helpers of the platform stand-in.
//
// Every failure in the system is an Exception with a message; there are no
// error codes. The file errors carry the platform's own texts, with the file
// name exactly as the caller gave it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The platform core's public names stand in the worksheet library's export
// table; everything else in it stays hidden, also a private member of an
// exported class (PLATFORM_LOCAL).
#define PLATFORM_API __attribute__((visibility("default")))
#define PLATFORM_LOCAL __attribute__((visibility("hidden")))

namespace platform {

// The platform's 8-bit, length-counted string: UTF-8 in this system (the
// window's resource keeps its code page's bytes until they are shown). The
// classic worksheet layout writes text byte for byte, the portable one
// converts it to the file's code page, the workbook to UTF-16.
using String = std::string;

// Root of every platform error. what() is the message.
class PLATFORM_API Exception : public std::runtime_error {
public:
    explicit Exception(const String& message) : std::runtime_error(message) {}
    String Message() const { return what(); }
};

// Base of the file stream errors.
class PLATFORM_API EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be made or opened: "<headline>: <reason>", the
// headline the platform's own text with the file name as given, the reason
// the system's ("No such file or directory"). A window shows the headline.
class PLATFORM_API EFileNameError : public EStreamError {
public:
    // "Cannot create file /x/y.xls", without the reason.
    String Headline() const { return String(what(), headlineLength_); }

protected:
    EFileNameError(const String& headline, const String& reason);

private:
    std::size_t headlineLength_;
};

// "Cannot create file <name>: <reason>": a new file could not be created
// (or locked); without a reason, the headline alone.
class PLATFORM_API EFCreateError : public EFileNameError {
public:
    explicit EFCreateError(const String& fileName, const String& reason = String());
};

// "Cannot open file <name>: <reason>": an existing file could not be opened
// (or locked); without a reason, the headline alone.
class PLATFORM_API EFOpenError : public EFileNameError {
public:
    explicit EFOpenError(const String& fileName, const String& reason = String());
};

// "Cannot write file <name>: <reason>": the system refused or cut short a write.
class PLATFORM_API EWriteError : public EStreamError {
public:
    EWriteError(const String& fileName, const String& reason);

protected:
    // A write error of something that has no file name: its message whole.
    struct TWholeMessage {};
    PLATFORM_LOCAL EWriteError(TWholeMessage, const String& message) : EStreamError(message) {}
};

// "<name> was saved, but its folder could not be synced: <reason>; the file
// may not survive a power cut": the new file is complete and has taken the
// name (the earlier file is gone), but the folder's record of that may not be
// on the disk yet.
class PLATFORM_API ENotSyncedError : public EStreamError {
public:
    ENotSyncedError(const String& fileName, const String& reason);
    // The files of one save, all in place: "<a>, <b> and <c> were saved, but
    // their folder could not be synced: <reason>; the files may not survive a
    // power cut" (for one name, the message above).
    ENotSyncedError(const std::vector<String>& fileNames, const String& reason);
};

// "<what failed>; <name> was written in place and is incomplete (its folder
// takes no new files)", or "... <name> was emptied (...)": a save whose folder
// takes no new file had to write the named file itself, and then failed. The
// earlier file is gone (TFileStream::WrittenInPlace()). Not an EWriteError:
// what failed may be the data, not the file.
class PLATFORM_API EInPlaceError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// "<what failed>; the set is mixed: <a> is new; <b> and <c> are the earlier
// files; <d> does not exist": the files of one save (the parts of a split
// export) took their names one after another, and a later one's rename
// failed after an earlier one's had succeeded. The message names every file
// with what it holds now: the new one (complete), the earlier one (byte for
// byte as it was), none, or another writer's.
class PLATFORM_API EMixedSetError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A value for a message: quoted, and cut to its first 40 bytes and "..." when
// longer, so that a long value never makes a long message.
PLATFORM_API String QuotedExcerpt(const String& value);

// True when both names exist and are one file (same device and inode, links followed).
PLATFORM_API bool SameFile(const String& a, const String& b);

}  // namespace platform
