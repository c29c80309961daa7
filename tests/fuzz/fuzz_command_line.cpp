// The console twin's command line from any bytes: arguments are split at NUL
// bytes. Parsing never crashes, a refusal is one showable line, an argument
// escaped for showing is one showable line, and what is accepted is in range.
#include "command_line.h"
#include "fuzz_checks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments(1);
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[at]);
        }
    }
    for (const std::string& argument : arguments) {
        CheckShowable("escaped argument", EscapeArgument(argument));
    }
    Arguments parsed;
    std::string problem;
    if (!ParseArguments(arguments, parsed, problem)) {
        if (problem.empty()) {
            Fail("a refusal without a reason", problem);
        }
        CheckShowable("usage problem", problem);
        return 0;
    }
    if (!problem.empty()) {
        Fail("accepted with a problem", problem);
    }
    if (parsed.runs < MinRuns || parsed.runs > MaxRuns) {
        Fail("runs out of range", std::to_string(parsed.runs));
    }
    if (parsed.slackNs && (*parsed.slackNs < 1 || *parsed.slackNs > MaxSlackNs)) {
        Fail("slack out of range", std::to_string(*parsed.slackNs));
    }
    if (parsed.resolution100ns && (*parsed.resolution100ns < 1 || *parsed.resolution100ns > MaxResolution100ns)) {
        Fail("resolution out of range", std::to_string(*parsed.resolution100ns));
    }
    for (const std::string& name : parsed.mechanisms) {
        if (name.empty() || name.find(',') != std::string::npos) {
            Fail("a mechanism name", name);
        }
    }
    return 0;
}
