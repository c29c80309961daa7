// The CSV view.
#include "samples_csv.h"

#include "figure_text.h"

// Builds the CSV as text: one function gives the header line, the other appends a line for each
// sleep of a block. Both put the optional mechanism and thread_cpu columns first and in the same
// order, so the flags must match what the blocks carry.
std::string SamplesCsvFirstLine(bool byMechanism, bool byCpu)
{
    return std::string(byMechanism ? "mechanism," : "") + (byCpu ? "thread_cpu," : "") + SamplesCsvHeader + "\n";
}

void AppendSamplesCsv(std::string& csv, const SampleBlock& block)
{
    std::string start = block.mechanism != nullptr ? std::string(block.mechanism->name) + "," : std::string();
    if (block.measuringCpu >= 0) {
        start += std::to_string(block.measuringCpu) + ",";
    }
    start += std::to_string(block.run);
    start += ",";
    start += RequestMsText(block.requestNs);
    start += ",";
    for (const SleepSample& sample : block.samples) {
        csv += start;
        csv += std::to_string(sample.index);
        csv += ",";
        csv += std::to_string(sample.ns);
        csv += ",";
        csv += std::to_string(sample.endedNs);
        csv += ",";
        // An unknown CPU is negative and leaves its field empty.
        if (sample.cpu >= 0) {
            csv += std::to_string(sample.cpu);
        }
        csv += "\n";
    }
}
