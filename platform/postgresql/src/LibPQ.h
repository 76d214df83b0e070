// libpq, loaded when the first PostgreSQL data set is made. A program that
// links this source and reads only SQLite files then never loads libpq and
// the many libraries it needs, which costs about 13 ms at every start.
#pragma once

#include <libpq-fe.h>

#include "platform/Source.h"

namespace platform::libpq {

// Every libpq function the data set calls.
#define XLS_LIBPQ_FUNCTIONS(X)                                                                            \
    X(PQbackendPID) X(PQclear) X(PQconnectdb) X(PQconnectPoll) X(PQconnectStartParams) X(PQconsumeInput) X(PQdb)              \
    X(PQerrorMessage) X(PQexec) X(PQfinish) X(PQfmod) X(PQfname) X(PQftype) X(PQgetResult) X(PQgetisnull)           \
    X(PQgetlength) X(PQgetvalue) X(PQhost) X(PQisBusy) X(PQnfields) X(PQpass) X(PQresultErrorField)       \
    X(PQresultStatus) X(PQsendQuery) X(PQsendQueryParams) X(PQsetClientEncoding) X(PQsetSingleRowMode)    \
    X(PQsocket) X(PQstatus)

struct Functions {
    XLS_LIBPQ_FUNCTIONS(XLS_FUNCTION_POINTER)
};

// Loads libpq on the first call; raises Exception saying why it cannot.
const Functions& Load();
// The functions once Load() has succeeded.
const Functions& Loaded() noexcept;

}  // namespace platform::libpq
