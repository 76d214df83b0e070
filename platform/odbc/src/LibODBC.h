// The unixODBC driver manager, loaded when the first ODBC data set is made: a
// program that reads other sources never loads it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "platform/Source.h"

namespace platform::libodbc {

// Every driver manager function the data set calls (the wide ones for text).
#define XLS_ODBC_FUNCTIONS(X)                                                                        \
    X(SQLAllocHandle) X(SQLFreeHandle) X(SQLSetEnvAttr) X(SQLSetConnectAttr) X(SQLDriverConnectW)   \
    X(SQLDisconnect) X(SQLEndTran) X(SQLPrepareW) X(SQLNumParams) X(SQLBindParameter) X(SQLExecute) \
    X(SQLNumResultCols) X(SQLDescribeColW) X(SQLSetStmtAttr) X(SQLBindCol)       \
    X(SQLFetch) X(SQLGetData) X(SQLGetDiagRecW) X(SQLCancel) X(SQLExecDirectW) X(SQLGetInfoW)

struct Functions {
    XLS_ODBC_FUNCTIONS(XLS_FUNCTION_POINTER)
};

// Loads the library on the first call; raises Exception saying why it cannot.
const Functions& Load();
// The functions once Load() has succeeded.
const Functions& Loaded() noexcept;

}  // namespace platform::libodbc
