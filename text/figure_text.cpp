// Figures as text.
#include "figure_text.h"

#include "units.h"

#include <cstdio>

// Turns durations, timer settings and requests into text for sentences and tables. Measured times
// and intervals go through Fixed, which rounds, while requests are split by integer division so no
// digit is lost. An absent value becomes a mark or the word "unknown", not a number.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // A figure that rounds to zero is zero: "-0.000" would claim a sign the
    // decimals shown do not hold.
    const std::string shown = text;
    return shown[0] == '-' && shown.find_first_not_of("0.", 1) == std::string::npos ? shown.substr(1) : shown;
}

std::string MsText(double nanoseconds)
{
    return Fixed(nanoseconds / static_cast<double>(NanosecondsPerMs), 3);
}

std::string MsText(const std::optional<std::int64_t>& nanoseconds)
{
    return nanoseconds ? MsText(static_cast<double>(*nanoseconds)) : MissingFigure;
}

std::string IntervalText(std::uint32_t hundredNs)
{
    return Fixed(static_cast<double>(hundredNs) / HundredNsPerMs, 3) + " ms";
}

std::string TimerSetting(const TimerState& timer)
{
    if (timer.kind == TimerState::Kind::Slack) {
        return timer.slackNs ? "slack " + std::to_string(*timer.slackNs) + " ns" : "slack unknown";
    }
    return timer.current100ns ? "interval " + IntervalText(*timer.current100ns) : "interval unknown";
}

std::string RequestMsText(std::int64_t requestNs)
{
    std::string text = std::to_string(requestNs / NanosecondsPerMs);
    std::int64_t rest = requestNs % NanosecondsPerMs;
    if (rest != 0) {
        text += '.';
        // Each pass writes one digit and stops once nothing remains, so 2670000 ns gives "2.",
        // then 6 and 7, while 1050000 ns keeps its inner zero as "1.05".
        for (std::int64_t scale = NanosecondsPerMs / 10; rest != 0; scale /= 10) {
            text += static_cast<char>('0' + rest / scale);
            rest %= scale;
        }
    }
    return text;
}

std::string RequestText(std::int64_t requestNs)
{
    return RequestMsText(requestNs) + " ms";
}

std::string RowName(std::int64_t requestNs)
{
    return RequestText(requestNs) + " row";
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t index = 0; index < names.size(); ++index) {
        // The first name is tested before the last, so a single name gets no "and".
        text += (index == 0 ? "" : index + 1 == names.size() ? " and " : ", ") + names[index];
    }
    return text;
}

std::string RightAligned(const std::string& text, std::size_t width)
{
    // The mark takes several bytes in UTF-8, so size() would pad it too little.
    const std::size_t shown = text == MissingFigure ? 1 : text.size();
    // Text wider than the column stays whole; the test keeps the unsigned subtraction from
    // wrapping.
    return std::string(shown < width ? width - shown : 0, ' ') + text;
}
