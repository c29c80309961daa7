// The second line of each of the six: "  >Nms平均精度: " and the average,
// digits with a decimal point or comma (the locale's). Matched by hand: GCC
// 12 warns inside <regex> at -O2.
#pragma once

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

// The average the line gives for `request` ("1", "5", "50"), or null where
// the line is not such a line.
inline std::optional<double> ResultLineAverage(const std::string& line, const std::string& request)
{
    const std::string head = "  >" + request + "ms平均精度: ";
    if (line.compare(0, head.size(), head) != 0) {
        return std::nullopt;
    }
    std::string number = line.substr(head.size());
    const auto digits = [&](std::size_t from) {
        std::size_t at = from;
        while (at < number.size() && std::isdigit(static_cast<unsigned char>(number[at])) != 0) {
            ++at;
        }
        return at;
    };
    std::size_t end = digits(0);
    if (end == 0) {
        return std::nullopt;
    }
    if (end < number.size() && (number[end] == '.' || number[end] == ',')) {
        number[end] = '.';
        const std::size_t fraction = digits(end + 1);
        if (fraction == end + 1) {
            return std::nullopt;
        }
        end = fraction;
    }
    if (end != number.size()) {
        return std::nullopt;
    }
    return std::strtod(number.c_str(), nullptr);
}
