// Figures made of their kind, and the timer's state as figures.
#include "figure.h"

#include "units.h"

Figure WholeFigure(const std::string& key, const std::string& unit, std::int64_t value)
{
    // Only the member that `kind` names carries the value; the others keep their defaults, so a
    // reader must look at `kind` first.
    return {.key = key, .unit = unit, .kind = Figure::Kind::Whole, .whole = value};
}

Figure NumberFigure(const std::string& key, const std::string& unit, double value)
{
    return {.key = key, .unit = unit, .kind = Figure::Kind::Number, .number = value};
}

Figure FlagFigure(const std::string& key, std::optional<bool> value)
{
    // An absent flag becomes Unknown with `flag` false, which `kind` alone tells from a real
    // false.
    return {.key = key, .kind = value ? Figure::Kind::Flag : Figure::Kind::Unknown, .flag = value.value_or(false)};
}

Figure DecimalFigure(const std::string& key, const std::string& unit, const std::string& digits)
{
    return {.key = key, .unit = unit, .kind = Figure::Kind::Decimal, .text = digits};
}

Figure NameFigure(const std::string& key, const std::string& value)
{
    return {.key = key, .kind = Figure::Kind::Name, .text = value};
}

Figure GroupFigure(const std::string& key, const std::string& unit, std::vector<Figure> group)
{
    return {.key = key, .unit = unit, .kind = Figure::Kind::Group, .group = std::move(group)};
}

std::vector<Figure> TimerFigures(const TimerState& timer)
{
    if (timer.kind == TimerState::Kind::Slack) {
        // An unread slack still yields a figure with its key and unit, its kind left at Unknown.
        return {timer.slackNs ? WholeFigure("timer_slack", "ns", static_cast<std::int64_t>(*timer.slackNs))
                              : Figure{.key = "timer_slack", .unit = "ns"}};
    }
    // Without the current interval the whole group gives way to one unknown figure, even where the
    // coarsest or finest is known.
    if (!timer.current100ns) {
        return {Figure{.key = "timer_interval", .unit = "ms"}};
    }
    // In the group's unit, ms.
    const auto interval = [](const char* key, const std::optional<std::uint32_t>& hundredNs) {
        // 156250 units of 100 ns become 15.625. A missing bound keeps its key as an unknown
        // figure, so the group has its three members in either case.
        return hundredNs ? NumberFigure(key, {}, static_cast<double>(*hundredNs) / HundredNsPerMs) : Figure{.key = key};
    };
    return {GroupFigure("timer_interval", "ms",
        {interval("coarsest", timer.coarsest100ns), interval("finest", timer.finest100ns),
            interval("current", timer.current100ns)})};
}
