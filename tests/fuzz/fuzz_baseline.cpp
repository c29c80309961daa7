// Baseline files from any bytes. Oracle: the format is canonical, so a file
// that is read is exactly the file its reading writes back (its CR LF line
// ends read as LF; a format 3 file, one measurement, comes back as format 4
// with its rows under "measurement 1"); a refusal keeps
// nothing, names a line the text has (or the one after its end) and, escaped
// as the program shows it, is one line of UTF-8.
#include "baseline_file.h"
#include "command_line.h"
#include "fuzz_checks.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Baseline baseline;
    baseline.version = "untouched";
    std::string problem;
    if (ParseBaseline(text, baseline, problem)) {
        // Lines may end in CR LF; what is written ends them in LF.
        std::string lf;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
                lf += text[at];
            }
        }
        const std::string three = "sleep-accuracy-baseline 3\n";
        if (lf.compare(0, three.size(), three) == 0) {
            // The four heading lines after the first, then the rows.
            std::size_t rows = three.size();
            for (int line = 0; line < 4; ++line) {
                rows = lf.find('\n', rows) + 1;
            }
            lf = "sleep-accuracy-baseline 4\n" + lf.substr(three.size(), rows - three.size()) + "measurement 1\n" +
                lf.substr(rows);
        }
        if (BaselineFileText(baseline) != lf) {
            Fail("a file read is not the file its reading writes", text.substr(0, 200));
        }
        return 0;
    }
    if (baseline.version != "untouched") {
        Fail("a refused file changed the baseline", text.substr(0, 200));
    }
    CheckRefusal(text, problem, EscapeText(problem));
    return 0;
}
