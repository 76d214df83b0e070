// MariaDB Connector/C, loaded when the first MySQL or MariaDB data set is
// made: a program that reads other sources never loads it, and the package
// needs it only for this source.
#pragma once

#include <mysql.h>

#include "platform/Source.h"

namespace platform::libmariadb {

// Every client function the data set calls.
#define XLS_MARIADB_FUNCTIONS(X)                                                                      \
    X(mysql_server_init) X(mysql_init) X(mysql_options) X(mysql_real_connect) X(mysql_error)          \
    X(mysql_close) X(mysql_real_query) X(mysql_thread_id) X(mysql_get_socket) X(mysql_stmt_init)     \
    X(mysql_stmt_prepare) X(mysql_stmt_param_count) X(mysql_stmt_bind_param) X(mysql_stmt_execute)   \
    X(mysql_stmt_result_metadata) X(mysql_num_fields) X(mysql_fetch_fields) X(mysql_free_result)     \
    X(mysql_stmt_bind_result) X(mysql_stmt_fetch) X(mysql_stmt_fetch_column) X(mysql_stmt_error)     \
    X(mysql_stmt_close) X(mysql_real_connect_start) X(mysql_real_connect_cont) X(mysql_real_query_start)  \
    X(mysql_real_query_cont)

struct Functions {
    XLS_MARIADB_FUNCTIONS(XLS_FUNCTION_POINTER)
};

// Loads the library on the first call; raises Exception saying why it cannot.
const Functions& Load();
// The functions once Load() has succeeded.
const Functions& Loaded() noexcept;

}  // namespace platform::libmariadb
