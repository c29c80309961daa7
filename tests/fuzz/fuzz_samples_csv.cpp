// Samples files (--replay) from any bytes. Oracle: what is read, written
// again as --samples writes it (a row at a time) and read again, is the
// same sleeps in the same rows; a refusal keeps nothing and names a line
// the text has (or the one after its end), and, escaped as the program
// shows it, is one line of UTF-8.
#include "command_line.h"
#include "fuzz_checks.h"
#include "samples_csv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool SameSleeps(const RecordedSamples& one, const RecordedSamples& other)
{
    if (one.byMechanism != other.byMechanism || one.byCpu != other.byCpu || one.rows.size() != other.rows.size()) {
        return false;
    }
    for (std::size_t at = 0; at < one.rows.size(); ++at) {
        const RecordedRow& a = one.rows[at];
        const RecordedRow& b = other.rows[at];
        if (a.mechanism != b.mechanism || a.threadCpu != b.threadCpu || a.run != b.run || a.requestNs != b.requestNs ||
            a.sleeps.size() != b.sleeps.size() ||
            !std::equal(
                a.sleeps.begin(), a.sleeps.end(), b.sleeps.begin(), [](const SleepSample& x, const SleepSample& y) {
                    return x.index == y.index && x.ns == y.ns && x.endedNs == y.endedNs && x.cpu == y.cpu;
                })) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RecordedSamples samples;
    samples.byCpu = true; // a refusal must leave it so
    std::string problem;
    if (ParseSamplesCsv(text, samples, problem)) {
        std::string written = SamplesCsvFirstLine(samples.byMechanism, samples.byCpu);
        for (const RecordedRow& row : samples.rows) {
            const SleepMechanism named{row.mechanism.c_str(), "", "", nullptr, nullptr, nullptr, nullptr, 1};
            AppendSamplesCsv(written,
                SampleBlock{row.run, row.requestNs, row.sleeps, row.threadCpu, samples.byMechanism ? &named : nullptr});
        }
        RecordedSamples again;
        if (!ParseSamplesCsv(written, again, problem)) {
            Fail("what was read, written again, is refused", problem);
        }
        if (!SameSleeps(samples, again)) {
            Fail("what was read, written again, reads as other sleeps", text.substr(0, 200));
        }
        return 0;
    }
    if (!samples.byCpu || samples.byMechanism || !samples.rows.empty()) {
        Fail("a refused file changed what was read", text.substr(0, 200));
    }
    CheckRefusal(text, problem, EscapeText(problem));
    return 0;
}
