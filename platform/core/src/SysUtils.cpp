/*
 * Builds the stream error messages from a headline, a file name and a reason. It joins file names
 * into one list, quotes short excerpts of values, and tells whether two paths reach the same file.
 */
#include "platform/SysUtils.h"

#include <sys/stat.h>

#include "platform/detail/SaveSet.h"
#include "platform/detail/Utf8.h"

namespace platform {

EFileNameError::EFileNameError(const String& headline, const String& reason)
    : EStreamError(reason.empty() ? headline : headline + ": " + reason), headlineLength_(headline.size()) {}

EFCreateError::EFCreateError(const String& fileName, const String& reason)
    : EFileNameError("Cannot create file " + fileName, reason) {}

EFOpenError::EFOpenError(const String& fileName, const String& reason)
    : EFileNameError("Cannot open file " + fileName, reason) {}

EWriteError::EWriteError(const String& fileName, const String& reason)
    : EStreamError("Cannot write file " + fileName + ": " + reason) {}

ENotSyncedError::ENotSyncedError(const String& fileName, const String& reason)
    : EStreamError(fileName + " was saved, but its folder could not be synced: " + reason +
                   "; the file may not survive a power cut") {}

String detail::NameList(const std::vector<String>& names) {
    String list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return list;
}

ENotSyncedError::ENotSyncedError(const std::vector<String>& fileNames, const String& reason)
    : EStreamError(fileNames.size() == 1
                       ? ENotSyncedError(fileNames.front(), reason).Message()
                       : detail::NameList(fileNames) + " were saved, but their folder could not be synced: " + reason +
                             "; the files may not survive a power cut") {}

String QuotedExcerpt(const String& value) {
    constexpr std::size_t Shown = 40;
    if (value.size() <= Shown) return "'" + value + "'";
    // Values longer than 40 bytes are cut to the length Utf8CutLength gives for 40, and an
    // ellipsis is added inside the quotes.
    return "'" + value.substr(0, detail::Utf8CutLength(value, Shown)) + "...'";
}

bool SameFile(const String& a, const String& b) {
    struct stat sa {}, sb {};
    // stat follows links, so a link and its target compare equal. A path that cannot be stat'ed
    // gives false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
