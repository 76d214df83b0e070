#include "platform/SQLiteDataSet.h"
#include "platform/SQLiteSnapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform {

namespace {

// How long a query waits for another program's write lock before it gives up.
constexpr int BusyTimeoutMs = 5000;

detail::TRunningQuery& Running() {
    static detail::TRunningQuery running;
    return running;
}

// A local engine has no server to ask: a stop interrupts the step at once.
class TInterrupt final : public detail::TQueryStop {
public:
    explicit TInterrupt(sqlite3* db) : db_(db) {}
    void ShutDown() noexcept override { sqlite3_interrupt(db_); }

private:
    sqlite3* db_;
};

bool Contains(const String& text, const char* part) { return text.find(part) != String::npos; }

TFieldType KindOfStorageClass(int type) {
    switch (type) {
    case SQLITE_INTEGER: return ftInteger;
    case SQLITE_FLOAT: return ftFloat;
    case SQLITE_BLOB: return ftBlob;
    default: return ftString;  // text, or NULL
    }
}

bool IsNumberKind(TFieldType kind) {
    return kind == ftSmallInt || kind == ftInteger || kind == ftWord || kind == ftAutoInc ||
           kind == ftFloat || kind == ftBCD || kind == ftLargeInt;
}

// "True" or "False" for a text that reads as a boolean (true/false, yes/no,
// t/f, on/off, 1/0 in any case); nullptr for any other text.
const char* BooleanWord(std::string_view text) {
    static const std::string_view words[][2] = {
        {"true", "false"}, {"yes", "no"}, {"t", "f"}, {"on", "off"}, {"1", "0"}};
    const auto same = [text](std::string_view word) {
        if (word.size() != text.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
        return true;
    };
    for (const auto& pair : words) {
        if (same(pair[0])) return "True";
        if (same(pair[1])) return "False";
    }
    return nullptr;
}

}  // namespace

void TSQLiteDataSet::CloseDatabase::operator()(sqlite3* db) const {
    if (owned) sqlite3_close(db);
}
void TSQLiteDataSet::FinalizeStatement::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

TFieldType TSQLiteDataSet::KindOfDeclaredType(const String& declared) {
    String t = declared;
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (Contains(t, "INT")) return ftInteger;
    if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT")) return ftString;
    if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB")) return ftFloat;
    if (Contains(t, "BOOL")) return ftBoolean;
    if (Contains(t, "DATETIME") || Contains(t, "TIMESTAMP")) return ftDateTime;
    if (Contains(t, "DATE")) return ftDate;
    if (Contains(t, "TIME")) return ftTime;
    if (Contains(t, "DECIMAL") || Contains(t, "NUMERIC")) return ftBCD;
    if (Contains(t, "BLOB")) return ftBlob;
    return ftUnknown;
}

int TSQLiteDataSet::ScaleOfDeclaredType(const String& declared) {
    if (KindOfDeclaredType(declared) != ftBCD) return -1;
    // "(precision)" or "(precision, scale)" after the type's name, blanks
    // anywhere between; a scale left out is 0, as SQL has it.
    const std::size_t open = declared.find('(');
    if (open == String::npos) return -1;
    std::size_t at = open + 1;
    auto blanks = [&] {
        while (at < declared.size() && std::isspace(static_cast<unsigned char>(declared[at]))) ++at;
    };
    auto number = [&](int& value) {  // up to 4 digits: a scale of PostgreSQL's 1000 at most
        blanks();
        const std::size_t first = at;
        value = 0;
        while (at < declared.size() && at - first < 5 && std::isdigit(static_cast<unsigned char>(declared[at])))
            value = value * 10 + (declared[at++] - '0');
        return at > first && at - first <= 4;
    };
    int precision = 0, scale = 0;
    if (!number(precision)) return -1;
    blanks();
    if (at < declared.size() && declared[at] == ',') {
        ++at;
        if (!number(scale)) return -1;
        blanks();
    }
    if (at >= declared.size() || declared[at] != ')' || scale > precision) return -1;
    return scale;
}

TSQLiteDataSet::TSQLiteDataSet(const String& databaseFile, const String& sql,
                               const TQueryParams& params)
    : TForwardDataSet("an SQLite query"), fileName_(databaseFile) {
    auto openFailed = [&](const String& reason) {
        throw Exception("Cannot open database " + databaseFile + ": " + reason);
    };
    if (databaseFile.empty()) openFailed("no file name given");
    // The name is a file name, never a URI ("file:...") or a special name
    // (":memory:"): SQLite reads neither into a name that starts with a folder.
    const String path = databaseFile.front() == '/' ? databaseFile : "./" + databaseFile;
    // Read-only: the file is never changed, nor created when it is missing.
    // The connection is this data set's alone (one thread at a time, as every
    // data set): no mutex around each column read.
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(opened);
    if (rc != SQLITE_OK) openFailed(db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc));
    running_ = Running().Register(std::make_shared<TInterrupt>(db_.get()));
    Prepare(sql, params);
}

TSQLiteDataSet::TSQLiteDataSet(sqlite3* connection, const String& databaseFile, const String& sql,
                               const TQueryParams& params)
    : TForwardDataSet("an SQLite query"), fileName_(databaseFile), db_(connection, CloseDatabase{false}) {
    running_ = Running().Register(std::make_shared<TInterrupt>(db_.get()));
    Prepare(sql, params);
}

void TSQLiteDataSet::Prepare(const String& sql, const TQueryParams& params) {
    auto openFailed = [&](const String& reason) {
        throw Exception("Cannot open database " + fileName_ + ": " + reason);
    };
    // Another program's write lock is waited for, a few seconds.
    sqlite3_busy_timeout(db_.get(), BusyTimeoutMs);
    // Pages are read through a memory map instead of copies into a cache.
    sqlite3_exec(db_.get(), "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    // SQLite reads a file lazily: make "not a database" an opening error.
    const int probe = sqlite3_exec(db_.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (probe == SQLITE_BUSY || probe == SQLITE_LOCKED) Fail(probe);
    if (probe != SQLITE_OK) openFailed(sqlite3_errmsg(db_.get()));

    const char* tail = nullptr;
    sqlite3_stmt* prepared = nullptr;
    const int compiled = sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &prepared, &tail);
    stmt_.reset(prepared);
    if (compiled != SQLITE_OK) Fail(compiled);
    if (!stmt_) throw Exception("The query is empty");
    // Whatever follows the first statement must be blanks or comments.
    sqlite3_stmt* next = nullptr;
    const int tailBytes = static_cast<int>(sql.data() + sql.size() - tail);
    if (sqlite3_prepare_v2(db_.get(), tail, tailBytes, &next, nullptr) != SQLITE_OK || next) {
        sqlite3_finalize(next);
        throw Exception("The query holds more than one statement");
    }
    if (!sqlite3_stmt_readonly(stmt_.get())) throw Exception("The query must only read the database");

    sqlite3_stmt* stmt = stmt_.get();
    const int expected = sqlite3_bind_parameter_count(stmt);
    detail::CheckParameterCount(static_cast<std::size_t>(expected), params.size());
    for (int i = 0; i < expected; ++i) {
        const String& text = params[static_cast<std::size_t>(i)];
        const int bound = sqlite3_bind_text64(stmt, i + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (bound != SQLITE_OK) Fail(bound);
    }

    std::vector<bool> fromFirstValue;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const char* declared = sqlite3_column_decltype(stmt, c);
        const TFieldType kind = declared ? KindOfDeclaredType(declared) : ftUnknown;
        fromFirstValue.push_back(kind == ftUnknown);
        const char* name = sqlite3_column_name(stmt, c);
        TValueField& field = AddField(name ? name : "", kind);
        if (kind == ftBCD) field.SetDecimalScale(ScaleOfDeclaredType(declared));
    }
    storage_.assign(fields_.size(), SQLITE_NULL);
    // Open on the first row, which also shows the storage class of columns
    // that declare no type. The query runs once: First() keeps this row.
    eof_ = false;
    const bool onRow = Step();
    for (std::size_t c = 0; c < fields_.size(); ++c)
        if (fromFirstValue[c])
            fields_[c]->SetDataType(onRow ? KindOfStorageClass(sqlite3_column_type(stmt, static_cast<int>(c))) : ftString);
    if (onRow) Decode();
}

TSQLiteDataSet::~TSQLiteDataSet() = default;

void TSQLiteDataSet::First() {
    if (position_ == 0) return;  // on the first row already: the query is not run again
    sqlite3_reset(stmt_.get());
    eof_ = false;
    position_ = 0;
    if (Step()) Decode();
}

void TSQLiteDataSet::Fetch() {
    ++position_;
    if (Step()) Decode();
}

bool TSQLiteDataSet::Step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    eof_ = true;
    if (rc != SQLITE_DONE) Fail(rc);
    return false;
}

// A column holds what its writers put there: a value that does not fit the
// column's kind is what it is (a real, an integer, a text), and only a BLOB
// in a column of numbers or dates is neither. The storage class is read
// first, before any conversion to text changes what SQLite reports.
void TSQLiteDataSet::Decode() {
    sqlite3_stmt* stmt = stmt_.get();
    for (std::size_t c = 0; c < values_.size(); ++c) {
        const int column = static_cast<int>(c);
        const TFieldType kind = fields_[c]->DataType();
        TValue& value = values_[c];
        value = TValue{};
        const int storage = storage_[c] = sqlite3_column_type(stmt, column);
        switch (storage) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
            value.Form = TValueForm::Integer;
            value.Integer = sqlite3_column_int64(stmt, column);
            if (kind != ftBoolean) value.Kind = kind == ftFloat ? ftFloat : ftInteger;
            break;
        case SQLITE_FLOAT:
            value.Form = TValueForm::Double;
            value.Double = sqlite3_column_double(stmt, column);
            if (kind == ftBoolean) value.Text = Text(column);  // shown as SQLite shows it ("1.0")
            else value.Kind = ftFloat;
            break;
        case SQLITE_TEXT:
            value.Form = TValueForm::Text;
            value.Text = Text(column);
            // Words that read as a boolean become one; anything else stays the text it is.
            if (kind == ftBoolean)
                if (const char* word = BooleanWord(value.Text)) value.Text = word;
            if (IsNumberKind(kind) || kind == ftBlob) value.Kind = ftString;
            break;
        default:  // BLOB
            value.Form = TValueForm::Bytes;
            value.Text = std::string_view(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
            if (kind != ftString && kind != ftBlob) value.Kind = ftBlob;
            break;
        }
    }
}

std::string_view TSQLiteDataSet::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)))
                : std::string_view();
}

// What a field asks beyond the row: a real's text and a text's number are
// SQLite's own (15 digits, "1.0"; ' 42 ' is 42), made only when asked.
TValue TSQLiteDataSet::FieldValue(std::size_t c, bool asText, char* digits) const {
    TValue value = TForwardDataSet::FieldValue(c, asText, digits);
    if (eof_) return value;
    const int column = static_cast<int>(c);
    switch (storage_[c]) {
    case SQLITE_FLOAT:
        if (asText && value.Text.empty()) value.Text = Text(column);
        break;
    case SQLITE_TEXT:
        if (asText) break;
        switch (sqlite3_value_numeric_type(sqlite3_column_value(stmt_.get(), column))) {
        case SQLITE_INTEGER:
            value.Form = TValueForm::Integer;
            value.Integer = sqlite3_column_int64(stmt_.get(), column);
            break;
        case SQLITE_FLOAT:
            value.Form = TValueForm::Double;
            value.Double = sqlite3_column_double(stmt_.get(), column);
            break;
        default: break;
        }
        break;
    default: break;
    }
    return value;
}

void TSQLiteDataSet::Fail(int rc) const {
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw Exception("The database " + fileName_ + " is busy: another program kept it locked for " +
                        std::to_string(BusyTimeoutMs / 1000) + " seconds");
    throw Exception(sqlite3_errmsg(db_.get()));
}

const TSourceKind& SQLiteSource() {
    static const TSourceKind kind{
        {},
        "FILE",
        "an SQLite database file, opened read-only; placeholders ?, ?NNN, :name",
        &OpenAs<TSQLiteDataSet>,
        Running(),
        &OpenSQLiteSnapshot,
    };
    return kind;
}

}  // namespace platform
