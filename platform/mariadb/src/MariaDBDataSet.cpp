#include "platform/MariaDBDataSet.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LibMariaDB.h"
#include "platform/MariaDBSnapshot.h"
#include "platform/detail/Parse.h"

namespace platform {

namespace {

// The character set number of binary strings (BINARY, VARBINARY, BLOB, BIT).
constexpr unsigned BinaryCharset = 63;
// A text column's first buffer; a longer value grows it.
constexpr unsigned long FirstTextBuffer = 256;

const libmariadb::Functions& My() noexcept { return libmariadb::Loaded(); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// part with each %XX as its byte; false for a broken escape.
bool PercentDecode(std::string_view part, String& out) {
    out.clear();
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            out += part[i];
            continue;
        }
        const int high = i + 2 < part.size() ? HexDigit(part[i + 1]) : -1;
        const int low = i + 2 < part.size() ? HexDigit(part[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

[[noreturn]] void InvalidURI(const String& why) { throw Exception("Invalid MySQL URI: " + why); }

detail::TRunningQuery& Running() {
    static detail::TRunningQuery running;
    return running;
}

struct CloseConnection {
    void operator()(st_mysql* conn) const { My().mysql_close(conn); }
};
using TConnection = std::unique_ptr<st_mysql, CloseConnection>;

// A connection not yet made, with the options every connection takes; none
// when there is no memory.
TConnection NewConnection() {
    TConnection conn(My().mysql_init(nullptr));
    if (!conn) return conn;
    // What the URI leaves out comes from where the mysql client takes it.
    My().mysql_options(conn.get(), MYSQL_READ_DEFAULT_GROUP, "client");
    My().mysql_options(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned int noLocalFiles = 0;
    My().mysql_options(conn.get(), MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    return conn;
}

// mysql_real_connect's arguments from an address: what it does not give is
// nullptr, for the client's defaults.
template <typename Connect>
auto ConnectTo(const TMariaDBAddress& a, Connect connect) {
    auto given = [](bool has, const String& value) { return has || !value.empty() ? value.c_str() : nullptr; };
    return connect(given(false, a.Host), given(a.HasUser, a.User), given(a.HasPassword, a.Password),
                   given(false, a.Database), a.Port, given(false, a.Socket));
}

// A connection to address, or none with the client's reason in error.
TConnection Connect(const TMariaDBAddress& address, String& error) {
    TConnection conn = NewConnection();
    if (!conn) {
        error = "out of memory";
        return conn;
    }
    st_mysql* c = conn.get();
    const bool made = ConnectTo(address, [&](const char* host, const char* user, const char* password,
                                             const char* database, unsigned port, const char* socket) {
        return My().mysql_real_connect(c, host, user, password, database, port, socket, 0) != nullptr;
    });
    if (!made) {
        error = detail::OneLine(My().mysql_error(c));
        conn.reset();
    }
    return conn;
}

// Waits for what a non-blocking call's status asks; the status to go on
// with, or 0 once deadline passed or abandon turned readable.
int WaitFor(st_mysql* conn, int status, std::chrono::steady_clock::time_point deadline, int abandon) {
    const short events = static_cast<short>(((status & MYSQL_WAIT_READ) ? POLLIN : 0) |
                                            ((status & MYSQL_WAIT_WRITE) ? POLLOUT : 0) |
                                            ((status & MYSQL_WAIT_EXCEPT) ? POLLPRI : 0));
    if (!detail::WaitReady(My().mysql_get_socket(conn), events, deadline, abandon)) return 0;
    return status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
}

// Stops a query by KILL QUERY over a connection of its own, with a time
// limit for a server that no longer answers; or shuts the query's
// connection down.
class TKillQuery final : public detail::TQueryStop {
public:
    TKillQuery(TMariaDBAddress address, unsigned long threadId, int socket)
        : address_(std::move(address)), threadId_(threadId), socket_(socket) {}

    bool Cancel(int abandon) noexcept override {
        try {
            // Without blocking, so that a server that does not answer is
            // given up on in time.
            const auto deadline = std::chrono::steady_clock::now() + detail::CancelTime;
            const TConnection other = NewConnection();
            if (!other) return false;
            st_mysql* c = other.get();
            My().mysql_options(c, MYSQL_OPT_NONBLOCK, nullptr);
            st_mysql* connected = nullptr;
            int status = ConnectTo(address_, [&](const char* host, const char* user, const char* password,
                                                 const char* database, unsigned port, const char* socket) {
                return My().mysql_real_connect_start(&connected, c, host, user, password, database, port, socket, 0);
            });
            while (status != 0) {
                if ((status = WaitFor(c, status, deadline, abandon)) == 0) return false;
                status = My().mysql_real_connect_cont(&connected, c, status);
            }
            if (!connected) return false;
            const String kill = "KILL QUERY " + std::to_string(threadId_);
            int failed = 1;
            status = My().mysql_real_query_start(&failed, c, kill.data(), kill.size());
            while (status != 0) {
                if ((status = WaitFor(c, status, deadline, abandon)) == 0) return false;
                status = My().mysql_real_query_cont(&failed, c, status);
            }
            return failed == 0;
        } catch (...) {
            return false;  // no memory for the request
        }
    }

    void ShutDown() noexcept override { ::shutdown(socket_, SHUT_RDWR); }

private:
    TMariaDBAddress address_;
    unsigned long threadId_;
    int socket_;
};

}  // namespace

// ---- the address

TMariaDBAddress TMariaDBAddress::Parse(const String& uri) {
    TMariaDBAddress a;
    std::string_view rest(uri);
    bool schemed = false;
    for (std::string_view scheme : {"mysql://", "mariadb://"})
        if (rest.substr(0, scheme.size()) == scheme) {
            rest.remove_prefix(scheme.size());
            schemed = true;
        }
    if (!schemed) InvalidURI("it starts with neither mysql:// nor mariadb://");
    std::string_view query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view path;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        path = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = userInfo.find(':');
        if (!PercentDecode(userInfo.substr(0, colon), a.User)) InvalidURI("the user name has a broken %-escape");
        a.HasUser = true;
        if (colon != std::string_view::npos) {
            if (!PercentDecode(userInfo.substr(colon + 1), a.Password))
                InvalidURI("the password has a broken %-escape");
            a.HasPassword = true;
        }
    }
    // host, host:port, [v6 address] or [v6 address]:port
    std::string_view host = rest, port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) InvalidURI("a [ without its ]");
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 1);
        if (!port.empty() && port.front() != ':') InvalidURI("what follows ] is no :port");
        if (!port.empty()) port.remove_prefix(1);
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    a.Host = String(host);
    if (!port.empty()) {
        unsigned value = 0;
        if (!detail::ParseNumber(port, value) || value == 0 || value > 65535)
            InvalidURI("the port " + String(port) + " is no number from 1 to 65535");
        a.Port = value;
    }
    if (!PercentDecode(path, a.Database)) InvalidURI("the database name has a broken %-escape");
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        String value;
        if (eq == std::string_view::npos || !PercentDecode(item.substr(eq + 1), value))
            InvalidURI("the parameter " + String(key) + " has no value");
        if (key == "socket") a.Socket = value;
        else InvalidURI("unknown parameter " + String(key) + " (the one known is socket)");
    }
    return a;
}

String TMariaDBAddress::Where() const {
    if (!Socket.empty()) return Socket;
    return Host.empty() ? "localhost" : Host;
}

// ---- a column's value as the binary protocol hands it over

struct TMariaDBDataSet::Column {
    enum class Bind { Integer, Float, Double, Time, Bytes };
    Bind bind = Bind::Bytes;
    TFieldType kind = ftString;
    bool isUnsigned = false;
    unsigned decimals = 0;       // a time's digits of a second
    long long integer = 0;
    float real32 = 0;
    double real = 0;
    MYSQL_TIME time{};
    std::vector<char> bytes;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool truncated = 0;
    char text[64];               // a date's or a FLOAT's text
};

namespace {

// A BIT(n)'s bytes, most significant first.
unsigned long long BitValue(const std::vector<char>& bytes, unsigned long length) {
    unsigned long long bits = 0;
    for (unsigned long i = 0; i < length && i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
    return bits;
}

// A TIME's hours: the client counts the days into the hours (838:59:59 has
// hour 838) and may keep the days apart as well.
unsigned Hours(const MYSQL_TIME& t) { return t.hour >= 24 ? t.hour : t.day * 24 + t.hour; }

// A date with a month and a day, or a time within a day: what a worksheet's
// serial date can hold. Zero dates and long spans are text.
bool IsCalendarValue(const MYSQL_TIME& t) {
    if (t.time_type == MYSQL_TIMESTAMP_TIME) return !t.neg && Hours(t) < 24;
    return t.month != 0 && t.day != 0;
}

// t in ISO-8601 (a time of decimals digits of a second), made in text (64 bytes).
std::string_view TimeText(const MYSQL_TIME& t, unsigned decimals, char* text) {
    int n = 0;
    const std::size_t size = 64;
    switch (t.time_type) {
    case MYSQL_TIMESTAMP_DATE:
        n = std::snprintf(text, size, "%04u-%02u-%02u", t.year, t.month, t.day);
        return std::string_view(text, static_cast<std::size_t>(n));
    case MYSQL_TIMESTAMP_TIME:
        n = std::snprintf(text, size, "%s%02u:%02u:%02u", t.neg ? "-" : "", Hours(t), t.minute, t.second);
        break;
    default:
        n = std::snprintf(text, size, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                          t.second);
        break;
    }
    if (decimals > 0 && decimals <= 6) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, "%06lu", t.second_part);
        n += std::snprintf(text + n, size - static_cast<std::size_t>(n), ".%.*s", static_cast<int>(decimals), fraction);
    }
    return std::string_view(text, static_cast<std::size_t>(n));
}

}  // namespace

// ---- the data set

namespace {

// The kind a result column gives, from its type, display length and
// character set (as MYSQL_FIELD holds them).
TFieldType KindOfColumn(int type, unsigned long length, unsigned charset) {
    switch (type) {
    case MYSQL_TYPE_TINY: return length == 1 ? ftBoolean : ftInteger;  // BOOLEAN is TINYINT(1)
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: return ftInteger;
    case MYSQL_TYPE_BIT: return length == 1 ? ftBoolean : ftInteger;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: return ftFloat;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return ftBCD;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return ftDate;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2: return ftTime;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2: return ftDateTime;
    case MYSQL_TYPE_JSON: return ftString;  // MySQL's JSON: text, though its character set says binary
    case MYSQL_TYPE_GEOMETRY: return ftBlob;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING: return charset == BinaryCharset ? ftBlob : ftString;
    default: return ftString;  // ENUM, SET, NULL, ... in the server's text form
    }
}

}  // namespace

void TMariaDBDataSet::Close::operator()(st_mysql* conn) const {
    if (owned) My().mysql_close(conn);
}
void TMariaDBDataSet::CloseStatement::operator()(st_mysql_stmt* stmt) const { My().mysql_stmt_close(stmt); }

TMariaDBDataSet::TMariaDBDataSet(const String& uri, const String& sql, const TQueryParams& params)
    // Read-only for the session, not only the transaction: a statement that
    // commits by itself (CREATE, DROP, ...) would otherwise end the
    // transaction and run.
    : TMariaDBDataSet(uri, {"SET SESSION TRANSACTION READ ONLY", "START TRANSACTION READ ONLY"}) {
    Execute(sql, params);
}

TMariaDBDataSet::TMariaDBDataSet(const String& uri, std::initializer_list<const char*> setup)
    : TForwardDataSet("a MySQL query"), address_(TMariaDBAddress::Parse(uri)) {
    libmariadb::Load();
    String reason;
    conn_.reset(Connect(address_, reason).release());
    if (!conn_)
        throw Exception(detail::WithoutSecret(
            "Cannot connect to " + address_.Where() + "/" + address_.Database + ": " + reason, address_.Password));
    for (const char* statement : setup)
        if (My().mysql_real_query(conn_.get(), statement, std::strlen(statement)) != 0)
            throw Exception(detail::WithoutSecret(detail::OneLine(My().mysql_error(conn_.get())), address_.Password));
}

TMariaDBDataSet::TMariaDBDataSet(TMariaDBDataSet& lender, const String& sql, const TQueryParams& params)
    : TForwardDataSet("a MySQL query"), address_(lender.address_), conn_(lender.conn_.get(), Close{false}),
      lender_(&lender) {
    Execute(sql, params);
}

void TMariaDBDataSet::Execute(const String& sql, const TQueryParams& params) {
    stmt_.reset(My().mysql_stmt_init(conn_.get()));
    if (!stmt_) throw Exception("Cannot prepare the query: out of memory");
    if (My().mysql_stmt_prepare(stmt_.get(), sql.data(), sql.size()) != 0) FailWithStatement();
    detail::CheckParameterCount(My().mysql_stmt_param_count(stmt_.get()), params.size());
    std::vector<MYSQL_BIND> bound(params.size());
    std::vector<unsigned long> lengths(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        lengths[i] = params[i].size();
        bound[i].buffer_type = MYSQL_TYPE_STRING;
        bound[i].buffer = const_cast<char*>(params[i].data());
        bound[i].buffer_length = lengths[i];
        bound[i].length = &lengths[i];
    }
    if (!params.empty() && My().mysql_stmt_bind_param(stmt_.get(), bound.data())) FailWithStatement();
    running_ = Running().Register(std::make_shared<TKillQuery>(address_, My().mysql_thread_id(conn_.get()),
                                                               My().mysql_get_socket(conn_.get())));
    if (My().mysql_stmt_execute(stmt_.get()) != 0) FailWithStatement();
    BindColumns();
    eof_ = false;
    if (!columns_.empty()) Fetch();
    else eof_ = true;
}

void TMariaDBDataSet::BindColumns() {
    MYSQL_RES* meta = My().mysql_stmt_result_metadata(stmt_.get());
    if (!meta) return;  // a statement with no result columns
    const unsigned count = My().mysql_num_fields(meta);
    const MYSQL_FIELD* described = My().mysql_fetch_fields(meta);
    columns_.resize(count);  // sized once: the binds point into it
    for (unsigned c = 0; c < count; ++c) {
        const MYSQL_FIELD& f = described[c];
        const TFieldType kind = KindOfColumn(f.type, f.length, f.charsetnr);
        Column& column = columns_[c];
        column.kind = kind;
        column.isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
        column.decimals = f.decimals;
        if (f.type == MYSQL_TYPE_BIT) column.bind = Column::Bind::Bytes;
        else if (kind == ftInteger || kind == ftBoolean) column.bind = Column::Bind::Integer;
        else if (f.type == MYSQL_TYPE_FLOAT) column.bind = Column::Bind::Float;
        else if (f.type == MYSQL_TYPE_DOUBLE) column.bind = Column::Bind::Double;
        else if (kind == ftDate || kind == ftTime || kind == ftDateTime) column.bind = Column::Bind::Time;
        else column.bytes.resize(std::min<unsigned long>(std::max<unsigned long>(f.length, 16), FirstTextBuffer));
        TValueField& field = AddField(String(f.name, f.name_length), kind);
        // A DECIMAL's decimals are its scale: the column's declared one, or
        // the one the server gives an expression of decimals (SUM, a product).
        if (kind == ftBCD) field.SetDecimalScale(static_cast<int>(f.decimals));
    }
    My().mysql_free_result(meta);
    binds_.assign(count, MYSQL_BIND{});
    for (unsigned c = 0; c < count; ++c) {
        Column& column = columns_[c];
        MYSQL_BIND& b = binds_[c];
        b.is_null = &column.isNull;
        b.length = &column.length;
        b.error = &column.truncated;
        b.is_unsigned = column.isUnsigned;
        switch (column.bind) {
        case Column::Bind::Integer:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &column.integer;
            break;
        case Column::Bind::Float:
            b.buffer_type = MYSQL_TYPE_FLOAT;
            b.buffer = &column.real32;
            break;
        case Column::Bind::Double:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &column.real;
            break;
        case Column::Bind::Time:
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &column.time;
            break;
        case Column::Bind::Bytes:
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = column.bytes.data();
            b.buffer_length = column.bytes.size();
            break;
        }
    }
    if (My().mysql_stmt_bind_result(stmt_.get(), binds_.data())) FailWithStatement();
}

TMariaDBDataSet::~TMariaDBDataSet() {
    running_.Reset();
    if (eof_) return;
    // Rows not read are not wanted, and closing the statement would read
    // them all. A lent connection goes on with the next query: the server is
    // asked to stop this one (KILL QUERY ends the statement, not the
    // transaction), then the rows on their way are read up to its end (the
    // kill's error), which leaves the connection ready for the next.
    if (lender_) {
        bool stopped = false;
        try {
            stopped = TKillQuery(address_, My().mysql_thread_id(conn_.get()), My().mysql_get_socket(conn_.get()))
                          .Cancel(-1);
        } catch (...) {
            // no memory for the request
        }
        if (stopped) {
            int rc = 0;
            while (rc == 0 || rc == MYSQL_DATA_TRUNCATED) rc = My().mysql_stmt_fetch(stmt_.get());
            return;
        }
        lender_->lost_ = true;
    }
    // Else the socket is shut down; the server then ends the query and rolls back.
    ::shutdown(My().mysql_get_socket(conn_.get()), SHUT_RDWR);
}

void TMariaDBDataSet::Fetch() {
    const int rc = My().mysql_stmt_fetch(stmt_.get());
    if (rc == 0) return Decode();
    if (rc == MYSQL_DATA_TRUNCATED) {
        // A text longer than its buffer: grow the buffer, read the value again.
        bool rebind = false;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            Column& column = columns_[c];
            if (!column.truncated || column.bind != Column::Bind::Bytes) continue;
            column.bytes.resize(column.length);
            MYSQL_BIND& b = binds_[c];
            b.buffer = column.bytes.data();
            b.buffer_length = column.bytes.size();
            if (My().mysql_stmt_fetch_column(stmt_.get(), &b, static_cast<unsigned>(c), 0) != 0) FailWithStatement();
            column.truncated = 0;
            rebind = true;
        }
        if (rebind && My().mysql_stmt_bind_result(stmt_.get(), binds_.data())) FailWithStatement();
        return Decode();
    }
    eof_ = true;
    running_.Reset();
    if (rc != MYSQL_NO_DATA) FailWithStatement();
}

void TMariaDBDataSet::Decode() {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        Column& column = columns_[c];
        TValue& value = values_[c];
        value = TValue{};
        if (column.isNull) continue;
        switch (column.bind) {
        case Column::Bind::Integer:
            if (column.kind == ftBoolean) {
                value.Form = TValueForm::Integer;
                value.Integer = column.integer != 0;
            } else if (column.isUnsigned) {
                value.Form = TValueForm::Unsigned;  // beyond 2^63: its digits
                value.Unsigned = static_cast<std::uint64_t>(column.integer);
            } else {
                value.Form = TValueForm::Integer;
                value.Integer = column.integer;
            }
            break;
        case Column::Bind::Float: detail::SetSingle(value, column.real32, column.text); break;
        case Column::Bind::Double:
            value.Form = TValueForm::Double;
            value.Double = column.real;
            break;
        case Column::Bind::Time:
            value.Text = TimeText(column.time, column.decimals, column.text);
            if (!IsCalendarValue(column.time)) {
                value.Form = TValueForm::Text;
                value.Kind = ftString;
            } else {
                value.Form = detail::TextFormOf(column.kind);
            }
            break;
        case Column::Bind::Bytes:
            if (column.kind == ftBoolean || column.kind == ftInteger) {  // a BIT(n)
                const unsigned long long bits = BitValue(column.bytes, column.length);
                if (column.kind == ftBoolean) {
                    value.Form = TValueForm::Integer;
                    value.Integer = bits != 0;
                } else {
                    value.Form = TValueForm::Unsigned;
                    value.Unsigned = bits;
                    value.Kind = ftInteger;  // an integer even beyond 2^63, which has none then
                }
                break;
            }
            value.Form = detail::TextFormOf(column.kind);
            value.Text = std::string_view(column.bytes.data(), column.length);
            break;
        }
    }
}

TValue TMariaDBDataSet::FieldValue(std::size_t column, bool asText, char* digits) const {
    TValue value = TForwardDataSet::FieldValue(column, asText, digits);
    if (asText) detail::ShowShortest(value, digits);  // a DOUBLE as the client shows it
    return value;
}

void TMariaDBDataSet::FailWithStatement() const {
    const char* message = stmt_ ? My().mysql_stmt_error(stmt_.get()) : nullptr;
    if (!message || !*message) message = My().mysql_error(conn_.get());
    const String text = detail::OneLine(message && *message ? message : "the server ended the query");
    throw Exception(detail::WithoutSecret(text, address_.Password));
}

const TSourceKind& MariaDBSource() {
    static const TSourceKind kind{
        {"mysql://", "mariadb://"},
        "mysql://[user[:password]@][host][:port][/database][?socket=PATH]",
        "a MySQL or MariaDB server (also mariadb://); the password from the URI,\n"
        "~/.my.cnf (group [client]) or MYSQL_PWD; placeholders ?",
        &OpenAs<TMariaDBDataSet>,
        Running(),
        &OpenMariaDBSnapshot,
    };
    return kind;
}

}  // namespace platform
