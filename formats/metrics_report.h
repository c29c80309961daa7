// The result in the Prometheus text exposition format, for the textfile
// collectors of node_exporter and windows_exporter: per request and
// mechanism a histogram of how late each sleep ended, on bucket bounds that
// are the same on every host so a fleet's histograms add up; the early
// sleeps as their own series; the context as an _info series.
#pragma once

#include "result.h"

#include <cstdint>
#include <span>
#include <string>

inline constexpr const char* MetricsPrefix = "sleep_accuracy_";

// A bucket's upper bound: in ns, and as its le label says it in seconds.
struct LatenessBucket {
    std::int64_t upperNs;
    const char* le;
};
std::span<const LatenessBucket> LatenessBuckets();

// Every timed row of every mechanism measured; `unixSeconds` the time the
// measurement ended. Ends with a line feed. A replay (--replay) knows
// neither when it was made nor its platform and timer: its context names
// only the version that replayed it, with replayed="true", and no time.
std::string PrometheusMetrics(const Result& result, std::int64_t unixSeconds, bool replayed = false);
