// Figures as data, written by each view in its own form (a JSON member, a
// metric's label, a line of text): a warning's and the timer's.
#pragma once

#include "clocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A figure as data, for each view to write in its own form: its name, its
// unit ("ms", "ns", "share"; none for a count, a flag or a name) and its
// value, which may be unknown; a decimal is a number kept as its exact
// digits (a request: "2.67"); a group holds figures of its own in its unit
// (a timer's interval: coarsest, finest, current).
struct Figure {
    enum class Kind { Unknown, Whole, Number, Decimal, Flag, Name, Group };
    std::string key = {};
    std::string unit = {};
    Kind kind = Kind::Unknown;
    std::int64_t whole = 0;
    double number = 0;
    bool flag = false;
    std::string text = {}; // a decimal's digits, or a name
    std::vector<Figure> group = {};
};
Figure WholeFigure(const std::string& key, const std::string& unit, std::int64_t value);
Figure NumberFigure(const std::string& key, const std::string& unit, double value);
Figure FlagFigure(const std::string& key, std::optional<bool> value);
Figure DecimalFigure(const std::string& key, const std::string& unit, const std::string& digits);
Figure NameFigure(const std::string& key, const std::string& value);
Figure GroupFigure(const std::string& key, const std::string& unit, std::vector<Figure> group);

// The timer's state as figures: Windows' interval or Linux' slack.
std::vector<Figure> TimerFigures(const TimerState& timer);
