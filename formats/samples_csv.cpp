// The CSV view, and its reader.
#include "samples_csv.h"

#include "figure_text.h"
#include "request_list.h"
#include "whole_number.h"

#include <algorithm>
#include <map>
#include <tuple>

// Turns sleeps into comma-separated lines and reads such lines back into rows, refusing text that
// breaks the layout or the order of runs, rows and sleeps. Writing puts one line per sleep behind
// fields its block shares. Reading takes the header first, since it fixes the column count, then
// passes each line through splitting, field checks, order checks and storing, with one Reading
// carrying the state between lines. The reader compares the header with this same function's
// output, so a change here alters what is written and what is accepted together.
std::string SamplesCsvFirstLine(bool byMechanism, bool byCpu)
{
    return std::string(byMechanism ? "mechanism," : "") + (byCpu ? "thread_cpu," : "") + SamplesCsvHeader + "\n";
}

// Adds no header. The optional fields follow the block's own mechanism and CPU, so the first line
// has to be made with matching flags, or the reader will count a different number of fields.
void AppendSamplesCsv(std::string& csv, const SampleBlock& block)
{
    std::string start = block.mechanism != nullptr ? std::string(block.mechanism->name) + "," : std::string();
    if (block.measuringCpu >= 0) {
        start += std::to_string(block.measuringCpu) + ",";
    }
    start += std::to_string(block.run);
    start += ",";
    start += RequestMsText(block.requestNs);
    start += ",";
    for (const SleepSample& sample : block.samples) {
        csv += start;
        csv += std::to_string(sample.index);
        csv += ",";
        csv += std::to_string(sample.ns);
        csv += ",";
        csv += std::to_string(sample.endedNs);
        csv += ",";
        // A negative CPU leaves the last field empty, so the line ends in a comma; ReadSleep turns
        // that back into -1.
        if (sample.cpu >= 0) {
            csv += std::to_string(sample.cpu);
        }
        csv += "\n";
    }
}

namespace {

// A way on one CPU as its lines come: the run in progress and the rows it
// has begun, in order.
struct WayState {
    // 0 means no run has begun, which makes run 1 the only one InOrder accepts first.
    std::size_t run = 0;
    // Emptied when a run begins; the last entry is the row in progress.
    std::vector<std::int64_t> requests;
};

bool IsWayName(const std::string& name)
{
    return !name.empty() && name.size() <= LongestWayName && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-';
    });
}

// Empty fields are kept, so "7,8," gives "7", "8" and "". The last one matters: it is how an
// unknown CPU arrives. There is no quoting, and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// A field's whole number within [least, most], or false with why.
bool WholeField(const std::string& field, const char* name, std::uint64_t least, std::uint64_t most,
    std::uint64_t& value, std::string& why)
{
    if (!ParseWhole(field, 19, least, most, value)) {
        why = std::string(name) + " '" + field + "' is not a whole number from " + std::to_string(least) + " to " +
            std::to_string(most);
        return false;
    }
    return true;
}

// What the reader knows so far: the rows read, where each is, each way's
// progress, the ways' names, the first run's rows and the sleeps counted.
struct Reading {
    RecordedSamples read;
    // Holds positions in read.rows rather than pointers, which would dangle when the vector grows.
    std::map<std::tuple<std::string, std::int32_t, std::size_t, std::int64_t>, std::size_t> rowOf;
    // Each mechanism and CPU pair has its own progress, so lines of different ways may alternate
    // in the file.
    std::map<std::pair<std::string, std::int32_t>, WayState> ways;
    // Kept apart from the map above because the limit on ways counts names, not name and CPU
    // pairs.
    std::vector<std::string> wayNames;
    std::vector<std::int64_t> plan; // the rows of a run, in the order they first came
    std::size_t sleeps = 0;
    // Stays 0 until a header is recognised, which is what ReadHeader reports.
    std::size_t columns = 0;
};

// The first line: which of the four headers it is, or false.
bool ReadHeader(const std::string& line, Reading& reading)
{
    for (const bool byMechanism : {false, true}) {
        for (const bool byCpu : {false, true}) {
            // The line arrives without its line feed, so one is put back for the comparison.
            if (line + "\n" == SamplesCsvFirstLine(byMechanism, byCpu)) {
                reading.read.byMechanism = byMechanism;
                reading.read.byCpu = byCpu;
                // The six constant fields are run, request, index, duration, end and CPU; with
                // both optional ones a line has eight.
                reading.columns = 6 + (byMechanism ? 1 : 0) + (byCpu ? 1 : 0);
            }
        }
    }
    return reading.columns != 0;
}

// A line's fields: the row it belongs to and its sleep, or false with why.
bool ReadSleep(const std::vector<std::string>& fields, const RecordedSamples& read, RecordedRow& key,
    SleepSample& sample, std::string& why)
{
    // Steps through the fields in column order. ParseSamplesCsv has already matched their number
    // to the header, so no step runs past the end.
    std::size_t at = 0;
    if (read.byMechanism) {
        key.mechanism = fields[at++];
        if (!IsWayName(key.mechanism)) {
            why = "the mechanism is not a name of at most " + std::to_string(LongestWayName) +
                " letters, digits, '.', '_' and '-'";
            return false;
        }
    }
    std::uint64_t number = 0;
    if (read.byCpu) {
        if (!WholeField(fields[at++], "thread_cpu", 0, HighestRecordedCpu, number, why)) {
            return false;
        }
        key.threadCpu = static_cast<std::int32_t>(number);
    }
    if (!WholeField(fields[at++], "run", 1, MostRecordedRuns, number, why)) {
        return false;
    }
    key.run = static_cast<std::size_t>(number);
    // The position moves on only after this check, because the message quotes the same field.
    if (!ParseRequestMs(fields[at], key.requestNs)) {
        why = "request_ms '" + fields[at] + "' is not a request in ms (above 0, at most " +
            std::to_string(LongestRequestNs / 1000000) + ", to six decimals)";
        return false;
    }
    ++at;
    std::uint64_t ns = 0;
    std::uint64_t ended = 0;
    const auto most = static_cast<std::uint64_t>(LongestRecordedNs);
    // The order of these calls is the order of the columns: each moves the position on, and the
    // first failure stops the rest and leaves its reason in `why`.
    if (!WholeField(fields[at++], "index", 1, MostReplayedSleeps, sample.index, why) ||
        !WholeField(fields[at++], "duration_ns", 0, most, ns, why) ||
        !WholeField(fields[at++], "ended_ns", 0, most, ended, why)) {
        return false;
    }
    sample.ns = static_cast<std::int64_t>(ns);
    sample.endedNs = static_cast<std::int64_t>(ended);
    // Ends are counted from the start of the measurement: a sleep of 500 ns ending at 300 would
    // have begun 200 ns before it.
    if (sample.endedNs < sample.ns) {
        why = "the sleep ended (ended_ns " + std::to_string(ended) +
            ") before the measurement began (its duration_ns is " + std::to_string(ns) + ")";
        return false;
    }
    sample.cpu = -1;
    if (!fields[at].empty()) {
        if (!WholeField(fields[at], "cpu", 0, HighestRecordedCpu, number, why)) {
            return false;
        }
        sample.cpu = static_cast<std::int32_t>(number);
    }
    return true;
}

// A way on a CPU goes through its runs in turn, each run through its rows
// in the first run's order: whether `key` comes where it may, or why not.
bool InOrder(Reading& reading, const RecordedRow& key, const std::string& shownWay, std::string& why)
{
    if (std::find(reading.wayNames.begin(), reading.wayNames.end(), key.mechanism) == reading.wayNames.end()) {
        if (reading.wayNames.size() == MostRecordedWays) {
            why = "more than " + std::to_string(MostRecordedWays) + " mechanisms";
            return false;
        }
        reading.wayNames.push_back(key.mechanism);
    }
    // Creates the state at run 0 when this pair is new.
    WayState& way = reading.ways[{key.mechanism, key.threadCpu}];
    // With run 2 in progress, 2 continues it and 3 begins the next, while 1 and 4 are refused.
    if (key.run != way.run) {
        if (key.run != way.run + 1) {
            why = "run " + std::to_string(key.run) + shownWay + " comes after " +
                (way.run == 0 ? std::string("no run") : "run " + std::to_string(way.run)) +
                "; runs come in order from 1";
            return false;
        }
        way.run = key.run;
        way.requests.clear();
    }
    // The common case, another sleep of the row in progress. Taking it out here means that a match
    // in the search below can only be an earlier row coming back.
    if (!way.requests.empty() && way.requests.back() == key.requestNs) {
        return true;
    }
    const std::string row = RequestMsText(key.requestNs) + " ms row of run " + std::to_string(key.run) + shownWay;
    if (std::find(way.requests.begin(), way.requests.end(), key.requestNs) != way.requests.end()) {
        why = "the " + row + " comes back after the next row began";
        return false;
    }
    std::vector<std::int64_t>& plan = reading.plan;
    // The number of rows this run has begun is also the place of the new one. If the plan is 1 ms
    // then 5 ms and one row has begun, place is 1 and only 5 ms fits.
    const std::size_t place = way.requests.size();
    if (place < plan.size() && plan[place] != key.requestNs) {
        why = "the " + row + " comes where the first run has the " + RequestMsText(plan[place]) +
            " ms row; every run has the same rows in the same order";
        return false;
    }
    // Place can't exceed the plan's size, as every row a run has begun either matched a plan entry
    // or added one.
    if (place == plan.size()) {
        if (plan.size() == MostRequests) {
            why = "more than " + std::to_string(MostRequests) + " rows";
            return false;
        }
        plan.push_back(key.requestNs);
    }
    way.requests.push_back(key.requestNs);
    return true;
}

// The sleep added to its row, each row's sleeps in order of index and end.
bool AddSleep(
    Reading& reading, RecordedRow key, const SleepSample& sample, const std::string& shownWay, std::string& why)
{
    const auto found = reading.rowOf.find({key.mechanism, key.threadCpu, key.run, key.requestNs});
    RecordedRow* row = nullptr;
    if (found == reading.rowOf.end()) {
        reading.rowOf[{key.mechanism, key.threadCpu, key.run, key.requestNs}] = reading.read.rows.size();
        // The key is moved only after its position is recorded, since the map key needs the
        // mechanism name. From here on the row is read instead, as `key` may be empty.
        reading.read.rows.push_back(std::move(key));
        row = &reading.read.rows.back();
    } else {
        row = &reading.read.rows[found->second];
    }
    // Indexes count from 1 without gaps or repeats: a row holding three sleeps takes only index 4.
    if (sample.index != row->sleeps.size() + 1) {
        why = "index " + std::to_string(sample.index) + " where the " + RequestMsText(row->requestNs) +
            " ms row of run " + std::to_string(row->run) + shownWay + " has its sleep " +
            std::to_string(row->sleeps.size() + 1) + " next";
        return false;
    }
    // Equal ends are accepted; only going backwards is refused.
    if (!row->sleeps.empty() && sample.endedNs < row->sleeps.back().endedNs) {
        why = "the sleep ended before the one before it (ended_ns " + std::to_string(sample.endedNs) + " < " +
            std::to_string(row->sleeps.back().endedNs) + ")";
        return false;
    }
    row->sleeps.push_back(sample);
    return true;
}

} // namespace

// On failure `samples` is left as it was and `problem` names the line; on success `problem` is not
// touched.
bool ParseSamplesCsv(const std::string& text, RecordedSamples& samples, std::string& problem)
{
    Reading reading;
    std::size_t lineNumber = 0;
    const auto refuse = [&](const std::string& why) {
        problem = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    // The second condition lets an empty text in once, so that it is refused with its own message.
    for (std::size_t start = 0; start < text.size() || lineNumber == 0;) {
        ++lineNumber;
        // A failed find gives the largest possible value, which the minimum turns into the text's
        // size.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // The extra byte leaves room for a carriage return, not yet stripped. Checking here avoids
        // copying an overlong line.
        if (end - start > LongestSamplesLine + 1) {
            return refuse("longer than " + std::to_string(LongestSamplesLine) + " bytes");
        }
        // Every line the program writes ends in a line feed: one without is
        // a file cut short, its last figure perhaps cut too.
        if (end == text.size()) {
            return refuse(text.empty() ? "the file is empty" : "no line feed at the end (truncated?)");
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (lineNumber == 1) {
            if (!ReadHeader(line, reading)) {
                return refuse(std::string("not a samples file: the first line is not [mechanism,][thread_cpu,]") +
                    SamplesCsvHeader);
            }
            continue;
        }
        const std::vector<std::string> fields = Fields(line);
        // Blank lines fail here too, having one field where at least six are needed.
        if (fields.size() != reading.columns) {
            return refuse(
                std::to_string(fields.size()) + " fields where the header has " + std::to_string(reading.columns));
        }
        std::string why;
        RecordedRow key;
        SleepSample sample{};
        if (!ReadSleep(fields, reading.read, key, sample, why)) {
            return refuse(why);
        }
        if (++reading.sleeps > MostReplayedSleeps) {
            return refuse("more than " + std::to_string(MostReplayedSleeps) + " sleeps, more than a replay takes");
        }
        const std::string wayName =
            key.mechanism + (key.threadCpu >= 0 ? " on CPU " + std::to_string(key.threadCpu) : "");
        const std::string shownWay = wayName.empty() ? std::string() : " of " + wayName;
        // InOrder has to run first: it only reads the key, while AddSleep takes it over, and a
        // line out of order must not add a row.
        if (!InOrder(reading, key, shownWay, why) || !AddSleep(reading, std::move(key), sample, shownWay, why)) {
            return refuse(why);
        }
    }
    if (reading.read.rows.empty()) {
        // Points the message at the header, the only line there is.
        lineNumber = 1;
        return refuse("no sleeps: the file holds its header alone");
    }
    samples = std::move(reading.read);
    return true;
}
