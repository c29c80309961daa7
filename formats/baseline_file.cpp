// The baseline file, written and read.
#include "baseline_file.h"

#include "figure_text.h"
#include "names.h"
#include "recorded_runs.h"
#include "request_list.h"
#include "whole_number.h"

#include <algorithm>

namespace {

constexpr const char* Magic = "sleep-accuracy-baseline";
constexpr std::int64_t LongestSleepNs = 3600LL * 1000000000LL;
// A "key value" line's value is a few words (a version, a timer's setting).
constexpr std::size_t LongestValue = 200;
// No line this program writes comes near it; a longer one is refused before
// it is copied.
constexpr std::size_t LongestLine = 4096;

// Whole numbers are written without leading zeros, so that the form stays
// canonical.
bool Whole(const std::string& text, std::int64_t most, std::int64_t& value)
{
    std::uint64_t number = 0;
    if ((text.size() > 1 && text.front() == '0') ||
        !ParseWhole(text, 13, 0, static_cast<std::uint64_t>(most), number)) {
        return false;
    }
    value = static_cast<std::int64_t>(number);
    return true;
}

// A value of a "key value" line: printable ASCII, no leading space.
bool Printable(const std::string& text)
{
    return !text.empty() && text.front() != ' ' &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A line's text as a message quotes it: its start, and a sign where it was
// cut.
std::string Quoted(const std::string& text)
{
    constexpr std::size_t Shown = 40;
    return "'" + text.substr(0, Shown) + (text.size() > Shown ? "…" : "") + "'";
}

// A line that begins what comes after a row's sleeps or blocks: where one
// stands in their place, the count before them promised more.
bool NextPart(const std::string& line)
{
    for (const char* start : {"blocks ", "row ", "tally ", "measurement "}) {
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return line == "end";
}

// The words of a line, split at each space.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t space = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

struct Reader {
    const std::string& text;
    std::size_t at = 0;
    std::size_t line = 0;
    std::string problem;
    std::int64_t format = 0;

    // The next line without its line feed; false at the end of the text or
    // on a line without one (a truncated file).
    bool Next(std::string& out)
    {
        if (at >= text.size()) {
            problem = "line " + std::to_string(line + 1) + ": the file ends here (truncated?)";
            return false;
        }
        const std::size_t end = text.find('\n', at);
        ++line;
        if (end == std::string::npos) {
            problem = "line " + std::to_string(line) + ": no line feed at the end (truncated?)";
            return false;
        }
        if (end - at > LongestLine) {
            problem = "line " + std::to_string(line) + ": longer than " + std::to_string(LongestLine) +
                " characters, which this program never writes";
            return false;
        }
        // A line may end in CR LF as well: a file kept in a Windows checkout.
        out = text.substr(at, end - at);
        if (!out.empty() && out.back() == '\r') {
            out.pop_back();
        }
        at = end + 1;
        return true;
    }
    // The line after the one read, without taking it.
    std::string Peek() const
    {
        const std::size_t end = text.find('\n', at);
        return end == std::string::npos ? std::string() : text.substr(at, end - at);
    }
    bool Fail(const std::string& reason) { return FailAt(line, reason); }
    bool FailAt(std::size_t at, const std::string& reason)
    {
        problem = "line " + std::to_string(at) + ": " + reason;
        return false;
    }
    // "key value" for the key expected.
    bool Field(const char* key, std::string& value)
    {
        std::string content;
        if (!Next(content)) {
            return false;
        }
        const std::string prefix = std::string(key) + " ";
        if (content.compare(0, prefix.size(), prefix) != 0 || !Printable(content.substr(prefix.size()))) {
            return Fail(std::string("expected '") + key + " VALUE'");
        }
        if (content.size() - prefix.size() > LongestValue) {
            return Fail(std::string("the ") + key + " is longer than " + std::to_string(LongestValue) +
                " characters, which this program never writes");
        }
        value = content.substr(prefix.size());
        return true;
    }
};

// Reads the lines of a row's sleeps and blocks, counted against the limit
// of them all.
struct RowLines {
    Reader& reader;
    std::size_t lines = 0;

    bool Next(std::string& out)
    {
        if (!reader.Next(out)) {
            return false;
        }
        if (++lines > MostBaselineSleeps) {
            return reader.Fail("more than " + std::to_string(MostBaselineSleeps) + " lines of sleeps in all");
        }
        return true;
    }
};

// A timer's setting as it is written: "slack 50000 ns", "interval 15.625
// ms", unknown of either kind, or not known to a replay.
bool TimerAsWritten(const std::string& timer)
{
    if (timer == "slack unknown" || timer == "interval unknown" || timer == "unknown (replayed)") {
        return true;
    }
    const std::vector<std::string> words = Words(timer);
    std::int64_t number = 0;
    if (words.size() == 3 && words[0] == "slack" && words[2] == "ns") {
        return Whole(words[1], LongestSleepNs, number);
    }
    if (words.size() != 3 || words[0] != "interval" || words[2] != "ms") {
        return false;
    }
    const std::string& ms = words[1];
    const std::size_t point = ms.find('.');
    return point != std::string::npos && ms.size() - point == 4 && Whole(ms.substr(0, point), 1000000, number) &&
        ms.find_first_not_of("0123456789", point + 1) == std::string::npos;
}

// The first line and the "key value" lines: a baseline of this format.
bool ReadHead(Reader& reader, Baseline& parsed)
{
    std::string line;
    if (!reader.Next(line)) {
        return false;
    }
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) {
        return reader.Fail("the file begins with a UTF-8 byte order mark, which this program never writes (an "
                           "editor's?): save it without one");
    }
    const std::string magic = std::string(Magic) + " ";
    std::int64_t& format = reader.format;
    if (line.compare(0, magic.size(), magic) != 0) {
        return reader.Fail("not a baseline of sleep-accuracy-cli");
    }
    if (!Whole(line.substr(magic.size()), 1000000, format) || format < 1 || format > BaselineFormatVersion) {
        return reader.Fail("format '" + line.substr(magic.size()) + "', this program reads format " +
            std::to_string(BaselineFormatVersion));
    }
    if (format < 3) {
        return reader.Fail("format " + std::to_string(format) +
            ", made by an older version without the blocks a comparison needs: make it again with --save-baseline");
    }
    if (!reader.Field("version", parsed.version) || !reader.Field("os", parsed.os) ||
        !reader.Field("phase", parsed.phase)) {
        return false;
    }
    if (parsed.phase != "back-to-back" && parsed.phase != "random" && parsed.phase != ReplayedPhase) {
        return reader.Fail("phase '" + parsed.phase + "' is neither back-to-back nor random");
    }
    if (!reader.Field("timer", parsed.timer)) {
        return false;
    }
    if (!TimerAsWritten(parsed.timer)) {
        return reader.Fail("timer '" + parsed.timer +
            "' is not as this program writes it ('slack NS ns', 'interval MS ms', either 'unknown', or 'unknown "
            "(replayed)')");
    }
    return true;
}

// A row's way: a mechanism's name, and "@cpu3" after it for a CPU measured
// with the others at once.
bool RowName(const std::string& name)
{
    const std::size_t at = name.find('@');
    const std::string mechanism = name.substr(0, at);
    const auto lower = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    if (mechanism.empty() || !std::all_of(mechanism.begin(), mechanism.end(), lower)) {
        return false;
    }
    if (at == std::string::npos) {
        return true;
    }
    std::uint32_t cpu = 0;
    return ParseCpuScope(name.substr(at + 1), cpu);
}

// "row MECHANISM REQUEST COUNT" or "tally ...": a row not seen before, its
// count in `count`.
bool ReadRowHeading(
    Reader& reader, const std::string& line, const Baseline& parsed, BaselineRow& row, std::int64_t& count)
{
    const std::vector<std::string> words = Words(line);
    std::int64_t request = 0;
    const bool tallied = !words.empty() && words[0] == "tally";
    const bool named = words.size() == 4 && (words[0] == "row" || tallied) && RowName(words[1]);
    // The request in ms as written: "1", "2.67", never "1.0".
    if (!named || !ParseRequestMs(words[2], request) || RequestMsText(request) != words[2] ||
        !Whole(words[3], tallied ? MostTalliedSleeps : static_cast<std::int64_t>(MostBaselineSleeps), count) ||
        count == 0) {
        return reader.Fail("expected 'row MECHANISM REQUEST_MS COUNT', 'tally MECHANISM REQUEST_MS COUNT' or 'end'");
    }
    const std::size_t measurement = parsed.measurements - 1;
    const auto ofThis = std::count_if(parsed.rows.begin(), parsed.rows.end(),
        [&](const BaselineRow& earlier) { return earlier.measurement == measurement; });
    if (static_cast<std::size_t>(ofThis) == MostBaselineRows) {
        return reader.Fail("more than " + std::to_string(MostBaselineRows) + " rows in a measurement");
    }
    for (const BaselineRow& earlier : parsed.rows) {
        if (earlier.measurement == measurement && earlier.mechanism == words[1] && earlier.requestNs == request) {
            return reader.Fail("the row " + words[1] + " " + words[2] + " ms comes twice in a measurement");
        }
    }
    row = BaselineRow{words[1], request, {}, {}, {}, measurement};
    row.sleeps.exact = !tallied;
    return true;
}

// A row's `count` sleeps: one a line, ascending, or a tally's buckets, each
// as this program writes it.
bool ReadSleeps(RowLines& lines, BaselineRow& row, std::int64_t count)
{
    Reader& reader = lines.reader;
    const bool tallied = !row.sleeps.exact;
    const std::size_t heading = reader.line;
    std::string line;
    std::int64_t read = 0; // sleeps so far
    std::int64_t last = -1;
    while (read < count) {
        if (!lines.Next(line)) {
            return false;
        }
        const auto fewer = [&](std::int64_t held) {
            return reader.FailAt(heading,
                (tallied ? "the tally counts " : "the row counts ") + std::to_string(count) + " sleeps, but " +
                    (tallied ? "its buckets hold " : "") + std::to_string(held) + (tallied ? "" : " follow"));
        };
        if (NextPart(line)) {
            return fewer(read);
        }
        std::int64_t sleep = 0;
        std::int64_t times = 1;
        const std::vector<std::string> parts = tallied ? Words(line) : std::vector<std::string>{line};
        if (parts.size() != (tallied ? 2u : 1u) || !Whole(parts[0], LongestSleepNs, sleep)) {
            return reader.Fail(tallied
                    ? "expected a bucket's sleep in whole ns (at most an hour) and its count, found " + Quoted(line)
                    : "expected a sleep in whole ns (at most an hour), found " + Quoted(line));
        }
        if (tallied && (!Whole(parts[1], count - read, times) || times == 0)) {
            return reader.Fail("expected a count from 1 to the " + std::to_string(count - read) +
                " sleeps left of the row, found " + Quoted(parts[1]));
        }
        // A bucket that ends the buckets before the count is reached: the
        // count is wrong, not how the bucket is written.
        if (tallied && read + times < count && NextPart(reader.Peek())) {
            return fewer(read + times);
        }
        if (sleep < last || (tallied && last >= 0 && TallyBucket(sleep) == TallyBucket(last))) {
            return reader.Fail(tallied ? "the buckets of a row are not one a line in ascending order"
                                       : "the sleeps of a row are not in ascending order");
        }
        // A bucket is written as its middle; the first as the shortest
        // sleep where that is longer, the last as the longest where that is
        // shorter.
        if (tallied) {
            const std::int64_t middle = TallyBucketMiddleNs(TallyBucket(sleep));
            const bool first = read == 0;
            const bool lastLine = read + times == count;
            if (!(first && lastLine) && (first ? sleep < middle : lastLine ? sleep > middle : sleep != middle)) {
                return reader.Fail("a bucket's sleep is not as this program writes it (" + std::to_string(middle) +
                    " for its bucket)");
            }
        }
        last = sleep;
        read += times;
        Tally(row.sleeps.tally, sleep, row.requestNs, static_cast<std::uint64_t>(times));
        if (!tallied) {
            row.sleeps.sortedNs.push_back(sleep);
        }
    }
    return true;
}

// A row's blocks: "blocks p50 N" and N figures, then the same for p99. A
// block is of the row's own sleeps, each sleep in one block of a kind, and
// holds at least as many as a row plans for: there cannot be more blocks
// than the sleeps fill, nor a block's figure outside the sleeps.
bool ReadBlocks(RowLines& lines, BaselineRow& row)
{
    Reader& reader = lines.reader;
    const std::uint64_t sleeps = SleepCount(row.sleeps);
    // The shortest and longest a sleep of the row may be: a tally keeps its
    // buckets, not its sleeps.
    std::int64_t shortest = 0;
    std::int64_t longest = 0;
    if (row.sleeps.exact) {
        shortest = row.sleeps.sortedNs.front();
        longest = row.sleeps.sortedNs.back();
    } else {
        const std::vector<std::uint64_t>& buckets = row.sleeps.tally.buckets;
        const auto first = std::find_if(buckets.begin(), buckets.end(), [](std::uint64_t n) { return n > 0; });
        const auto last = std::find_if(buckets.rbegin(), buckets.rend(), [](std::uint64_t n) { return n > 0; });
        shortest = TallyBucketStartNs(static_cast<std::size_t>(first - buckets.begin()));
        longest = TallyBucketEndNs(static_cast<std::size_t>(buckets.rend() - last - 1));
    }
    std::string line;
    const auto kinds = {
        std::tuple{"p50", &row.blockP50Ns, BlockSleepsForP50}, std::tuple{"p99", &row.blockP99Ns, BlockSleepsForP99}};
    for (const auto& [name, blocks, least] : kinds) {
        if (!reader.Next(line)) {
            return false;
        }
        const std::size_t headingLine = reader.line;
        const std::string heading = std::string("blocks ") + name + " ";
        std::int64_t figures = 0;
        if (line.compare(0, heading.size(), heading) != 0 ||
            !Whole(line.substr(heading.size()), static_cast<std::int64_t>(MostBaselineBlocks), figures)) {
            return reader.Fail(std::string("expected 'blocks ") + name + " COUNT'");
        }
        if (static_cast<std::uint64_t>(figures) * static_cast<std::uint64_t>(least) > sleeps) {
            return reader.Fail(std::to_string(figures) + " blocks of a " + name + " need at least " +
                std::to_string(figures * least) + " sleeps (" + std::to_string(least) + " a block), and the row has " +
                std::to_string(sleeps));
        }
        for (std::int64_t index = 0; index < figures; ++index) {
            std::int64_t figure = 0;
            if (!lines.Next(line)) {
                return false;
            }
            if (NextPart(line)) {
                return reader.FailAt(headingLine,
                    "'blocks " + std::string(name) + " " + std::to_string(figures) + "', but " + std::to_string(index) +
                        " follow");
            }
            if (!Whole(line, LongestSleepNs, figure)) {
                return reader.Fail("expected a block's " + std::string(name) +
                    " in whole ns (at most an hour), found " + Quoted(line));
            }
            if (figure < shortest || figure > longest) {
                return reader.Fail("a block's " + std::string(name) + " of " + line +
                    " ns lies outside the row's sleeps (" + std::to_string(shortest) + " to " +
                    std::to_string(longest) + " ns)");
            }
            blocks->push_back(figure);
        }
    }
    return true;
}

// "measurement K", the next one after `parsed`'s (format 4).
bool ReadMeasurement(Reader& reader, const std::string& line, Baseline& parsed, std::size_t next)
{
    std::int64_t number = 0;
    const std::string heading = "measurement ";
    if (line.compare(0, heading.size(), heading) != 0 ||
        !Whole(line.substr(heading.size()), static_cast<std::int64_t>(MostBaselineMeasurements), number) ||
        static_cast<std::size_t>(number) != next) {
        return reader.Fail(next == 1 ? "expected 'measurement 1'"
                                     : "expected 'row …', 'tally …', 'measurement " + std::to_string(next) +
                    "' or 'end' (at most " + std::to_string(MostBaselineMeasurements) + " measurements)");
    }
    if (next > 1 && (parsed.rows.empty() || parsed.rows.back().measurement != next - 2)) {
        return reader.Fail("measurement " + std::to_string(next - 1) + " has no rows");
    }
    parsed.measurements = next;
    return true;
}

// The rows up to "end", and nothing after it.
bool ReadRows(Reader& reader, Baseline& parsed)
{
    RowLines lines{reader};
    std::string line;
    const bool measured = reader.format >= 4;
    parsed.measurements = measured ? 0 : 1;
    for (;;) {
        if (!reader.Next(line)) {
            return false;
        }
        if (measured && (parsed.measurements == 0 || line.rfind("measurement ", 0) == 0)) {
            if (!ReadMeasurement(reader, line, parsed, parsed.measurements + 1)) {
                return false;
            }
            continue;
        }
        if (line == "end") {
            break;
        }
        BaselineRow row;
        std::int64_t count = 0;
        if (!ReadRowHeading(reader, line, parsed, row, count) || !ReadSleeps(lines, row, count) ||
            !ReadBlocks(lines, row)) {
            return false;
        }
        parsed.rows.push_back(std::move(row));
    }
    if (reader.at != reader.text.size()) {
        ++reader.line;
        return reader.Fail("text after 'end'");
    }
    if (parsed.rows.empty() || parsed.rows.back().measurement + 1 != parsed.measurements) {
        return reader.Fail(parsed.rows.empty() ? "no rows" : "the last measurement has no rows");
    }
    return true;
}

} // namespace

std::string BaselineFileText(const Baseline& baseline)
{
    std::string text = std::string(Magic) + " " + std::to_string(BaselineFormatVersion) + "\n";
    text += "version " + baseline.version + "\nos " + baseline.os + "\nphase " + baseline.phase + "\ntimer " +
        baseline.timer + "\n";
    for (std::size_t index = 0; index < baseline.rows.size(); ++index) {
        const BaselineRow& row = baseline.rows[index];
        if (index == 0 || row.measurement != baseline.rows[index - 1].measurement) {
            text += "measurement " + std::to_string(row.measurement + 1) + "\n";
        }
        text += std::string(row.sleeps.exact ? "row " : "tally ") + row.mechanism + " " + RequestMsText(row.requestNs) +
            " " + std::to_string(SleepCount(row.sleeps)) + "\n";
        VisitSleeps(row.sleeps, [&](std::int64_t ns, std::uint64_t count) {
            text += std::to_string(ns);
            if (!row.sleeps.exact) {
                text += " " + std::to_string(count);
            }
            text += "\n";
        });
        for (const auto& [name, blocks] : {std::pair{"p50", &row.blockP50Ns}, std::pair{"p99", &row.blockP99Ns}}) {
            text += std::string("blocks ") + name + " " + std::to_string(blocks->size()) + "\n";
            for (const std::int64_t ns : *blocks) {
                text += std::to_string(ns) + "\n";
            }
        }
    }
    return text + "end\n";
}

bool ParseBaseline(const std::string& text, Baseline& baseline, std::string& problem)
{
    Reader reader{text, 0, 0, {}, 0};
    Baseline parsed;
    if (!ReadHead(reader, parsed) || !ReadRows(reader, parsed)) {
        problem = reader.problem;
        return false;
    }
    baseline = std::move(parsed);
    return true;
}
