// The console twin's summary lines and its JSON document.
#include "report.h"

#include "number_text.h"

#include <cstdio>

std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary)
{
    const NumberFormat format = UserNumberFormat();
    std::vector<std::string> lines{"汇总 (" + std::to_string(runs) + "次):"};
    for (const RowSummary& row : summary) {
        lines.push_back("  >" + std::to_string(row.request) + "ms 中位数 " + FormatAverage(row.median, format) +
            " 最小 " + FormatAverage(row.minimum, format) + " 最大 " + FormatAverage(row.maximum, format));
    }
    return lines;
}

std::string JsonString(const std::string& utf8)
{
    std::string json = "\"";
    for (const char character : utf8) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            json += '\\';
            json += character;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += character;
        }
    }
    return json + "\"";
}

std::string JsonNumber(double value)
{
    // The probe's own 15-digit text, with the C locale's point.
    return FormatAverage(value, NumberFormat{});
}

namespace {

std::string Object(const JsonFields& fields, const std::string& indent)
{
    std::string json = "{";
    for (std::size_t index = 0; index < fields.size(); ++index) {
        json += (index ? ",\n" : "\n") + indent + "  " + JsonString(fields[index].first) + ": " + fields[index].second;
    }
    return json + "\n" + indent + "}";
}

std::string Row(const RowResult& row)
{
    return "{\"request_ms\": " + std::to_string(row.request) + ", \"sleeps\": " + std::to_string(row.sleeps) +
        ", \"elapsed_ms\": " + std::to_string(row.elapsedTicks) + ", \"average_ms\": " + JsonNumber(row.average) + "}";
}

} // namespace

std::string FormatJson(const JsonReport& report)
{
    std::string runs = "[";
    for (std::size_t index = 0; index < report.runs.size(); ++index) {
        const RunResult& run = report.runs[index];
        std::string lines = "[";
        for (std::size_t line = 0; line < run.lines.size(); ++line) {
            lines += (line ? ", " : "") + JsonString(run.lines[line]);
        }
        std::string rows = "[";
        for (std::size_t row = 0; row < run.rows.size(); ++row) {
            rows += (row ? ",\n        " : "\n        ") + Row(run.rows[row]);
        }
        runs += (index ? ",\n    " : "\n    ") + std::string("{\n      \"rows\": ") + rows +
            "\n      ],\n      \"lines\": " + lines + "]\n    }";
    }
    runs += "\n  ]";

    std::string summary = "[";
    const std::vector<RowSummary> rows = Summarize(report.runs);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        summary += (index ? ",\n    " : "\n    ") + std::string("{\"request_ms\": ") +
            std::to_string(rows[index].request) + ", \"median_ms\": " + JsonNumber(rows[index].median) +
            ", \"min_ms\": " + JsonNumber(rows[index].minimum) + ", \"max_ms\": " + JsonNumber(rows[index].maximum) +
            "}";
    }
    summary += "\n  ]";

    const JsonFields document{
        {"program", JsonString(report.program)},
        {"version", JsonString(report.version)},
        {"platform", Object(report.platform, "  ")},
        {"clock", Object(report.clock, "  ")},
        {"raise", report.raise ? "true" : "false"},
        {"runs", runs},
        {"summary", summary},
    };
    return Object(document, "") + "\n";
}
