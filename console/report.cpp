// The console twin's summary lines and its JSON document.
#include "report.h"

#include "number_text.h"
#include "sleep_statistics.h"
#include "units.h"
#include "utf8.h"

#include <cstdio>

// Turns finished measurements into text: summary lines for people, and one JSON document put
// together by plain string concatenation. FormatJson drives the JSON side: RunsJson writes the
// runs through Row, which adds SamplesJson when every sleep was timed, and PlatformJson and
// ClockJson fill two nested objects. Values travel in JsonFields as finished JSON, so a plain
// string has to pass through JsonString before it is stored there, while keys are escaped on
// writing. The functions keep no state of their own; they read a const ReportContext, whose
// gapsCounted flag withholds the tick averages, the lines and the summary.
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

// Walks the text one UTF-8 sequence at a time and adds the surrounding quotes itself, so callers
// pass raw text, never text already quoted. For example, a"b comes out as "a\"b".
std::string JsonString(const std::string& utf8)
{
    // JSON text is UTF-8: a byte that is not part of a well-formed sequence
    // is written as U+FFFD, so that every string parses back.
    std::string json = "\"";
    for (std::size_t at = 0; at < utf8.size();) {
        unsigned long code = 0;
        const std::size_t length = Utf8Sequence(utf8, at, code);
        // Stepping a single byte tries the bytes after a bad one afresh, so a stray byte before an
        // A costs only itself. A zero length added to the position would never end the loop.
        if (length == 0) {
            json += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // Both characters are ASCII, so narrowing the code to char loses nothing.
        if (code == '"' || code == '\\') {
            json += '\\';
            json += static_cast<char>(code);
        } else if (code < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04lx", code);
            json += escaped;
        } else {
            // Everything else, non-ASCII included, is copied as its original bytes and not
            // escaped.
            json.append(utf8, at, length);
        }
        at += length;
    }
    return json + "\"";
}

// Divides as double to keep the fraction: 1500000 ns gives 1.5.
std::string MsJson(double nanoseconds)
{
    return JsonNumber(nanoseconds / static_cast<double>(NanosecondsPerMs));
}

std::string JsonNumber(double value)
{
    // The probe's own 15-digit text, with the C locale's point.
    return FormatAverage(value, NumberFormat{});
}

namespace {

// Field values go in verbatim; only the keys are escaped here. `indent` is that of the line the
// object starts on: members sit two spaces deeper and the closing brace returns to it. No fields
// still gives a valid, empty object.
std::string Object(const JsonFields& fields, const std::string& indent)
{
    std::string json = "{";
    for (std::size_t index = 0; index < fields.size(); ++index) {
        json += (index ? ",\n" : "\n") + indent + "  " + JsonString(fields[index].first) + ": " + fields[index].second;
    }
    return json + "\n" + indent + "}";
}

// Value is deduced from both arguments and has to agree, so a writer must take its parameter by
// value. That is why Text wraps JsonString, whose const reference parameter would not match.
template <typename Value>
std::string OrNull(const std::optional<Value>& value, std::string (*write)(Value))
{
    return value ? write(*value) : "null";
}

std::string Text(std::string value)
{
    return JsonString(value);
}

std::string Boolean(bool value)
{
    return value ? "true" : "false";
}

std::string Integer(std::int64_t value)
{
    return std::to_string(value);
}

// A percentile in ms, null where the count cannot support it.
std::string PercentileJson(const std::optional<std::int64_t>& nanoseconds)
{
    return nanoseconds ? MsJson(static_cast<double>(*nanoseconds)) : "null";
}

std::string Row(const RowResult& row, const ReportContext& context)
{
    std::string json =
        "{\"request_ms\": " + std::to_string(row.request) + ", \"sleeps\": " + std::to_string(row.sleeps);
    // At random phase the tick span counts the gaps: named for what it is.
    json += context.gapsCounted
        ? ", \"elapsed_with_gaps_ms\": " + std::to_string(row.elapsedTicks) +
            ", \"elapsed_ms\": null, \"average_ms\": null"
        : ", \"elapsed_ms\": " + std::to_string(row.elapsedTicks) + ", \"average_ms\": " + JsonNumber(row.average);
    // Ten spaces fit the depth FormatJson gives: its runs array is indented by 2, items by 4, rows
    // by 8. Another depth would only misalign the text, not change the JSON.
    if (context.everySleepTimed) {
        json += ",\n          \"samples\": " + SamplesJson(row, context, "          ");
    }
    return json + "}";
}

JsonFields PlatformJson(const SystemFacts& facts)
{
    JsonFields fields{{"os", JsonString(facts.os)}, {"version", JsonString(facts.version)},
        {"architecture", JsonString(facts.architecture)}};
    // This key is left out when there is no value, whereas "cpus" is always present and null when
    // unknown.
    if (facts.wine) {
        fields.push_back({"wine", JsonString(*facts.wine)});
    }
    fields.push_back({"cpus", facts.cpus ? std::to_string(*facts.cpus) : "null"});
    return fields;
}

// The timer's state after a raise, under the keys it has before the runs
// with "raised_" in front; null where no run raised it.
JsonFields RaisedJson(const TimerState& before, const std::optional<TimerState>& raised)
{
    // The state before the runs supplies the keys, so they appear even when nothing was raised:
    // "timer_interval_ms" becomes "raised_timer_interval_ms".
    const JsonFields beforeFields = TimerJson(before);
    const JsonFields raisedFields = raised ? TimerJson(*raised) : JsonFields{};
    JsonFields fields;
    for (std::size_t index = 0; index < beforeFields.size(); ++index) {
        // Values are paired with keys by position, not by name, so both states need to be of the
        // same kind. The bounds check turns an absent raised state into nulls.
        fields.push_back({"raised_" + beforeFields[index].first,
            index < raisedFields.size() ? raisedFields[index].second : std::string("null")});
    }
    return fields;
}

JsonFields ClockJson(const ReportContext& context)
{
    const SystemFacts& facts = context.facts;
    JsonFields fields;
    if (facts.tickCounter) {
        fields.push_back({"tick_counter", JsonString(*facts.tickCounter)});
    }
    // On Linux an unknown source is written as null; on other systems the key appears only when
    // the source is known.
    if (facts.clockSource || facts.os == "Linux") {
        fields.push_back({"source", OrNull(facts.clockSource, Text)});
    }
    const JsonFields timer = TimerJson(context.timerBefore);
    fields.insert(fields.end(), timer.begin(), timer.end());
    const JsonFields raised = RaisedJson(context.timerBefore, context.timerRaised);
    fields.insert(fields.end(), raised.begin(), raised.end());
    // The test is for presence, not for the number, so a status of 0 is written as 0 and stays
    // distinct from null.
    if (facts.os != "Linux") {
        fields.push_back({"time_begin_period_status",
            context.beginStatus ? std::to_string(*context.beginStatus) : std::string("null")});
    }
    fields.push_back({"tick_step_ms", JsonNumber(context.tickStepMs)});
    fields.push_back({"fine_clock",
        context.fine.now != nullptr ? "{\"name\": " + JsonString(context.fine.name) +
                ", \"frequency_hz\": " + std::to_string(context.fine.ticksPerSecond) + "}"
                                    : std::string("null")});
    // The last keys depend on the system, so a reader has to look at the platform's "os" before
    // expecting them.
    if (facts.os == "Linux") {
        fields.push_back({"resolution_ns", OrNull(facts.clockResolutionNs, Integer)});
        fields.push_back({"scheduling_policy", OrNull(facts.schedulingPolicy, Text)});
        fields.push_back({"realtime_kernel", OrNull(facts.realtimeKernel, Boolean)});
        fields.push_back({"hypervisor", OrNull(facts.hypervisor, Boolean)});
    } else {
        fields.push_back({"power_throttling_opt_out", OrNull(facts.powerThrottlingOptOut, Text)});
        fields.push_back({"power_throttling_opt_out_honoured", OrNull(facts.powerThrottlingHonoured, Boolean)});
    }
    return fields;
}

} // namespace

// Example: 156250 units of 100 ns give 15.625.
std::string JsonMilliseconds(std::uint32_t hundredNs)
{
    return JsonNumber(static_cast<double>(hundredNs) / HundredNsPerMs);
}

// Each path returns exactly one field. TimerObjectJson takes just the first, and RaisedJson pairs
// two results by position, so a second field would need changes in the former.
JsonFields TimerJson(const TimerState& timer)
{
    if (timer.kind == TimerState::Kind::Slack) {
        return {{"timer_slack_ns", timer.slackNs ? std::to_string(*timer.slackNs) : "null"}};
    }
    // Without a current interval the whole value is null, even if the coarsest or finest is known.
    // Further down, those two can be null one by one.
    if (!timer.current100ns) {
        return {{"timer_interval_ms", "null"}};
    }
    const auto field = [](const std::optional<std::uint32_t>& value) {
        return value ? JsonMilliseconds(*value) : std::string("null");
    };
    return {{"timer_interval_ms",
        "{\"coarsest\": " + field(timer.coarsest100ns) + ", \"finest\": " + field(timer.finest100ns) +
            ", \"current\": " + field(timer.current100ns) + "}"}};
}

std::string TimerObjectJson(const TimerState& timer)
{
    const JsonFields fields = TimerJson(timer);
    return "{" + JsonString(fields.front().first) + ": " + fields.front().second + "}";
}

// A raised state wins over a held one, and the state before the runs is the last resort. The
// reference points into `context`, so it must not outlive it.
const TimerState& MeasuredTimer(const ReportContext& context)
{
    if (context.timerRaised) {
        return *context.timerRaised;
    }
    return context.timerHeld ? *context.timerHeld : context.timerBefore;
}

std::string RunsJson(const std::vector<RunResult>& runs, const ReportContext& context, const std::string& indent)
{
    const std::string item = indent + "  ";
    std::string json = "[";
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const RunResult& run = runs[index];
        std::string lines = "[";
        // The six lines are the tick averages: none where they count gaps.
        for (std::size_t line = 0; !context.gapsCounted && line < run.lines.size(); ++line) {
            lines += (line ? ", " : "") + JsonString(run.lines[line]);
        }
        std::string rows = "[";
        for (std::size_t row = 0; row < run.rows.size(); ++row) {
            rows += (row ? ",\n" : "\n") + item + "    " + Row(run.rows[row], context);
        }
        json += (index ? ",\n" : "\n") + item + "{\n" + item + "  \"rows\": " + rows + "\n" + item + "  ],\n" + item +
            "  \"lines\": " + lines + "]\n" + item + "}";
    }
    return json + "\n" + indent + "]";
}

std::string FormatJson(const ReportContext& context, const std::vector<RunResult>& runs,
    const std::vector<Warning>& warnings, const JsonFields& more)
{
    const std::string runsJson = RunsJson(runs, context, "  ");

    std::string summary = "[";
    // When gaps are counted the rows stay empty, so "summary" is still present, as an empty array.
    const std::vector<RowSummary> rows = context.gapsCounted ? std::vector<RowSummary>{} : Summarize(runs);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // The explicit std::string is needed because two character pointers cannot be added.
        summary += (index ? ",\n    " : "\n    ") + std::string("{\"request_ms\": ") +
            std::to_string(rows[index].request) + ", \"median_ms\": " + JsonNumber(rows[index].median) +
            ", \"min_ms\": " + JsonNumber(rows[index].minimum) + ", \"max_ms\": " + JsonNumber(rows[index].maximum) +
            "}";
    }
    summary += rows.empty() ? "]" : "\n  ]";

    std::string warningsJson = "[";
    for (std::size_t index = 0; index < warnings.size(); ++index) {
        // Kind and message come first; the figures follow as ready JSON and are not escaped again.
        JsonFields fields{{"kind", JsonString(warnings[index].kind)}, {"message", JsonString(warnings[index].message)}};
        fields.insert(fields.end(), warnings[index].figures.begin(), warnings[index].figures.end());
        std::string object = "{";
        for (std::size_t field = 0; field < fields.size(); ++field) {
            object += (field ? ", " : "") + JsonString(fields[field].first) + ": " + fields[field].second;
        }
        warningsJson += (index ? ",\n    " : "\n    ") + object + "}";
    }
    warningsJson += warnings.empty() ? "]" : "\n  ]";

    JsonFields document{
        {"format_version", std::to_string(JsonFormatVersion)},
        {"program", JsonString(context.program)},
        {"version", JsonString(context.version)},
        {"platform", Object(PlatformJson(context.facts), "  ")},
        {"clock", Object(ClockJson(context), "  ")},
        {"raise", context.raise ? "true" : "false"},
        {"detail", context.everySleepTimed ? "true" : "false"},
        {"runs", runsJson},
        {"summary", summary},
        {"warnings", warningsJson},
    };
    // Nothing merges or checks keys, so those in `more` must differ from the ones above.
    document.insert(document.end(), more.begin(), more.end());
    return Object(document, "") + "\n";
}

std::string SamplesJson(const RowResult& row, const ReportContext& context, const std::string& indent)
{
    if (!row.detail) {
        return "null";
    }
    const RowDetail& detail = *row.detail;
    // Widened before multiplying: 3000 ms is 3000000000 ns, more than a signed 32-bit integer
    // holds.
    const std::int64_t requestNs = static_cast<std::int64_t>(row.request) * NanosecondsPerMs;
    const SleepStatistics statistics = DescribeSleeps(detail.sleepNs, requestNs);
    // The same width sizes the buckets and computes their start keys below, so the two have to
    // stay in step.
    const std::int64_t width = HistogramWidthNs(detail.timerBefore);
    const SleepHistogram histogram = MakeHistogram(detail.sleepNs, width, HistogramBuckets);
    std::string buckets = "{";
    bool any = false;
    for (std::size_t bucket = 0; bucket < histogram.counts.size(); ++bucket) {
        // Empty buckets are skipped, so a missing key means a count of zero. With a first start of
        // 1000000 and a width of 500000, bucket 3 gets the key "2500000".
        if (histogram.counts[bucket] > 0) {
            buckets += (any ? ", \"" : "\"") +
                std::to_string(histogram.firstStartNs + static_cast<std::int64_t>(bucket) * width) +
                "\": " + std::to_string(histogram.counts[bucket]);
            // The comma depends on this flag and not on the index, as the first bucket written
            // need not be bucket 0.
            any = true;
        }
    }
    buckets += "}";
    const std::string inner = indent + "  ";
    // Percentiles and the deviation may be null, while minimum, maximum and mean are always
    // numbers. When gaps are counted, the elapsed time moves to a key of its own and the usual
    // average keys stay as nulls. Otherwise the tick bound is one step over the count: a step of
    // 15.625 ms over 100 sleeps gives 0.15625.
    return "{\n" + inner + "\"count\": " + std::to_string(statistics.count) +
        ", \"min_ms\": " + MsJson(static_cast<double>(statistics.minNs)) +
        ", \"p50_ms\": " + PercentileJson(statistics.p50Ns) + ", \"p90_ms\": " + PercentileJson(statistics.p90Ns) +
        ", \"p99_ms\": " + PercentileJson(statistics.p99Ns) +
        ", \"max_ms\": " + MsJson(static_cast<double>(statistics.maxNs)) + ",\n" + inner +
        "\"mean_ms\": " + MsJson(statistics.meanNs) +
        ", \"stddev_ms\": " + (statistics.stddevNs ? MsJson(*statistics.stddevNs) : std::string("null")) +
        ", \"stddev_method\": \"sample (n - 1)\", \"early\": " + std::to_string(statistics.early) +
        ", \"percentile_method\": " + JsonString(PercentileMethod) + ",\n" + inner +
        (context.gapsCounted
                ? "\"fine_elapsed_with_gaps_ns\": " + std::to_string(detail.fineElapsedNs) +
                    ", \"fine_elapsed_ns\": null, \"fine_average_ms\": null, \"tick_average_ms\": null, "
                    "\"tick_bound_ms\": null"
                : "\"fine_elapsed_ns\": " + std::to_string(detail.fineElapsedNs) + ", \"fine_average_ms\": " +
                    MsJson(static_cast<double>(detail.fineElapsedNs) / static_cast<double>(row.sleeps)) +
                    ", \"tick_average_ms\": " + JsonNumber(row.average) +
                    ", \"tick_bound_ms\": " + JsonNumber(TickBoundMs(context, row.sleeps))) +
        ",\n" + inner + "\"timer_before\": " + TimerObjectJson(detail.timerBefore) +
        ", \"timer_after\": " + TimerObjectJson(detail.timerAfter) + ",\n" + inner +
        "\"histogram\": {\"width_ns\": " + std::to_string(width) + ", \"counts_by_start_ns\": " + buckets +
        ", \"overflow\": " + std::to_string(histogram.overflow) + "}\n" + indent + "}";
}
