#include "platform/ODBCDataSet.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include "LibODBC.h"
#include "platform/ODBCSnapshot.h"
#include "platform/detail/Parse.h"
#include "platform/detail/Utf8.h"

namespace platform {

namespace {

const libodbc::Functions& Odbc() noexcept { return libodbc::Loaded(); }

// The bound buffers of one block, all columns together, stay under this.
constexpr std::size_t BlockBytes = 4u << 20;
constexpr unsigned long MaxBlockRows = 1024;
// A character column longer than this (or of no stated length) is read a
// row at a time, in pieces, instead of into a block.
constexpr SQLULEN LongestBoundText = 16384;
constexpr SQLULEN LongestBoundBinary = 8000;

// ---- UTF-8 and UTF-16 (SQLWCHAR is 16 bits in unixODBC)

using detail::Utf16;

static_assert(sizeof(SQLWCHAR) == sizeof(std::uint16_t));
void AppendUtf8(String& out, const SQLWCHAR* text, std::size_t units) {
    detail::AppendUtf8(out, reinterpret_cast<const std::uint16_t*>(text), units);
}

SQLWCHAR* Wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The values of every PWD (or PASSWORD) key of a connection string; values
// may be braced ({a;b}), keys are case-insensitive.
std::vector<String> PasswordsOf(const String& text) {
    std::vector<String> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t eq = text.find('=', at);
        if (eq == String::npos) break;
        String key = text.substr(at, eq - at);
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::size_t end;
        String value;
        if (eq + 1 < text.size() && text[eq + 1] == '{') {
            end = text.find('}', eq + 2);
            if (end == String::npos) end = text.size();
            value = text.substr(eq + 2, end - eq - 2);
            end = text.find(';', end);
        } else {
            end = text.find(';', eq + 1);
            value = text.substr(eq + 1, (end == String::npos ? text.size() : end) - eq - 1);
        }
        if ((key == "PWD" || key == "PASSWORD") && !value.empty()) found.push_back(value);
        at = end == String::npos ? text.size() : end + 1;
    }
    return found;
}

detail::TRunningQuery& Running() {
    static detail::TRunningQuery running;
    return running;
}

}  // namespace

// ODBC's one way to stop a statement, SQLCancel, is left to the driver, and
// some drivers wait on the server there: it is called on the stopping
// thread, under no lock that the registration, the watcher or the data set
// takes meanwhile. The statement stays alive while a cancel runs: the data
// set retires its stop before freeing it, which waits for a cancel already
// under way (one only a stop starts, whose own bound ends the process) and
// keeps any later one off.
struct TODBCDataSet::StatementStop final : detail::TQueryStop {
    explicit StatementStop(void* stmt) : stmt_(stmt) {}

    bool Cancel(int /*abandon*/) noexcept override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (retired_) return true;  // the query is over: nothing to stop
            ++cancelling_;
        }
        const bool asked = Ok(Odbc().SQLCancel(stmt_));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --cancelling_;
        }
        ended_.notify_all();
        return asked;
    }
    // Nothing ends a driver's call at once: the tool's last resort does.
    void ShutDown() noexcept override {}

    void Retire() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        retired_ = true;
        ended_.wait(lock, [this] { return cancelling_ == 0; });
    }

private:
    void* stmt_;
    std::mutex mutex_;
    std::condition_variable ended_;
    int cancelling_ = 0;
    bool retired_ = false;
};

// ---- a column's buffers

struct TODBCDataSet::Column {
    enum class Bind { Real32, Real, Wide, Ascii, Bit, Binary };
    Bind bind = Bind::Wide;
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLLEN width = 0;                // bytes per row
    std::vector<char> buffer;        // width bytes per row of the block
    std::vector<SQLLEN> indicator;   // per row: length or SQL_NULL_DATA
    TFieldType kind = ftString;
    String text;                     // the current value as UTF-8
    char digits[16];                 // a REAL's text
};

// ---- the data set

TODBCDataSet::Handle::~Handle() {
    if (handle && owned) Odbc().SQLFreeHandle(type, handle);
}

TODBCDataSet::Connection::Connection() : Handle(SQL_HANDLE_DBC) {}

TODBCDataSet::Connection::~Connection() {
    if (!connected) return;
    Odbc().SQLEndTran(SQL_HANDLE_DBC, handle, SQL_ROLLBACK);
    Odbc().SQLDisconnect(handle);
}

namespace {

// The kind a column of this SQL type (SQLDescribeCol's) gives.
TFieldType KindOfSQLType(int sqlType) {
    switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return ftInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return ftFloat;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return ftBCD;
    case SQL_BIT: return ftBoolean;
    case SQL_TYPE_DATE:
    case SQL_DATE: return ftDate;
    case SQL_TYPE_TIME:
    case SQL_TIME: return ftTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return ftDateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ftBlob;
    default: return ftString;  // CHAR, VARCHAR, their wide and long forms, GUID, intervals, ...
    }
}

}  // namespace

TODBCDataSet::TODBCDataSet(const String& connectionString, const String& sql, const TQueryParams& params)
    : TODBCDataSet(connectionString) {
    Execute(sql, params);
}

TODBCDataSet::TODBCDataSet(TODBCDataSet& lender, const String& sql, const TQueryParams& params)
    : TForwardDataSet("an ODBC query"), secrets_(lender.secrets_), env_(SQL_HANDLE_ENV), stmt_(SQL_HANDLE_STMT) {
    dbc_.handle = lender.dbc_.handle;
    dbc_.owned = false;
    Execute(sql, params);
}

TODBCDataSet::TODBCDataSet(const String& connectionString)
    : TForwardDataSet("an ODBC query"), secrets_(PasswordsOf(connectionString)), env_(SQL_HANDLE_ENV),
      stmt_(SQL_HANDLE_STMT) {
    const libodbc::Functions& odbc = libodbc::Load();
    if (!Ok(odbc.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_.handle)))
        throw Exception("Cannot connect through ODBC: the driver manager has no memory");
    odbc.SQLSetEnvAttr(env_.handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Ok(odbc.SQLAllocHandle(SQL_HANDLE_DBC, env_.handle, &dbc_.handle)))
        Fail(SQL_HANDLE_ENV, env_.handle, "Cannot connect through ODBC");
    void* dbc = dbc_.handle;
    // Nothing the query does may last: read-only where the driver honours
    // it, and a transaction that is rolled back in any case.
    odbc.SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    std::u16string wide = Utf16(connectionString);
    SQLSMALLINT ignored = 0;
    if (!Ok(odbc.SQLDriverConnectW(dbc, nullptr, Wide(wide), static_cast<SQLSMALLINT>(wide.size()), nullptr, 0,
                                   &ignored, SQL_DRIVER_NOPROMPT)))
        Fail(SQL_HANDLE_DBC, dbc, "Cannot connect through ODBC");
    dbc_.connected = true;
    MakeSessionReadOnly();
    if (!Ok(odbc.SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        Fail(SQL_HANDLE_DBC, dbc, "The driver cannot run the query in a transaction");
}

void TODBCDataSet::MakeSessionReadOnly() {
    // Many drivers take the read-only request as a hint only (psqlodbc,
    // MariaDB's, sqliteodbc all run a DELETE despite it), and the rollback
    // at the end cannot undo what MySQL commits by itself (CREATE, DROP):
    // where the database is known, its own session setting refuses writes.
    const libodbc::Functions& odbc = Odbc();
    SQLWCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!Ok(odbc.SQLGetInfoW(dbc_.handle, SQL_DBMS_NAME, name, sizeof name, &length))) return;
    String dbms;
    AppendUtf8(dbms, name, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), 127));
    dbms_ = dbms;
    const char* setting = nullptr;
    if (dbms.find("MySQL") != String::npos || dbms.find("MariaDB") != String::npos)
        setting = "SET SESSION TRANSACTION READ ONLY";
    else if (dbms.find("PostgreSQL") != String::npos)
        setting = "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
    else if (dbms.find("SQLite") != String::npos)
        setting = "PRAGMA query_only = 1";
    if (!setting) return;
    Handle stmt(SQL_HANDLE_STMT);
    if (!Ok(odbc.SQLAllocHandle(SQL_HANDLE_STMT, dbc_.handle, &stmt.handle)))
        Fail(SQL_HANDLE_DBC, dbc_.handle, "Cannot make the session read-only");
    std::u16string wide = Utf16(setting);
    const SQLRETURN rc = odbc.SQLExecDirectW(stmt.handle, Wide(wide), static_cast<SQLINTEGER>(wide.size()));
    if (!Ok(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, stmt.handle, "Cannot make the session read-only");
}

void TODBCDataSet::Execute(const String& sql, const TQueryParams& params) {
    const libodbc::Functions& odbc = Odbc();
    if (!Ok(odbc.SQLAllocHandle(SQL_HANDLE_STMT, dbc_.handle, &stmt_.handle)))
        Fail(SQL_HANDLE_DBC, dbc_.handle, "Cannot prepare the query");
    void* stmt = stmt_.handle;
    std::u16string wideSql = Utf16(sql);
    if (!Ok(odbc.SQLPrepareW(stmt_.handle, Wide(wideSql), static_cast<SQLINTEGER>(wideSql.size()))))
        Fail(SQL_HANDLE_STMT, stmt_.handle, "");
    SQLSMALLINT expected = 0;
    if (Ok(odbc.SQLNumParams(stmt_.handle, &expected)))
        detail::CheckParameterCount(static_cast<std::size_t>(expected), params.size());
    // As wide text, so that a driver converts it to the column's type and
    // character set itself.
    std::vector<std::u16string> values;
    std::vector<SQLLEN> lengths(params.size());
    values.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        values.push_back(Utf16(params[i]));
        lengths[i] = static_cast<SQLLEN>(values[i].size() * sizeof(SQLWCHAR));
        if (!Ok(odbc.SQLBindParameter(stmt_.handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                      SQL_WVARCHAR, std::max<SQLULEN>(values[i].size(), 1), 0, Wide(values[i]),
                                      lengths[i], &lengths[i])))
            Fail(SQL_HANDLE_STMT, stmt_.handle, "");
    }
    stop_ = std::make_shared<StatementStop>(stmt);
    running_ = Running().Register(stop_);
    const SQLRETURN executed = odbc.SQLExecute(stmt_.handle);
    if (!Ok(executed) && executed != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, stmt_.handle, "");
    DescribeColumns();
    eof_ = false;
    if (columns_.empty()) {
        eof_ = true;
        running_.Reset();
        return;
    }
    FetchBlock();
    if (!eof_) Decode();
}

void TODBCDataSet::DescribeColumns() {
    const libodbc::Functions& odbc = Odbc();
    SQLSMALLINT count = 0;
    if (!Ok(odbc.SQLNumResultCols(stmt_.handle, &count))) Fail(SQL_HANDLE_STMT, stmt_.handle, "");
    columns_.resize(static_cast<std::size_t>(count));  // sized once: the binds point into it
    std::size_t rowBytes = 0;
    for (SQLSMALLINT c = 0; c < count; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Ok(odbc.SQLDescribeColW(stmt_.handle, static_cast<SQLUSMALLINT>(c + 1), name, 256, &nameLength, &sqlType, &size,
                                     &digits, &nullable)))
            Fail(SQL_HANDLE_STMT, stmt_.handle, "");
        String fieldName;
        AppendUtf8(fieldName, name, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), 255));
        const TFieldType kind = KindOfSQLType(sqlType);
        Column& column = columns_[static_cast<std::size_t>(c)];
        column.kind = kind;
        switch (sqlType) {
        // Integers as their digits: an unsigned BIGINT may outgrow 64 signed
        // bits, and a driver over SQLite may hold a real in an INTEGER column
        // (which its own integer conversion would cut to its first digit).
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_DECIMAL:
        case SQL_NUMERIC:
        case SQL_TYPE_DATE:
        case SQL_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            column.bind = Column::Bind::Ascii, column.cType = SQL_C_CHAR;
            column.width = static_cast<SQLLEN>(std::clamp<SQLULEN>(size + 8, 48, 256));
            break;
        // A REAL as a double, which holds it exactly: MariaDB's driver steps
        // through a block's SQL_C_FLOAT values 8 bytes apart (past the
        // buffer's end, every other value lost).
        case SQL_REAL: column.bind = Column::Bind::Real32, column.cType = SQL_C_DOUBLE, column.width = 8; break;
        case SQL_FLOAT:
        case SQL_DOUBLE: column.bind = Column::Bind::Real, column.cType = SQL_C_DOUBLE, column.width = 8; break;
        // A BIT as a 32-bit integer: MariaDB's driver leaves a block's SQL_C_BIT
        // values unset (every one read as NULL).
        case SQL_BIT: column.bind = Column::Bind::Bit, column.cType = SQL_C_LONG, column.width = 4; break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            column.bind = Column::Bind::Binary, column.cType = SQL_C_BINARY;
            if (size == 0 || size > LongestBoundBinary || sqlType == SQL_LONGVARBINARY) bound_ = false;
            column.width = static_cast<SQLLEN>(std::clamp<SQLULEN>(size, 1, LongestBoundBinary));
            break;
        default:
            column.bind = Column::Bind::Wide, column.cType = SQL_C_WCHAR;
            // Room for every character as a surrogate pair, and the terminator.
            if (size == 0 || size > LongestBoundText) bound_ = false;
            column.width = static_cast<SQLLEN>((std::clamp<SQLULEN>(size, 1, LongestBoundText) * 2 + 1) * sizeof(SQLWCHAR));
            break;
        }
        rowBytes += static_cast<std::size_t>(column.width) + sizeof(SQLLEN);
        TValueField& field = AddField(fieldName, kind);
        // An exact number's decimal digits are its scale, as its driver reports it.
        if ((sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) && digits >= 0) field.SetDecimalScale(digits);
    }
    blockRows_ = bound_ ? std::clamp<unsigned long>(BlockBytes / std::max<std::size_t>(rowBytes, 1), 1, MaxBlockRows) : 1;
    for (Column& column : columns_) {
        column.buffer.resize(static_cast<std::size_t>(column.width) * blockRows_);
        column.indicator.assign(blockRows_, SQL_NULL_DATA);
    }
    if (!bound_) return;  // read by SQLGetData, a row at a time
    odbc.SQLSetStmtAttr(stmt_.handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (!Ok(odbc.SQLSetStmtAttr(stmt_.handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(blockRows_), 0)))
        blockRows_ = 1;  // a driver without block cursors
    odbc.SQLSetStmtAttr(stmt_.handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        Column& column = columns_[c];
        if (!Ok(odbc.SQLBindCol(stmt_.handle, static_cast<SQLUSMALLINT>(c + 1), column.cType, column.buffer.data(),
                                column.width, column.indicator.data())))
            Fail(SQL_HANDLE_STMT, stmt_.handle, "");
    }
}

void TODBCDataSet::FetchBlock() {
    const libodbc::Functions& odbc = Odbc();
    row_ = 0;
    fetched_ = 0;
    const SQLRETURN rc = odbc.SQLFetch(stmt_.handle);
    if (rc == SQL_NO_DATA) {
        eof_ = true;
        running_.Reset();
        return;
    }
    if (!Ok(rc)) {
        eof_ = true;
        running_.Reset();
        Fail(SQL_HANDLE_STMT, stmt_.handle, "");
    }
    if (!bound_) {
        fetched_ = 1;
        ReadUnbound();
        return;
    }
    if (fetched_ == 0) fetched_ = 1;  // a driver that does not count
    // A driver that gave more than the column's stated size: never cut silently.
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const Column& column = columns_[c];
        const SQLLEN room = column.width - (column.bind == Column::Bind::Wide ? 2 : column.bind == Column::Bind::Ascii);
        for (unsigned long r = 0; r < fetched_; ++r)
            if (column.indicator[r] == SQL_NO_TOTAL || column.indicator[r] > room)
                throw Exception("The driver gave a value longer than its column " + fields_[c]->FieldName() +
                                " holds, at a row of the block from row " + std::to_string(rowsBefore_ + r + 1));
    }
}

void TODBCDataSet::ReadUnbound() {
    const libodbc::Functions& odbc = Odbc();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        Column& column = columns_[c];
        const SQLSMALLINT terminator =
            column.bind == Column::Bind::Wide ? 2 : column.bind == Column::Bind::Ascii ? 1 : 0;
        std::size_t have = 0;
        for (;;) {
            if (column.buffer.size() - have < 4096) column.buffer.resize(column.buffer.size() * 2 + 4096);
            SQLLEN indicator = 0;
            const SQLRETURN rc = odbc.SQLGetData(stmt_.handle, static_cast<SQLUSMALLINT>(c + 1), column.cType,
                                                 column.buffer.data() + have,
                                                 static_cast<SQLLEN>(column.buffer.size() - have), &indicator);
            if (rc == SQL_NO_DATA) break;  // every piece read
            if (!Ok(rc)) Fail(SQL_HANDLE_STMT, stmt_.handle, "");
            if (indicator == SQL_NULL_DATA) {
                have = 0;
                column.indicator[0] = SQL_NULL_DATA;
                break;
            }
            const std::size_t room = column.buffer.size() - have - static_cast<std::size_t>(terminator);
            if (rc == SQL_SUCCESS || (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) <= room)) {
                have += static_cast<std::size_t>(indicator);
                column.indicator[0] = static_cast<SQLLEN>(have);
                break;
            }
            have += room;  // a piece: the rest comes by the next call
            column.indicator[0] = static_cast<SQLLEN>(have);
        }
        column.width = static_cast<SQLLEN>(column.buffer.size());
    }
}

TODBCDataSet::~TODBCDataSet() {
    running_.Reset();  // no stop reaches the statement from now on
    if (stop_) stop_->Retire();
    // Rows not read are dropped when the statement is freed (which closes its
    // cursor): no SQLCancel here, which a driver may make wait on a server
    // that no longer answers, on the thread that is ending the export.
}

void TODBCDataSet::Fetch() {
    if (++row_ >= fetched_) {
        rowsBefore_ += fetched_;
        FetchBlock();
    }
    if (!eof_) Decode();
}

namespace {

template <typename T>
T Load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// An integer column's value as its digits show it: a 64-bit integer, or
// what else it is (a real, or text: an unsigned value beyond 2^63 keeps
// every digit).
void SetInteger(TValue& value, std::string_view text) {
    value.Text = text;  // the driver's digits, as they are
    if (detail::ParseNumber(text, value.Integer)) {
        value.Form = TValueForm::Integer;
        return;
    }
    value.Form = TValueForm::Text;
    value.Kind = ftString;
    if (text.find_first_not_of("+-0123456789") == std::string_view::npos) return;  // every digit kept
    if (detail::ParseNumber(text, value.Double)) {
        value.Form = TValueForm::Double;
        value.Kind = ftFloat;
    }
}

}  // namespace

void TODBCDataSet::Decode() {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        Column& column = columns_[c];
        TValue& value = values_[c];
        value = TValue{};
        const SQLLEN indicator = column.indicator[row_];
        if (indicator == SQL_NULL_DATA) continue;
        const char* at = column.buffer.data() + row_ * static_cast<std::size_t>(column.width);
        const std::size_t length = indicator < 0 ? 0 : static_cast<std::size_t>(std::min<SQLLEN>(indicator, column.width));
        switch (column.bind) {
        case Column::Bind::Real32:
            detail::SetSingle(value, static_cast<float>(Load<double>(at)), column.digits);
            break;
        case Column::Bind::Real:
            value.Form = TValueForm::Double;
            value.Double = Load<double>(at);
            break;
        case Column::Bind::Bit:
            value.Form = TValueForm::Integer;
            value.Integer = Load<std::int32_t>(at) != 0;
            break;
        case Column::Bind::Binary:
        case Column::Bind::Ascii:
            if (column.kind == ftInteger) {
                SetInteger(value, std::string_view(at, length));
                break;
            }
            value.Form = detail::TextFormOf(column.kind);  // bytes, a date, a DECIMAL's digits
            value.Text = std::string_view(at, length);
            break;
        case Column::Bind::Wide:
            column.text.clear();
            AppendUtf8(column.text, reinterpret_cast<const SQLWCHAR*>(at), length / sizeof(SQLWCHAR));
            value.Form = TValueForm::Text;
            value.Text = column.text;
            break;
        }
    }
}

TValue TODBCDataSet::FieldValue(std::size_t column, bool asText, char* digits) const {
    TValue value = TForwardDataSet::FieldValue(column, asText, digits);
    if (asText) detail::ShowShortest(value, digits);  // a DOUBLE as the driver's binary value shows
    return value;
}

void TODBCDataSet::Fail(short handleType, void* handle, const String& what) const {
    String message;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {}, text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!Ok(Odbc().SQLGetDiagRecW(handleType, handle, record, state, &native, text, 1024, &length))) break;
        String one = "[";
        AppendUtf8(one, state, 5);
        one += "] ";
        AppendUtf8(one, text, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), 1023));
        message += (message.empty() ? "" : "; ") + one;
    }
    if (message.empty()) message = "the driver gave no reason";
    message = detail::OneLine(what.empty() ? message : what + ": " + message);
    for (const String& secret : secrets_) message = detail::WithoutSecret(message, secret);
    throw Exception(message);
}

const TSourceKind& ODBCSource() {
    static const TSourceKind kind{
        {"odbc:"},
        "odbc:DSN=name;UID=...  or  odbc:Driver={...};Server=...;...",
        "any database with an ODBC driver (SQL Server, Oracle, warehouses, ...):\n"
        "the rest is the connection string, as isql takes it; placeholders ?",
        [](const String& source, const String& sql, const TQueryParams& params) -> std::unique_ptr<TDataSet> {
            return std::make_unique<TODBCDataSet>(source.substr(5), sql, params);
        },
        Running(),
        [](const String& source) { return OpenODBCSnapshot(source.substr(5)); },
    };
    return kind;
}

}  // namespace platform
