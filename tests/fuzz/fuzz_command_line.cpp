// The console twin's command line from any bytes: arguments are split at NUL
// bytes. Parsing never crashes, a refusal is one showable line, an argument
// escaped for showing is one showable line, and what is accepted is in range.
// Two oracles for what is accepted: the command line written back out from
// the parsed result by each option's row parses to the same result, every
// field alike, and every number agrees with an independent reading of its
// text (strtod, strtoull; each --sleeps row too); the --fail-if conditions'
// own target reads each limit by strtod; each CPU list is expanded apart.
#include "command_line.h"
#include "fuzz_checks.h"
#include "request_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The last value the accepted arguments gave each option with a value,
// found without the parser: a long name or any unambiguous prefix of one,
// its value after "=" or in the next argument; "--" ends the options.
std::map<OptionId, std::string> LastValues(const std::vector<std::string>& arguments)
{
    std::map<OptionId, std::string> values;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            break;
        }
        if (argument.size() == 2 && argument[0] == '-') {
            continue; // the short options take no value
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const ConsoleOption* found = nullptr;
        for (const ConsoleOption& option : ConsoleOptions()) {
            const std::string full = option.name;
            if (full == name) {
                found = &option;
                break;
            }
            if (full.compare(0, name.size(), name) == 0) {
                found = &option;
            }
        }
        if (found != nullptr && found->valueName != nullptr) {
            values[found->id] = equals != std::string::npos ? argument.substr(equals + 1) : arguments[++index];
        }
    }
    return values;
}

void CheckNumbers(const std::vector<std::string>& arguments, const Arguments& parsed)
{
    const std::map<OptionId, std::string> values = LastValues(arguments);
    if (const auto runs = values.find(OptionId::Runs); runs != values.end()) {
        if (std::strtoull(runs->second.c_str(), nullptr, 10) != static_cast<unsigned long long>(parsed.runs)) {
            Fail("runs differ from the text", runs->second);
        }
    }
    if (const auto slack = values.find(OptionId::Slack); slack != values.end()) {
        if (!parsed.slackNs || std::strtoull(slack->second.c_str(), nullptr, 10) != *parsed.slackNs) {
            Fail("slack differs from the text", slack->second);
        }
    }
    if (const auto regression = values.find(OptionId::MaxRegression); regression != values.end()) {
        const double percent = std::strtod(regression->second.c_str(), nullptr);
        if (!parsed.maxRegression || std::fabs(percent / 100 - *parsed.maxRegression) > 1e-12) {
            Fail("max-regression differs from the text", regression->second);
        }
    }
    if (const auto cpu = values.find(OptionId::Cpu); cpu != values.end()) {
        if (!parsed.cpu || std::strtoull(cpu->second.c_str(), nullptr, 10) != *parsed.cpu) {
            Fail("cpu differs from the text", cpu->second);
        }
    }
    // Each row by strtod and strtoull: the request within half a ns of the
    // text's ms, the count the same.
    if (const auto sleeps = values.find(OptionId::Sleeps); sleeps != values.end()) {
        const std::string& text = sleeps->second;
        std::size_t row = 0;
        for (std::size_t start = 0; start <= text.size(); ++row) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::string pair = text.substr(start, comma - start);
            const std::size_t colon = pair.find(':');
            if (row >= parsed.requests.size()) {
                Fail("--sleeps has rows the parse lacks", text);
            }
            const double ms = std::strtod(pair.substr(0, colon).c_str(), nullptr);
            // A row without its count is left to --duration.
            const unsigned long long count =
                colon == std::string::npos ? 0 : std::strtoull(pair.substr(colon + 1).c_str(), nullptr, 10);
            const SleepRequest& parsedRow = parsed.requests[row];
            if (std::fabs(ms * 1e6 - static_cast<double>(parsedRow.requestNs)) > 0.5 ||
                count != static_cast<unsigned long long>(parsedRow.sleeps)) {
                Fail("a --sleeps row differs from the text", pair);
            }
            start = comma + 1;
        }
        if (row != parsed.requests.size()) {
            Fail("--sleeps parsed more rows than the text has", text);
        }
    }
    if (const auto duration = values.find(OptionId::Duration); duration != values.end()) {
        const std::string& text = duration->second;
        const double count = std::strtod(text.c_str(), nullptr);
        const double unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
        if (!parsed.durationNs || std::fabs(count * unit * 1e9 - static_cast<double>(*parsed.durationNs)) > 0.5) {
            Fail("duration differs from the text", text);
        }
    }
    // Each CPU list item by strtoull: every CPU it names is in the parse,
    // and the parse names no other.
    if (const auto cpus = values.find(OptionId::Cpus); cpus != values.end() && cpus->second != "all") {
        const std::string& text = cpus->second;
        std::vector<std::uint32_t> named;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::string item = text.substr(start, comma - start);
            const std::size_t dash = item.find('-');
            const std::size_t colon = item.find(':');
            const unsigned long long first = std::strtoull(item.c_str(), nullptr, 10);
            const unsigned long long last =
                dash == std::string::npos ? first : std::strtoull(item.c_str() + dash + 1, nullptr, 10);
            const unsigned long long stride =
                colon == std::string::npos ? 1 : std::strtoull(item.c_str() + colon + 1, nullptr, 10);
            for (unsigned long long cpu = first; stride > 0 && cpu <= last; cpu += stride) {
                named.push_back(static_cast<std::uint32_t>(cpu));
            }
            start = comma + 1;
        }
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        if (named != parsed.cpus || parsed.allCpus) {
            Fail("the CPUs differ from the text", text);
        }
    }
    if (const auto resolution = values.find(OptionId::Resolution); resolution != values.end()) {
        const double ms = std::strtod(resolution->second.c_str(), nullptr);
        if (!parsed.resolution100ns || std::fabs(ms * 10000 - *parsed.resolution100ns) > 0.01) {
            Fail("resolution differs from the text", resolution->second);
        }
    }
}

} // namespace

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
        const std::string escaped = EscapeArgument(argument);
        CheckShowable("escaped argument", escaped);
        CheckShowable("shown path", ShownPath(argument));
        // However long the argument, a message shows a line's worth of it.
        if (escaped.size() > 4 * 160) {
            Fail("a long argument is shown whole", escaped.substr(0, 200));
        }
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
    if (parsed.requests.size() > MostRequests) {
        Fail("too many --sleeps rows", std::to_string(parsed.requests.size()));
    }
    for (std::size_t row = 0; row < parsed.requests.size(); ++row) {
        const SleepRequest& request = parsed.requests[row];
        if (request.requestNs <= 0 || request.requestNs > LongestRequestNs || request.sleeps < 0 ||
            request.sleeps > MostRequestSleeps) {
            Fail("a --sleeps row out of range", SleepRequestsText({request}));
        }
        for (std::size_t earlier = 0; earlier < row; ++earlier) {
            if (parsed.requests[earlier].requestNs == request.requestNs) {
                Fail("a --sleeps request twice", SleepRequestsText(parsed.requests));
            }
        }
    }
    if (parsed.maxRegression && (*parsed.maxRegression <= 0 || *parsed.maxRegression > 10)) {
        Fail("max-regression out of range", std::to_string(*parsed.maxRegression));
    }
    CheckNumbers(arguments, parsed);

    const std::vector<std::string> line = WrittenBack(parsed);
    Arguments again;
    if (!ParseArguments(line, again, problem)) {
        Fail("the result written back is refused", problem);
    }
    if (!(again == parsed)) {
        std::string shown;
        for (const std::string& argument : line) {
            shown += argument + " ";
        }
        Fail("the result written back parses to another result", shown);
    }
    return 0;
}
