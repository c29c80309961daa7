// The CSV view.
#include "samples_csv.h"

std::string SamplesCsv(const Result& result)
{
    std::string csv = std::string(result.byMechanism ? "mechanism," : "") + SamplesCsvHeader + "\n";
    for (const MechanismResult& mechanism : result.mechanisms) {
        const std::string prefix = result.byMechanism ? std::string(mechanism.mechanism->name) + "," : "";
        for (std::size_t run = 0; run < mechanism.runs.size(); ++run) {
            for (const RowResult& row : mechanism.runs[run].rows) {
                if (!row.detail) {
                    continue;
                }
                const std::string start = prefix + std::to_string(run + 1) + "," + std::to_string(row.request) + ",";
                for (std::size_t index = 0; index < row.detail->sleepNs.size(); ++index) {
                    csv += start + std::to_string(index + 1) + "," + std::to_string(row.detail->sleepNs[index]) + "\n";
                }
            }
        }
    }
    return csv;
}
