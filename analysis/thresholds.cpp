// Conditions: read, written back, checked before the runs.
#include "thresholds.h"

#include "names.h"
#include "units.h"
#include "whole_number.h"

#include <algorithm>

namespace {

// Must stand in the order of ThresholdFigure, since FigureInfo indexes it by the enum's value: an
// entry out of place would give a condition another figure's name, unit and minimum. The number in
// each entry is that minimum, such as 100 sleeps for a p99 and 1000 for a p99.9.
constexpr ThresholdFigureInfo FigureTable[] = {
    {ThresholdFigure::Min, "min", true, 1, "the shortest sleep"},
    {ThresholdFigure::P50, "p50", true, 2, "the median sleep"},
    {ThresholdFigure::P90, "p90", true, 10, "the 90th percentile"},
    {ThresholdFigure::P99, "p99", true, 100, "the 99th percentile"},
    {ThresholdFigure::P999, "p99.9", true, 1000, "the 99.9th percentile"},
    {ThresholdFigure::Max, "max", true, 1, "the longest sleep"},
    {ThresholdFigure::Mean, "mean", true, 1, "the mean sleep by the fine clock"},
    {ThresholdFigure::Stddev, "stddev", true, 2, "the standard deviation (n - 1)"},
    {ThresholdFigure::Early, "early", false, 1, "how many sleeps ended early (a count)"},
    {ThresholdFigure::Average, "average", true, 1, "the tick average, as the six lines show it"},
};

struct Unit {
    const char* name;
    std::int64_t nanoseconds;
};
// Ordered from the smallest up, because DurationText keeps the last unit that still fits. Both
// spellings of the microsecond are read.
constexpr Unit Units[] = {{"ns", 1}, {"us", 1000}, {"µs", 1000}, {"ms", NanosecondsPerMs}, {"s", NanosecondsPerSecond}};

// Indexed by Comparison: ParseOne casts an index here to the enum and ConditionText casts it back,
// so the two orders must match.
constexpr const char* Operators[] = {">", ">=", "<", "<="};

// The longest duration a condition may name: an hour.
constexpr std::int64_t LongestNs = 3600 * NanosecondsPerSecond;
constexpr std::int64_t MostSleeps = 1000000000;

// "1.2ms" as nanoseconds, exactly; false where it is not one.
bool ParseDuration(const std::string& text, std::int64_t& nanoseconds)
{
    std::size_t end = 0;
    // The number ends at the first character that is neither a digit nor a point. A sign or a
    // leading space therefore falls into the unit's name, which then matches no unit.
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) {
        ++end;
    }
    const std::string number = text.substr(0, end);
    const std::string unitName = text.substr(end);
    const Unit* unit = nullptr;
    for (const Unit& candidate : Units) {
        if (unitName == candidate.name) {
            unit = &candidate;
        }
    }
    const std::size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    // Thirteen digits are enough for an hour in ns, 3600000000000, and few enough that the sum
    // below cannot overflow. Digits are required on both sides of a point, so ".5ms" and "1.ms"
    // are refused.
    if (unit == nullptr || whole.empty() || whole.size() > 13 || (point != std::string::npos && fraction.empty()) ||
        fraction.find('.') != std::string::npos || fraction.size() > 9) {
        return false;
    }
    std::int64_t value = 0;
    for (const char digit : whole) {
        value = value * 10 + (digit - '0');
    }
    // Tested by division, so that the multiplication that follows cannot overflow: in seconds the
    // whole part may be at most 3600.
    if (value > LongestNs / unit->nanoseconds) {
        return false;
    }
    value *= unit->nanoseconds;
    // The fraction in the unit's nanoseconds: what is finer than one is refused.
    std::int64_t scale = unit->nanoseconds;
    // For "1.25us" the scale starts at 1000: the 2 adds 2000 / 10 = 200 and the scale drops to
    // 100, then the 5 adds 500 / 10 = 50, which makes 1250 ns in all.
    for (const char digit : fraction) {
        // A digit finer than a nanosecond is refused unless it is 0.
        const std::int64_t part = (digit - '0') * scale;
        // The second test catches digits that come after the scale has run down to 0. Their
        // product is 0 and passes the first test, so without it the 5 of "1.00005us" would be
        // dropped silently. Zeros at the end, as in "1.2000us", are still accepted.
        if (part % 10 != 0 || (digit != '0' && scale < 10)) {
            return false;
        }
        value += part / 10;
        scale /= 10;
    }
    // The whole part may reach the hour exactly, so "3600.5s" gets past the earlier bound and is
    // caught here.
    if (value > LongestNs) {
        return false;
    }
    nanoseconds = value;
    return true;
}

bool ParseCount(const std::string& text, std::int64_t& count)
{
    std::uint64_t value = 0;
    if (!ParseWhole(text, 10, 0, static_cast<std::uint64_t>(MostSleeps), value)) {
        return false;
    }
    count = static_cast<std::int64_t>(value);
    return true;
}

// Digits are not allowed, which is what lets ParseOne tell a mechanism's name from a second row
// scope.
bool IsMechanismName(const std::string& text)
{
    return !text.empty() && text.front() >= 'a' && text.front() <= 'z' &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// "1.5ms" for a duration in ns: the shortest exact form in the largest unit
// that keeps it whole to the nanosecond.
std::string DurationText(std::int64_t nanoseconds)
{
    const Unit* unit = &Units[0];
    for (const Unit& candidate : Units) {
        // µs is us written otherwise; the form written back is "us".
        if (std::string(candidate.name) != "µs" && nanoseconds >= candidate.nanoseconds) {
            unit = &candidate;
        }
    }
    // Zero fits none of the units in the loop and would be written in ns; it gets a form of its
    // own, which ParseDuration reads back as 0.
    if (nanoseconds == 0) {
        return "0ms";
    }
    // 1500000 ns is 1 ms with 500000 left over. The loop writes that rest as the digits 500000,
    // from the tenths down, and dropping the zeros at the end leaves "1.5ms". The units are powers
    // of ten in ns, so nothing is rounded.
    const std::int64_t whole = nanoseconds / unit->nanoseconds;
    std::int64_t rest = nanoseconds % unit->nanoseconds;
    std::string text = std::to_string(whole);
    if (rest != 0) {
        std::string digits;
        for (std::int64_t scale = unit->nanoseconds / 10; scale > 0; scale /= 10) {
            digits += static_cast<char>('0' + rest / scale);
            rest %= scale;
        }
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
        text += "." + digits;
    }
    return text + unit->name;
}

// Cuts the text at its colons: the last part is the test, and those before it are scopes, in any
// order. `condition` is filled in along the way and may be half set when this returns false, so
// the caller has to discard it then, as ParseConditions does.
bool ParseOne(const std::string& text, Condition& condition, std::string& problem)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    // A long one is shown by its start.
    const std::string invalid = "invalid condition '" +
        (text.size() <= 100 ? text : text.substr(0, 60) + "… (" + std::to_string(text.size()) + " bytes)") + "'";
    if (parts.size() > 4) {
        problem = invalid + " (at most a CPU, a row and a mechanism before the figure)";
        return false;
    }
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        std::int64_t requestNs = 0;
        std::uint32_t cpu = 0;
        // Each branch also asks that its scope is still unset. In "1ms:2ms:max>5ms" the second
        // duration parses, but the row is already taken and its digit keeps it from being a
        // mechanism's name, so it ends in the refusal below.
        if (ParseCpuScope(parts[index], cpu) && !condition.cpu) {
            condition.cpu = cpu;
        } else if (ParseDuration(parts[index], requestNs) && !condition.requestNs) {
            if (requestNs == 0) {
                problem = invalid + " (a row is a request above zero, such as 1ms or 2.67ms)";
                return false;
            }
            condition.requestNs = requestNs;
        } else if (IsMechanismName(parts[index]) && condition.mechanism.empty()) {
            condition.mechanism = parts[index];
        } else {
            problem = invalid +
                " (a scope is a CPU such as cpu3, a row such as 1ms or a mechanism's name, each at most once)";
            return false;
        }
    }
    const std::string& test = parts.back();
    std::size_t at = 0;
    // A figure's name: letters, digits and a point (p99.9).
    while (at < test.size() &&
        ((test[at] >= 'a' && test[at] <= 'z') || (test[at] >= '0' && test[at] <= '9') || test[at] == '.')) {
        ++at;
    }
    const ThresholdFigureInfo* info = nullptr;
    for (const ThresholdFigureInfo& candidate : FigureTable) {
        // The scan above takes in digits and points, so "p99.9" is looked up as one name and is
        // not read as p99 with something left over.
        if (test.compare(0, at, candidate.name) == 0 && std::string(candidate.name).size() == at) {
            info = &candidate;
        }
    }
    if (info == nullptr) {
        std::string names;
        for (const ThresholdFigureInfo& candidate : FigureTable) {
            names += std::string(names.empty() ? "" : ", ") + candidate.name;
        }
        problem = invalid + " (a figure: " + names + ")";
        return false;
    }
    condition.figure = info->figure;
    std::size_t opLength = 0;
    for (std::size_t op = 0; op < 4; ++op) {
        const std::string symbol = Operators[op];
        // The longest symbol wins. At ">=1.2ms" both > and >= match, and settling for > would
        // leave "=1.2ms" as the value, which is no duration.
        if (test.compare(at, symbol.size(), symbol) == 0 && symbol.size() > opLength) {
            condition.comparison = static_cast<Comparison>(op);
            opLength = symbol.size();
        }
    }
    if (opLength == 0) {
        problem = invalid + " (a comparison: >, >=, < or <=)";
        return false;
    }
    const std::string value = test.substr(at + opLength);
    // The figure decides how its value is read: "p99>5" is refused because a duration without a
    // unit matches none, while "early>5" is read as a count.
    if (info->duration ? !ParseDuration(value, condition.limit) : !ParseCount(value, condition.limit)) {
        problem = invalid +
            (info->duration ? " (a duration with its unit, ns, us, ms or s, such as 1.2ms; at most 1 hour, "
                              "to the nanosecond)"
                            : " (a count of sleeps, without a unit)");
        return false;
    }
    return true;
}

} // namespace

std::span<const ThresholdFigureInfo> ThresholdFigures()
{
    return FigureTable;
}

const ThresholdFigureInfo& FigureInfo(ThresholdFigure figure)
{
    return FigureTable[static_cast<std::size_t>(figure)];
}

// Appends to `conditions` only once the whole text has been read, so a failure in the last
// condition leaves the caller's list as it was. Reading stops at the first condition that fails,
// and `problem` describes that one.
bool ParseConditions(const std::string& text, std::vector<Condition>& conditions, std::string& problem)
{
    std::vector<Condition> parsed;
    // The bound includes the text's size so that an empty text, or the empty piece after a comma
    // at the end, reaches ParseOne and is refused for want of a figure. With no comma left,
    // `comma` is the size and the next start lies past it, which ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        Condition condition;
        if (!ParseOne(text.substr(start, comma - start), condition, problem)) {
            return false;
        }
        parsed.push_back(condition);
        start = comma + 1;
    }
    conditions.insert(conditions.end(), parsed.begin(), parsed.end());
    return true;
}

// Scopes come out as CPU, row, mechanism, whatever order they were given in, and durations in
// their shortest form: "sleep:1000us:max>20000us" is written as "1ms:sleep:max>20ms".
std::string ConditionText(const Condition& condition)
{
    std::string text;
    if (condition.cpu) {
        text += CpuScopeText(*condition.cpu) + ":";
    }
    if (condition.requestNs) {
        text += DurationText(*condition.requestNs) + ":";
    }
    if (!condition.mechanism.empty()) {
        text += condition.mechanism + ":";
    }
    const ThresholdFigureInfo& info = FigureInfo(condition.figure);
    return text + info.name + Operators[static_cast<int>(condition.comparison)] +
        (info.duration ? DurationText(condition.limit) : std::to_string(condition.limit));
}

bool Crosses(const Condition& condition, double value)
{
    // A parsed duration is at most 3600000000000 ns, which a double holds exactly, so >= and <=
    // are still right where value and limit are equal.
    const double limit = static_cast<double>(condition.limit);
    switch (condition.comparison) {
    case Comparison::Above:
        return value > limit;
    case Comparison::AtLeast:
        return value >= limit;
    case Comparison::Below:
        return value < limit;
    case Comparison::AtMost:
        return value <= limit;
    }
    return false;
}

bool Applies(
    const Condition& condition, const std::string& mechanism, std::int64_t requestNs, std::optional<std::uint32_t> cpu)
{
    // A scope left unset takes in everything. A condition with a CPU does not apply to a row
    // without one, since a set optional never equals an empty one.
    return (condition.mechanism.empty() || condition.mechanism == mechanism) &&
        (!condition.cpu || condition.cpu == cpu) && (!condition.requestNs || *condition.requestNs == requestNs);
}

// Works on planned counts, so it can refuse a condition before anything is measured. It returns
// the first problem it meets, so a later condition may have one of its own that shows only once
// the first is gone.
std::optional<std::string> ConditionsProblem(const std::vector<Condition>& conditions,
    const std::vector<PlannedRow>& rows, const std::vector<std::string>& mechanisms, bool gapsCounted)
{
    for (const Condition& condition : conditions) {
        const std::string named = "condition '" + ConditionText(condition) + "'";
        const ThresholdFigureInfo& info = FigureInfo(condition.figure);
        if (!condition.mechanism.empty() &&
            std::find(mechanisms.begin(), mechanisms.end(), condition.mechanism) == mechanisms.end()) {
            // A loaded twin is measured by --load, not by its name.
            return named + ": mechanism '" + condition.mechanism +
                (IsLoadedName(condition.mechanism)
                        ? "' is not measured (a loaded twin is measured beside --load)"
                        : "' is not measured (name it with --mechanism, or give --compare; a mechanism this system "
                          "lacks is never measured)");
        }
        if (gapsCounted && condition.figure == ThresholdFigure::Average) {
            return named + ": at random phase the tick average counts the gaps between sleeps";
        }
        const PlannedRow* scoped = nullptr;
        std::int64_t most = 0;
        for (const PlannedRow& row : rows) {
            if (condition.requestNs && *condition.requestNs == row.requestNs) {
                scoped = &row;
            }
            most = std::max(most, row.sleeps);
        }
        if (condition.requestNs && scoped == nullptr) {
            std::string requests;
            for (const PlannedRow& row : rows) {
                requests += (requests.empty() ? "" : ", ") + DurationText(row.requestNs);
            }
            return named + ": no row of that request is measured (rows: " + requests + ")";
        }
        // Without a row scope, one row with enough sleeps will do: with rows of 300 and 1200
        // sleeps a p99.9 passes on the 1200, and FigureValue later gives null for the 300. Scoped
        // to the row of 300, the same condition is refused.
        const std::int64_t sleeps = scoped != nullptr ? scoped->sleeps : most;
        if (sleeps < static_cast<std::int64_t>(info.fewestSleeps)) {
            return named + ": " + info.name + " needs at least " + std::to_string(info.fewestSleeps) + " sleeps, " +
                (scoped != nullptr ? "and that row has " : "and no row has more than ") + std::to_string(sleeps) +
                " (more --runs give more)";
        }
    }
    return std::nullopt;
}
