// The CSV view.
#include "samples_csv.h"

#include "figure_text.h"

// Walks mechanisms, runs and rows in their stored order and appends one line per sleep to a single
// string, returned whole. The header and the lines gain their mechanism column from the same
// `byMechanism` flag, so they agree.
std::string SamplesCsv(const Result& result)
{
    std::string csv = std::string(result.byMechanism ? "mechanism," : "") + SamplesCsvHeader + "\n";
    for (const MechanismResult& mechanism : result.mechanisms) {
        const std::string prefix = result.byMechanism ? std::string(mechanism.mechanism->name) + "," : "";
        for (std::size_t run = 0; run < mechanism.runs.size(); ++run) {
            for (const RowResult& row : mechanism.runs[run].rows) {
                // A row without detail adds no lines, and the run number still follows the
                // position in `runs`.
                if (!row.detail) {
                    continue;
                }
                const RowDetail& detail = *row.detail;
                const std::string start = prefix + std::to_string(run + 1) + "," + RequestMsText(row.requestNs) + ",";
                for (std::size_t index = 0; index < detail.sleepNs.size(); ++index) {
                    // `cpu` and `endNs` are read at the index of `sleepNs`, so neither may be
                    // shorter. A negative CPU leaves the last field empty.
                    const std::int32_t cpu = detail.cpu[index];
                    csv += start + std::to_string(index + 1) + "," + std::to_string(detail.sleepNs[index]) + "," +
                        std::to_string(detail.endNs[index]) + "," + (cpu >= 0 ? std::to_string(cpu) : "") + "\n";
                }
            }
        }
    }
    return csv;
}
