#include "WatchedDataSet.h"

#include <cstdio>

#include "Messages.h"

namespace xlsexport {

namespace {

void CheckStop() {
    if (const int signal = StopSignal.load()) throw TStopped(signal);
}

// A read that fails once a stop came failed by the stop (the query
// interrupted or cancelled): the stop is the news, not the source's words.
template <typename Read>
void Reading(Read read) {
    try {
        read();
    } catch (const TStopped&) {
        throw;
    } catch (...) {
        CheckStop();
        throw;
    }
}

}  // namespace

TProgressLine::TProgressLine(bool enabled, std::uint64_t rowCap) : enabled_(enabled), rowCap_(rowCap) {}

void TProgressLine::Update(std::uint64_t rows) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r\033[K%s", ProgressText(sheet_, rows, rowCap_, seconds).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void TProgressLine::Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void TWatchedDataSet::First() {
    CheckStop();
    Reading([this] { inner_.First(); });
}

void TWatchedDataSet::Next() {
    CheckStop();
    Reading([this] { inner_.Next(); });
    ++rows_;
    if (rows_ == rowCap_) countingSince_ = std::chrono::steady_clock::now();
    // A clock read per 256 rows keeps the line fresh at a cost nobody sees.
    if ((rows_ & 0xFF) != 0) return;
    progress_.Update(rows_);
    if (rows_ > rowCap_ && (rows_ - rowCap_ >= CountingRows ||
                            std::chrono::steady_clock::now() - countingSince_ >= CountingTime))
        countStopped_ = true;
}

}  // namespace xlsexport
