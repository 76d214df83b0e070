#include "platform/SQLiteDataSet.h"
#include "platform/SQLiteSnapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

class TSQLiteDataSet::Field final : public TColumnField {
public:
    Field(sqlite3_stmt* stmt, int column, String name, TFieldType type)
        : TColumnField(std::move(name), type), stmt_(stmt), column_(column) {}

    bool IsNull() const override { return Storage() == SQLITE_NULL; }

    // A column holds what its writers put there: a value that does not fit
    // the column's kind is what it is (a real, an integer, a text), and only
    // a BLOB in a column of numbers or dates is neither.
    TFieldType ValueKind() const override {
        const int storage = Storage();
        switch (storage) {
        case SQLITE_NULL:
            return type_;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            if (type_ == ftBoolean) return type_;
            if (storage == SQLITE_INTEGER && type_ == ftFloat) return ftFloat;
            return KindOfStorageClass(storage);
        case SQLITE_TEXT:
            return IsNumberKind(type_) || type_ == ftBlob ? ftString : type_;
        default:  // BLOB
            return type_ == ftString || type_ == ftBlob ? type_ : ftBlob;
        }
    }

    // The text SQLite holds for the current row (a number's text is made
    // there, once, by SQLite itself).
    std::string_view AsStringView() const override {
        if (type_ == ftBoolean && Storage() == SQLITE_INTEGER)
            return BooleanText(sqlite3_column_int64(stmt_, column_) != 0);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column_));
        if (!text) return std::string_view();
        const std::string_view view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column_)));
        // Words that read as a boolean become one; anything else stays the text it is.
        if (type_ == ftBoolean)
            if (const char* word = BooleanWord(view)) return word;
        return view;
    }

    // A value that has no integer form is an error, not a made-up 0.
    std::int64_t AsInteger() const override {
        switch (Storage()) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt_, column_);
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt_, column_);
            if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
            break;
        }
        case SQLITE_NULL:
            return 0;
        default:
            if (sqlite3_value_numeric_type(sqlite3_column_value(stmt_, column_)) == SQLITE_INTEGER)
                return sqlite3_column_int64(stmt_, column_);
            break;
        }
        FailNotInteger();
    }

    double AsFloat() const override {
        switch (Storage()) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, column_);
        case SQLITE_NULL:
            return 0;
        default:
            if (sqlite3_value_numeric_type(sqlite3_column_value(stmt_, column_)) != SQLITE_TEXT)
                return sqlite3_column_double(stmt_, column_);
            break;
        }
        FailNotNumber();
    }

    void SetType(TFieldType type) { type_ = type; }
    // Called on each move: the storage class of this row's value, read once
    // (and before any conversion to text changes what SQLite reports).
    void ReadStorage(bool onRow) { storage_ = onRow ? sqlite3_column_type(stmt_, column_) : SQLITE_NULL; }

private:
    int Storage() const { return storage_; }

    sqlite3_stmt* stmt_;
    int column_;
    int storage_ = SQLITE_NULL;
};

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

TSQLiteDataSet::TSQLiteDataSet(const String& databaseFile, const String& sql,
                               const TQueryParams& params)
    : fileName_(databaseFile) {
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
    : fileName_(databaseFile), db_(connection, CloseDatabase{false}) {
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
        fields_.push_back(std::make_unique<Field>(stmt, c, name ? name : "", kind));
    }
    // Open on the first row, which also shows the storage class of columns
    // that declare no type. The query runs once: First() keeps this row.
    eof_ = false;
    Step();
    for (std::size_t c = 0; c < fields_.size(); ++c)
        if (fromFirstValue[c])
            fields_[c]->SetType(eof_ ? ftString : KindOfStorageClass(sqlite3_column_type(stmt, static_cast<int>(c))));
}

TSQLiteDataSet::~TSQLiteDataSet() = default;

int TSQLiteDataSet::FieldCount() const { return static_cast<int>(fields_.size()); }

TField& TSQLiteDataSet::Fields(int index) { return *fields_[FieldPosition(index, fields_.size())]; }

void TSQLiteDataSet::First() {
    if (position_ == 0) return;  // on the first row already: the query is not run again
    sqlite3_reset(stmt_.get());
    eof_ = false;
    position_ = 0;
    Step();
}

void TSQLiteDataSet::Next() {
    if (eof_) return;
    ++position_;
    Step();
}

void TSQLiteDataSet::Step() {
    const int rc = sqlite3_step(stmt_.get());
    for (const auto& field : fields_) field->ReadStorage(rc == SQLITE_ROW);
    if (rc == SQLITE_ROW) return;
    eof_ = true;
    if (rc != SQLITE_DONE) Fail(rc);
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
