// --fail-if conditions from any text. Oracle: what is read is written back
// to text that reads back the same; each limit is the value's own number
// (by strtod) times its unit, to the nanosecond, and no accepted value has a
// nonzero digit finer than a nanosecond; one condition per comma;
// nothing outside the syntax's characters is ever accepted; a refusal keeps
// nothing and, escaped as the command line shows it, is one line of UTF-8.
#include "command_line.h"
#include "fuzz_checks.h"
#include "thresholds.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The unit a value ends in, by its own reading: a factor in ns, or 0.
double UnitFactor(const std::string& value, std::string& number)
{
    const struct {
        const char* suffix;
        double factor;
    } units[] = {{"ns", 1}, {"us", 1e3}, {"\xC2\xB5s", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const auto& unit : units) {
        const std::string suffix = unit.suffix;
        if (value.size() > suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string rest = value.substr(0, value.size() - suffix.size());
            // "ms" also ends in "s": take the longest suffix that leaves a number.
            if (!rest.empty() && rest.back() >= '0' && rest.back() <= '9') {
                number = rest;
                return unit.factor;
            }
        }
    }
    number = value;
    return 0;
}

void CheckLimit(const std::string& part, const Condition& condition)
{
    const std::size_t op = part.find_last_of("<>=");
    const std::string value = part.substr(op + 1);
    std::string number;
    const double factor = UnitFactor(value, number);
    const bool duration = FigureInfo(condition.figure).duration;
    if (duration != (factor != 0)) {
        Fail("a duration read without its unit, or a count with one", part);
    }
    const double expected = std::strtod(number.c_str(), nullptr) * (duration ? factor : 1);
    const std::size_t point = number.find('.');
    if (point != std::string::npos) {
        double weight = duration ? factor : 1;
        for (std::size_t at = point + 1; at < number.size(); ++at) {
            weight /= 10;
            if (weight < 0.99 && number[at] != '0') {
                Fail("a digit finer than a nanosecond was accepted", part + " read as " + ConditionText(condition));
            }
        }
    }
    if (std::fabs(expected - static_cast<double>(condition.limit)) > 0.5) {
        Fail("the limit is not the value's number times its unit", part + " read as " + ConditionText(condition));
    }
}

bool Same(const Condition& a, const Condition& b)
{
    return a.requestNs == b.requestNs && a.mechanism == b.mechanism && a.figure == b.figure &&
        a.comparison == b.comparison && a.limit == b.limit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Condition> conditions;
    std::string problem;
    if (!ParseConditions(text, conditions, problem)) {
        if (!conditions.empty()) {
            Fail("a refused list kept conditions", text);
        }
        const std::string shown = EscapeText(problem);
        if (problem.empty() || shown.find('\n') != std::string::npos || !IsUtf8(shown)) {
            Fail("a refusal is not one line of UTF-8", shown);
        }
        return 0;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool micro = text.compare(at, 2, "\xC2\xB5") == 0;
        if (micro) {
            ++at;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' || c == ',' || c == '<' ||
                c == '>' || c == '=' || c == '-')) {
            Fail("a character outside the syntax was accepted", text);
        }
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (parts.size() != conditions.size()) {
        Fail("not one condition per comma", text);
    }
    std::string canonical;
    for (std::size_t index = 0; index < conditions.size(); ++index) {
        CheckLimit(parts[index], conditions[index]);
        canonical += (index ? "," : "") + ConditionText(conditions[index]);
    }
    std::vector<Condition> again;
    if (!ParseConditions(canonical, again, problem) || again.size() != conditions.size()) {
        Fail("the canonical form does not read back", canonical);
    }
    for (std::size_t index = 0; index < again.size(); ++index) {
        if (!Same(again[index], conditions[index])) {
            Fail("the canonical form reads back otherwise", text + " -> " + canonical);
        }
    }
    return 0;
}
