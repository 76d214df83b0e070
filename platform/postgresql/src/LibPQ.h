// libpq, loaded when the first PostgreSQL data set is made. A program that
// links this source and reads only SQLite files then never loads libpq and
// the many libraries it needs, which costs about 13 ms at every start.
#pragma once

#include <libpq-fe.h>

#include "platform/Source.h"

namespace platform::libpq {

// Every libpq function the data set calls.
#define XLS_LIBPQ_FUNCTIONS(X)                                                                            \
    X(PQcancel) X(PQclear) X(PQconnectdb) X(PQdb) X(PQerrorMessage) X(PQexec) X(PQfinish) X(PQfname)     \
    X(PQfreeCancel) X(PQftype) X(PQgetCancel) X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) \
    X(PQhost) X(PQnfields) X(PQpass) X(PQresultErrorField) X(PQresultStatus) X(PQsendQueryParams)         \
    X(PQsetClientEncoding) X(PQsetSingleRowMode) X(PQstatus)

struct Functions {
    XLS_LIBPQ_FUNCTIONS(XLS_FUNCTION_POINTER)
};

// Loads libpq on the first call; raises Exception saying why it cannot.
const Functions& Load();
// The functions once Load() has succeeded: only reads a pointer, so a signal
// handler may call it.
const Functions& Loaded() noexcept;

}  // namespace platform::libpq
