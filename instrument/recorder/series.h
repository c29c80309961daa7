// A series: a row's sleeps back to back between two tick readings, the one
// place where one is opened and closed, whether it is a test run's row, a
// row of one's own or one way's turn of a row. For the recorder's own files.
#pragma once

#include "recording.h"

#include <cstdint>
#include <optional>

// Opened as it is made: the series told that it begins (threads side by
// side are kept in step there), the readings before it, the CPU it begins
// on, its way's timer made, its first tick reading and fine stamp. Between
// opening and Close the caller makes the sleeps with SleepFor. Close takes
// the second tick reading, takes in the sleeps held, closes the way's timer
// and reads around it again, and adds the series to its row. A series left
// open by a failure closes its way's timer as it goes.
class Series {
public:
    // `rowBegins`: the row's first series (a row of its own is one series;
    // where ways take turns, each turn is one).
    Series(Recording& recording, RowDetail& row, std::int64_t requestNs, bool rowBegins);
    ~Series();
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    // From the first tick reading to the last sleep's end on the fine
    // clock; and the same with the series' pauses left out.
    std::int64_t SpanNs() const;
    std::int64_t FineNs() const;
    // The ticks between its two readings.
    std::int32_t Close();

private:
    // Its way's timer from the moment it is made until it is closed: closed
    // at the latest as the series goes, however it ends.
    struct WayOpen {
        const SleepMechanism* way = nullptr;
        WayOpen() = default;
        WayOpen(const WayOpen&) = delete;
        WayOpen& operator=(const WayOpen&) = delete;
        ~WayOpen();
        void Close();
    };

    Recording& recording_;
    RowDetail& row_;
    bool rowBegins_;
    WayOpen way_;
    SeriesReadings before_;
    std::uint32_t ticksBefore_ = 0;
    std::int64_t pausedBefore_ = 0;
    std::int64_t start_ = 0;
};
