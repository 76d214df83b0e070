// A data set seen through the tool's eyes: each move checks for Ctrl-C or
// SIGTERM and, on a terminal, keeps a progress line up to date.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>

#include "platform/DB.h"

namespace xlsexport {

// The signal (SIGINT, SIGTERM) that asked the export to stop, 0 while none
// did: set by the handler, read by every thread.
extern std::atomic<int> StopSignal;

// Raised by a move once StopSignal is set; an exception as any other, so that
// the export's clean-up and its note on a leftover file see it.
struct TStopped : std::exception {
    explicit TStopped(int signal) : Signal(signal) {}
    const char* what() const noexcept override { return "stopped by a signal"; }
    int Signal;
};

// One status line on standard error ("65535 rows written, 2.3 s"), shown once
// the export has run for a second and refreshed four times a second; Clear()
// takes it away. Does nothing when disabled.
class TProgressLine {
public:
    TProgressLine(bool enabled, std::uint64_t rowCap);
    ~TProgressLine() { Clear(); }
    void Update(std::uint64_t rows);
    void Clear();
    // The sheet being written, named first on the line from now on ("" for none).
    void Sheet(const platform::String& name) { sheet_ = name; }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    std::uint64_t rowCap_;
    platform::String sheet_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

// Rows past the worksheet's cap are counted for at most this long, or this
// many, whichever comes first; then the data set ends early (CountStopped()).
inline constexpr std::chrono::seconds CountingTime{10};
inline constexpr std::uint64_t CountingRows = 10'000'000;

class TWatchedDataSet : public platform::TDataSet {
public:
    // rowCap: the records the worksheet holds; the rows past it are only counted.
    TWatchedDataSet(platform::TDataSet& inner, TProgressLine& progress, std::uint64_t rowCap)
        : inner_(inner), progress_(progress), rowCap_(rowCap) {}

    int FieldCount() const override { return inner_.FieldCount(); }
    platform::TField& Fields(int index) override { return inner_.Fields(index); }
    void First() override;
    void Next() override;
    bool Eof() const override { return countStopped_ || inner_.Eof(); }
    // True when the counting of the rows past the cap stopped before the end:
    // there are at least as many as counted.
    bool CountStopped() const { return countStopped_; }
    std::vector<platform::String> InputFiles() const override { return inner_.InputFiles(); }
    const platform::TValue* CurrentValues() const override { return inner_.CurrentValues(); }

private:
    platform::TDataSet& inner_;
    TProgressLine& progress_;
    std::uint64_t rowCap_;
    std::uint64_t rows_ = 0;
    bool countStopped_ = false;
    std::chrono::steady_clock::time_point countingSince_{};
};

}  // namespace xlsexport
