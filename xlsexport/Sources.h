// The sources the tool reads from, and how a SOURCE argument picks one.
#pragma once

#include <vector>

#include "platform/Source.h"

namespace xlsexport {

// Every source the tool offers, in the order the help lists them.
const std::vector<const platform::TSourceKind*>& Sources();

// The source that SOURCE names: the one whose scheme it starts with
// ("scheme://"), or the one of files when it names no scheme. Raises
// Exception for a scheme that no source takes, naming the scheme only (the
// rest may hold a password).
const platform::TSourceKind& SourceFor(const platform::String& source);

// Asks the running query of every source to stop, each within a few
// seconds; shuts down those that could not be asked. Gives up at once when
// the descriptor abandon turns readable.
void CancelRunningQueries(int abandon) noexcept;
// Shuts the running query of every source down at once.
void ShutDownRunningQueries() noexcept;

// The help's lines on SOURCE, one entry per source.
platform::String SourceHelp();

}  // namespace xlsexport
