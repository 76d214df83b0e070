#include "platform/PostgreSQLDataSet.h"
#include "platform/PostgreSQLSnapshot.h"

#include "LibPQ.h"
#include "platform/Source.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>


namespace platform {

namespace {

// Type OIDs of the server's built-in types (they are fixed in pg_type).
enum : unsigned {
    OidBool = 16, OidBytea = 17, OidInt8 = 20, OidInt2 = 21, OidInt4 = 23, OidOid = 26,
    OidFloat4 = 700, OidFloat8 = 701, OidDate = 1082, OidTime = 1083, OidTimestamp = 1114,
    OidTimestampTz = 1184, OidTimeTz = 1266, OidNumeric = 1700,
};

using detail::OneLine;

// libpq's functions; a data set exists only once they are loaded.
const libpq::Functions& Pq() noexcept { return libpq::Loaded(); }

// The password libpq holds (from the URI), for messages to hide.
std::string_view PasswordOf(pg_conn* conn) {
    const char* password = Pq().PQpass(conn);
    return password ? password : "";
}


detail::TRunningQuery& Running() {
    static detail::TRunningQuery running;
    return running;
}

// Stops a query by pg_cancel_backend over a connection of its own, made
// without blocking so that it has a time limit for a server that no longer
// answers (PQcancel has none); or shuts the query's connection down.
class TCancelQuery final : public detail::TQueryStop {
public:
    TCancelQuery(String uri, int backend, int socket) : uri_(std::move(uri)), backend_(backend), socket_(socket) {}

    bool Cancel(int abandon) noexcept override {
        try {
            const auto deadline = std::chrono::steady_clock::now() + detail::CancelTime;
            const auto wait = [&](pg_conn* conn, short events) {
                return detail::WaitReady(Pq().PQsocket(conn), events, deadline, abandon);
            };
            const char* keys[] = {"dbname", nullptr};
            const char* values[] = {uri_.c_str(), nullptr};
            const std::unique_ptr<pg_conn, Finish> conn(Pq().PQconnectStartParams(keys, values, 1));
            if (!conn || Pq().PQstatus(conn.get()) == CONNECTION_BAD) return false;
            for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
                 state = Pq().PQconnectPoll(conn.get()))
                if (state == PGRES_POLLING_FAILED || !wait(conn.get(), state == PGRES_POLLING_READING ? POLLIN : POLLOUT))
                    return false;
            const String sql = "SELECT pg_cancel_backend(" + std::to_string(backend_) + ")";
            if (!Pq().PQsendQuery(conn.get(), sql.c_str())) return false;
            while (Pq().PQisBusy(conn.get()))
                if (!wait(conn.get(), POLLIN) || !Pq().PQconsumeInput(conn.get())) return false;
            bool asked = false;
            while (pg_result* result = Pq().PQgetResult(conn.get())) {
                asked = asked || Pq().PQresultStatus(result) == PGRES_TUPLES_OK;
                Pq().PQclear(result);
            }
            return asked;
        } catch (...) {
            return false;  // no memory for the request
        }
    }

    void ShutDown() noexcept override { ::shutdown(socket_, SHUT_RDWR); }

private:
    struct Finish {
        void operator()(pg_conn* conn) const { Pq().PQfinish(conn); }
    };
    String uri_;
    int backend_;
    int socket_;
};

}  // namespace

void TPostgreSQLDataSet::Finish::operator()(pg_conn* conn) const {
    if (owned) Pq().PQfinish(conn);
}
void TPostgreSQLDataSet::Clear::operator()(pg_result* result) const { Pq().PQclear(result); }

namespace {

// The kind a column of the type with this OID gives.
TFieldType KindOfType(unsigned oid) {
    switch (oid) {
    case OidInt2: return ftSmallInt;
    case OidInt4:
    case OidOid:
    case OidInt8: return ftInteger;
    case OidFloat4:
    case OidFloat8: return ftFloat;
    case OidNumeric: return ftBCD;
    case OidBool: return ftBoolean;
    case OidDate: return ftDate;
    case OidTime:
    case OidTimeTz: return ftTime;
    case OidTimestamp:
    case OidTimestampTz: return ftDateTime;
    case OidBytea: return ftBlob;
    default: return ftString;  // text, varchar, bpchar, name, uuid, json, ... in the server's text form
    }
}

// The scale a numeric column's type modifier declares (numeric(p,s): s; the
// modifier is ((p << 16) | s) + 4, s an 11-bit signed number since
// PostgreSQL 15); -1 for a numeric without one. A negative scale (rounding
// to tens, hundreds) shows no decimals.
int ScaleOfNumeric(int typmod) {
    constexpr int Header = 4;  // the modifier counts the varlena header
    if (typmod < Header) return -1;
    const int scale = (((typmod - Header) & 0x7FF) ^ 0x400) - 0x400;
    return std::max(scale, 0);
}

}  // namespace

TPostgreSQLDataSet::TPostgreSQLDataSet(const String& uri, const String& sql,
                                       const TQueryParams& params)
    // Dates and times in ISO-8601 whatever the server's default, so that they
    // are read as dates; and nothing the query does can change the database.
    : TPostgreSQLDataSet(uri, "SET DateStyle TO ISO, YMD; BEGIN TRANSACTION READ ONLY") {
    Start(sql, params);
}

TPostgreSQLDataSet::TPostgreSQLDataSet(const String& uri, const char* setup)
    : TForwardDataSet("a PostgreSQL query"), conn_(libpq::Load().PQconnectdb(uri.c_str())), uri_(uri) {
    pg_conn* conn = conn_.get();
    if (!conn) throw Exception("Cannot connect: out of memory");
    if (Pq().PQstatus(conn) != CONNECTION_OK) {
        const char* host = Pq().PQhost(conn);
        const char* db = Pq().PQdb(conn);
        throw Exception(detail::WithoutSecret("Cannot connect to " + String(host && *host ? host : "localhost") + "/" +
                                          (db ? db : "") + ": " + OneLine(Pq().PQerrorMessage(conn)),
                                              PasswordOf(conn)));
    }
    if (Pq().PQsetClientEncoding(conn, "UTF8") != 0) FailWith(nullptr);  // the exports' text is UTF-8
    row_.reset(Pq().PQexec(conn, setup));
    const ExecStatusType status = Pq().PQresultStatus(row_.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) FailWith(row_.get());
    row_.reset();
}

TPostgreSQLDataSet::TPostgreSQLDataSet(TPostgreSQLDataSet& lender, const String& sql, const TQueryParams& params)
    : TForwardDataSet("a PostgreSQL query"), conn_(lender.conn_.get(), Finish{false}), uri_(lender.uri_),
      lender_(&lender) {
    Start(sql, params);
}

void TPostgreSQLDataSet::Start(const String& sql, const TQueryParams& params) {
    pg_conn* conn = conn_.get();
    std::vector<const char*> values;
    for (const String& p : params) values.push_back(p.c_str());
    // The extended protocol: one statement, parameters apart from its text.
    if (!Pq().PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0))
        FailWith(nullptr);
    running_ = Running().Register(std::make_shared<TCancelQuery>(uri_, Pq().PQbackendPID(conn), Pq().PQsocket(conn)));
    Pq().PQsetSingleRowMode(conn);
    eof_ = false;
    NextResult();
    pg_result* first = row_.get();
    for (int c = 0; c < Pq().PQnfields(first); ++c) {
        const unsigned type = Pq().PQftype(first, c);
        const TFieldType kind = KindOfType(type);
        TValueField& field = AddField(Pq().PQfname(first, c), kind);
        if (type == OidNumeric) field.SetDecimalScale(ScaleOfNumeric(Pq().PQfmod(first, c)));
        // The server's text of each (numbers' digits, NaN and Infinity as
        // they are); a boolean's 't' or 'f' as an integer.
        forms_.push_back(kind == ftBoolean ? TValueForm::Integer : detail::TextFormOf(kind));
    }
    if (!eof_) Decode();
}

TPostgreSQLDataSet::~TPostgreSQLDataSet() {
    running_.Reset();
    if (eof_ || !conn_) return;
    // Rows not read are not wanted. A lent connection goes on with the next
    // query: the server is asked to stop this one, with a time limit.
    if (lender_ && StopOnLentConnection()) return;
    // Else the connection is shut down rather than waited on (a cancel would
    // wait on a server that may not answer); the server ends the query at
    // its next row and rolls the transaction back.
    ::shutdown(Pq().PQsocket(conn_.get()), SHUT_RDWR);
    if (lender_) lender_->lost_ = true;
}

bool TPostgreSQLDataSet::StopOnLentConnection() noexcept {
    pg_conn* conn = conn_.get();
    try {
        if (!TCancelQuery(uri_, Pq().PQbackendPID(conn), Pq().PQsocket(conn)).Cancel(-1)) return false;
    } catch (...) {
        return false;  // no memory for the request
    }
    // The rows already on their way, then the end (the cancel's error, or
    // the query's own end if it came first). A backend blocked on a full
    // socket takes the cancel only once the rows before it are read, which
    // may take long on a busy machine: a server that sends is answering, so
    // only silence for CancelTime, or no end within DrainTime, gives up.
    const auto giveUp = std::chrono::steady_clock::now() + detail::DrainTime;
    row_.reset();
    for (;;) {
        while (Pq().PQisBusy(conn)) {
            const auto deadline = std::min(giveUp, std::chrono::steady_clock::now() + detail::CancelTime);
            if (!detail::WaitReady(Pq().PQsocket(conn), POLLIN, deadline, -1) || !Pq().PQconsumeInput(conn))
                return false;
        }
        pg_result* rest = Pq().PQgetResult(conn);
        if (!rest) return true;
        Pq().PQclear(rest);
    }
}

void TPostgreSQLDataSet::Fetch() {
    NextResult();
    if (!eof_) Decode();
}

void TPostgreSQLDataSet::Decode() {
    pg_result* row = row_.get();
    for (std::size_t c = 0; c < values_.size(); ++c) {
        TValue& value = values_[c];
        const int column = static_cast<int>(c);
        if (Pq().PQgetisnull(row, 0, column)) {
            value.Form = TValueForm::Null;
            continue;
        }
        const char* text = Pq().PQgetvalue(row, 0, column);
        value.Form = forms_[c];
        if (value.Form == TValueForm::Integer) value.Integer = text[0] == 't';
        else value.Text = std::string_view(text, static_cast<std::size_t>(Pq().PQgetlength(row, 0, column)));
    }
}

void TPostgreSQLDataSet::NextResult() {
    row_.reset(Pq().PQgetResult(conn_.get()));
    switch (Pq().PQresultStatus(row_.get())) {
    case PGRES_SINGLE_TUPLE:
        return;
    case PGRES_TUPLES_OK:    // the end: a result with the columns and no row
    case PGRES_COMMAND_OK:   // a statement that returns no rows
        eof_ = true;
        running_.Reset();
        while (pg_result* rest = Pq().PQgetResult(conn_.get())) Pq().PQclear(rest);
        return;
    default:
        eof_ = true;
        running_.Reset();
        FailWith(row_.get());
    }
}

void TPostgreSQLDataSet::FailWith(pg_result* result) const {
    const auto field = [result](int code) -> std::string_view {
        const char* text = result ? Pq().PQresultErrorField(result, code) : nullptr;
        return text ? text : "";
    };
    // The server's words as psql shows them, its detail and hint after the
    // primary text, without the severity and the query's line.
    const std::string_view primary = field(PG_DIAG_MESSAGE_PRIMARY);
    const String message = primary.empty() ? OneLine(Pq().PQerrorMessage(conn_.get()))
                                           : detail::Sentences({{"", primary},
                                                                {"Detail: ", field(PG_DIAG_MESSAGE_DETAIL)},
                                                                {"Hint: ", field(PG_DIAG_MESSAGE_HINT)}});
    throw Exception(detail::WithoutSecret(message.empty() ? "the server ended the query" : message,
                                          PasswordOf(conn_.get())));
}

const TSourceKind& PostgreSQLSource() {
    static const TSourceKind kind{
        {"postgresql://", "postgres://"},
        "postgresql://[user[:password]@][host][:port]/database[?...]",
        "a PostgreSQL server (also postgres://); the password from the URI,\n"
        "PGPASSWORD, ~/.pgpass or a service file; placeholders $1, $2, ...",
        &OpenAs<TPostgreSQLDataSet>,
        Running(),
        &OpenPostgreSQLSnapshot,
    };
    return kind;
}

}  // namespace platform
