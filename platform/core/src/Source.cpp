/*
 * Holds the shared pieces of the data sources. Forward-only row sets may be walked just once.
 * Messages from outside are flattened into sentences, and secrets are masked. The running query's
 * stop object is registered, cancelled or shut down under one mutex. A descriptor can be waited on
 * with a deadline and an abandon descriptor. Numbers are given their shortest text, and client
 * libraries are loaded by name.
 */
#include "platform/Source.h"

#include <dlfcn.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace platform {

void TForwardDataSet::First() {
    // Once Next has moved the cursor, the rows already read cannot be read again, so a second pass
    // is refused.
    if (moved_) throw Exception(String("The rows of ") + what_ + " can be read only once");
}

void TForwardDataSet::Next() {
    if (eof_) return;
    // This is set before Fetch, so a Fetch that throws still counts as having moved.
    moved_ = true;
    Fetch();
}

TValueField& TForwardDataSet::AddField(String name, TFieldType type) {
    // The new field's index is the field count before the push, and the values_ slot added next
    // shares that index.
    fields_.push_back(std::make_unique<TValueField>(*this, fields_.size(), std::move(name), type));
    values_.emplace_back();
    return *fields_.back();
}

}  // namespace platform

namespace platform::detail {

String OneLine(std::string_view message) {
    String out;
    bool pendingBreak = false;
    for (const char c : message) {
        if (c == '\n' || c == '\r') {
            pendingBreak = true;
            continue;
        }
        // Indentation after a line break is dropped, so "refused\n\tIs" keeps no tab.
        if (pendingBreak && (c == '\t' || c == ' ')) continue;
        // A break before any text adds nothing. Otherwise the joined lines get one space, plus a
        // period when the next starts with a capital: "Connection refused\n\tIs the server
        // running?" becomes "Connection refused. Is the server running?".
        if (pendingBreak && !out.empty()) {
            // A line that starts a sentence ends the one before it: libpq's
            // "Connection refused" then "Is the server running ...?".
            if (c >= 'A' && c <= 'Z' && std::strchr(".!?:;,", out.back()) == nullptr) out += '.';
            out += ' ';
        }
        pendingBreak = false;
        out += c;
    }
    return out;
}

String Sentences(std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
    String out;
    for (const auto& [label, text] : parts) {
        const String line = OneLine(text);
        // Parts with no text after flattening are skipped along with their label. For example,
        // {"", "a"}, {"x: ", ""}, {"Hint: ", "b"} gives "a. Hint: b".
        if (line.empty()) continue;
        if (!out.empty()) {
            if (std::strchr(".!?", out.back()) == nullptr) out += '.';
            out += ' ';
        }
        out.append(label).append(line);
    }
    return out;
}

String WithoutSecret(String text, std::string_view secret) {
    if (secret.empty()) return text;
    // The search resumes eight characters past each hit, after the mask just written, so the mask
    // itself is never searched.
    for (auto at = text.find(secret); at != String::npos; at = text.find(secret, at + 8))
        text.replace(at, secret.size(), "********");
    return text;
}

TRunningQuery::TToken& TRunningQuery::TToken::operator=(TToken&& other) noexcept {
    if (this != &other) {
        // Whatever this token held is unregistered first. Clearing other's owner makes its later
        // Reset do nothing.
        Reset();
        owner_ = other.owner_;
        id_ = other.id_;
        other.owner_ = nullptr;
    }
    return *this;
}

void TRunningQuery::TToken::Reset() noexcept {
    if (owner_) owner_->Unregister(id_);
    owner_ = nullptr;
}

TRunningQuery::TToken TRunningQuery::Register(std::shared_ptr<TQueryStop> stop) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = std::move(stop);
    // Each registration takes a fresh id, so a token from an earlier query can no longer
    // unregister this one.
    id_ = ++last_;
    return TToken(this, id_);
}

void TRunningQuery::Unregister(std::uint64_t id) noexcept {
    // This is declared before the lock, so it is destroyed after the lock is released.
    std::shared_ptr<TQueryStop> gone;  // released after the lock: its destructor may take time
    std::lock_guard<std::mutex> lock(mutex_);
    if (id_ != id) return;  // a later query registered since
    gone = std::move(stop_);
    id_ = 0;
}

void TRunningQuery::Cancel(int abandon) noexcept {
    std::shared_ptr<TQueryStop> stop;
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop = stop_;
        id = id_;
    }
    // Cancel runs outside the lock. Only when it returns false is the query shut down, and only if
    // the same registration is still current.
    if (!stop || stop->Cancel(abandon)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (id_ == id && stop_) stop_->ShutDown();
}

void TRunningQuery::ShutDown() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) stop_->ShutDown();
}

bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline, int abandon) noexcept {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || fd < 0) return false;
        pollfd wait[2] = {{fd, events, 0}, {abandon, POLLIN, 0}};
        // With no abandon descriptor (-1), only the first entry is polled.
        const int n = ::poll(wait, abandon >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno != EINTR) return false;
        // A timeout or an interrupt goes round again, and the deadline is checked at the top.
        if (n <= 0) continue;
        // An abandon signal wins even when the descriptor is ready at the same time.
        if (abandon >= 0 && wait[1].revents != 0) return false;
        if (wait[0].revents != 0) return true;
    }
}

TValueForm TextFormOf(TFieldType kind) {
    switch (kind) {
    case ftDate: return TValueForm::Date;
    case ftTime: return TValueForm::Time;
    case ftDateTime: return TValueForm::DateTime;
    case ftBlob: return TValueForm::Bytes;
    default: return TValueForm::Text;
    }
}

void SetSingle(TValue& value, float single, char* digits) {
    // The float's shortest text is parsed back as a double, so 0.1f keeps "0.1" and Double becomes
    // 0.1, not 0.10000000149011612.
    const auto end = std::to_chars(digits, digits + 16, single).ptr;
    value.Form = TValueForm::Double;
    value.Text = std::string_view(digits, static_cast<std::size_t>(end - digits));
    std::from_chars(digits, end, value.Double);
}

void ShowShortest(TValue& value, char* digits) {
    // Only doubles that have no text yet are given it; text already set is kept.
    if (value.Form != TValueForm::Double || !value.Text.empty()) return;
    const auto end = std::to_chars(digits, digits + 32, value.Double).ptr;
    value.Text = std::string_view(digits, static_cast<std::size_t>(end - digits));
}

void CheckParameterCount(std::size_t expected, std::size_t given) {
    if (expected != given)
        throw Exception("The query takes " + std::to_string(expected) + (expected == 1 ? " parameter" : " parameters") +
                        ", not " + std::to_string(given));
}

void CheckSnapshotConnection(bool lost) {
    if (lost)
        throw Exception("The snapshot's connection was shut down: the query before left rows unread and the "
                        "server did not stop it (no answer for " + std::to_string(CancelTime.count()) +
                        " seconds, or no end within " + std::to_string(DrainTime.count()) + ")");
}

void* OpenLibrary(const char* file, const char* what) {
    // RTLD_NOW resolves every symbol at load, so a library with unmet symbols fails here rather
    // than at a later call.
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw Exception(String("Cannot load the ") + what + ": " + ::dlerror());
    return library;
}

void* LibrarySymbol(void* library, const char* name, const char* what) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) throw Exception(String("Cannot load the ") + what + ": " + name + " is missing");
    return symbol;
}

}  // namespace platform::detail
