// A kind of data source as a program offers it, and what the sources share:
// loading a client library when the first query needs it, and messages that
// are one line and show no secret. Not part of the installed library.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/DB.h"

namespace platform {

// One kind of source: how a SOURCE argument names it, how a query of it is
// opened and stopped, and what the help says of it.
struct TSourceKind {
    const char* Name;                       // "PostgreSQL", as messages and the help name it
    std::vector<std::string_view> Schemes;  // URI schemes it takes; none: SOURCE is a file name
    const char* Synopsis;                   // how SOURCE is written: "postgresql://..."
    const char* Help;                       // where its password comes from, its placeholders
    // Connects or opens and runs sql with params bound in order; raises
    // Exception saying why it cannot.
    std::unique_ptr<TDataSet> (*Open)(const String& source, const String& sql, const TQueryParams& params);
    // Asks the query of this kind that this process runs now (if any) to
    // stop; the read in progress then fails. Called from a thread of its own,
    // never from a signal handler.
    void (*CancelRunning)() noexcept;
};

namespace detail {

// A client's message on one line: runs of blanks that hold a line break
// become one space, and the trailing line break goes.
String OneLine(std::string_view message);

// text with every occurrence of secret replaced by asterisks.
String WithoutSecret(String text, std::string_view secret);

// The shared library file (dlopen, its symbols bound now, kept to itself),
// loaded for the process's life; raises "Cannot load the <what>: <reason>".
void* OpenLibrary(const char* file, const char* what);
// A function of library; raises "Cannot load the <what>: <name> is missing".
void* LibrarySymbol(void* library, const char* name, const char* what);

}  // namespace detail

}  // namespace platform
