// Measurements added to a baseline.
#include "baseline.h"

#include <algorithm>

Baseline AddedTo(const Baseline& earlier, Baseline latest)
{
    // The measurements kept of `earlier` (none where it has no rows): its
    // newest, leaving room for one.
    const std::size_t measurements = earlier.rows.empty() ? 0 : earlier.measurements;
    const std::size_t kept = std::min(measurements, MostBaselineMeasurements - 1);
    const std::size_t dropped = measurements - kept;
    std::vector<BaselineRow> rows;
    for (const BaselineRow& row : earlier.rows) {
        if (row.measurement >= dropped) {
            rows.push_back(row);
            rows.back().measurement -= dropped;
        }
    }
    for (BaselineRow& row : latest.rows) {
        row.measurement = kept;
        rows.push_back(std::move(row));
    }
    latest.rows = std::move(rows);
    latest.measurements = kept + 1;
    return latest;
}
