// The baseline file: what is written reads back the same, and what is not
// such a file is refused with its line and reason.
#include "baseline_file.h"
#include "measured_result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A long row's tally: 1 ms sleeps and a few longer.
SleepDistribution Tallied()
{
    // Sleeps go only into the tally, so what can be read back is the bucket figures and counts,
    // not the single lengths.
    SleepDistribution sleeps;
    sleeps.exact = false;
    // The lengths cycle through seven values, 1000000 to 1005400 ns in steps of 900. As 100000 is
    // 7 × 14285 + 5, the first five values come 14286 times and the last two 14285 times. 1000000
    // and 1000900 share the first bucket, hence its 28572 in the text expected below; the other
    // five have a bucket each.
    for (int sleep = 0; sleep < 100000; ++sleep) {
        Tally(sleeps.tally, 1000000 + (sleep % 7) * 900, 1000000);
    }
    // Three equal long sleeps in one call bring the row to 100003 and give it a last bucket far
    // from the others.
    Tally(sleeps.tally, 4321987, 1000000, 3);
    return sleeps;
}

Baseline Sample()
{
    Baseline baseline;
    baseline.version = "1.0.0";
    baseline.os = "Linux";
    baseline.phase = "back-to-back";
    // The phase and the timer must be texts the parser accepts, or each test that starts from this
    // baseline fails: a phase other than back-to-back or random is refused, and so is a timer such
    // as "slack -5 ns".
    baseline.timer = "slack 50000 ns";
    // Blocks its sleeps can hold: two of five for the p50 (one of them out
    // of order, as measured), none of a hundred for the p99.
    baseline.rows = {
        {"sleep", 1000000,
            KeptSleeps({1000000, 1010000, 1020000, 1030000, 1040000, 1050000, 1050000, 1060000, 1100000, 1200000}),
            {1050000, 1020000}, {}},
        {"timerfd", 2670000, KeptSleeps({2680000}), {}, {}}};
    return baseline;
}

// Goes from baseline to text, to baseline and to text again. Single fields are compared so that a
// failure names the one that differs; comparing the two texts then covers whatever else the file
// holds. The same is done for a row of one CPU and for CR LF line ends.
TEST(Baseline, WhatIsWrittenReadsBackTheSame)
{
    const std::string text = BaselineFileText(Sample());
    EXPECT_EQ(text.substr(0, text.find('\n')), "sleep-accuracy-baseline 4");
    Baseline read;
    std::string problem;
    ASSERT_TRUE(ParseBaseline(text, read, problem)) << problem;
    EXPECT_EQ(read.version, "1.0.0");
    EXPECT_EQ(read.os, "Linux");
    EXPECT_EQ(read.phase, "back-to-back");
    EXPECT_EQ(read.timer, "slack 50000 ns");
    // Stops the test here on a wrong count, since the lines below index both rows.
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].mechanism, "sleep");
    EXPECT_EQ(read.rows[0].requestNs, 1000000);
    EXPECT_EQ(read.rows[1].requestNs, 2670000);
    EXPECT_NE(text.find("\nrow timerfd 2.67 1\n"), std::string::npos) << "a request in ms as --sleeps takes it";
    // The first row holds 1050000 twice, so this also shows that equal sleeps are kept apart and
    // not merged.
    EXPECT_EQ(read.rows[0].sleeps.sortedNs, Sample().rows[0].sleeps.sortedNs);
    EXPECT_EQ(read.rows[1].sleeps.sortedNs, Sample().rows[1].sleeps.sortedNs);
    // The blocks in the order measured, not sorted.
    EXPECT_EQ(read.rows[0].blockP50Ns, (std::vector<std::int64_t>{1050000, 1020000}));
    EXPECT_TRUE(read.rows[0].blockP99Ns.empty());
    EXPECT_TRUE(read.rows[1].blockP50Ns.empty());
    EXPECT_EQ(BaselineFileText(read), text);

    // A CPU's row, measured with the others at once, keeps its CPU.
    Baseline cpus = Sample();
    cpus.rows[1].mechanism = "timerfd@cpu13";
    Baseline cpusRead;
    ASSERT_TRUE(ParseBaseline(BaselineFileText(cpus), cpusRead, problem)) << problem;
    EXPECT_EQ(cpusRead.rows[1].mechanism, "timerfd@cpu13");
    EXPECT_EQ(BaselineFileText(cpusRead), BaselineFileText(cpus));

    // The same file kept in a Windows checkout, its lines ending in CR LF.
    std::string crlf;
    // Puts a carriage return before each line feed and leaves the other characters alone. Writing
    // the result back must give the plain text, so no carriage return may end up in a value such
    // as the os or the timer.
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    Baseline fromWindows;
    ASSERT_TRUE(ParseBaseline(crlf, fromWindows, problem)) << problem;
    EXPECT_EQ(BaselineFileText(fromWindows), text);
}

// A row too long to keep is written as its tally and reads back with the
// same figures.
// Measurements added one after another read back as written, the oldest
// given up past the most kept; a format 3 file is one measurement.
TEST(Baseline, SeveralMeasurementsReadBackAndTheOldestAreGivenUp)
{
    Baseline baseline;
    // Starts from a baseline of no measurements, so that the first AddedTo makes measurement one
    // and the count after the loop comes from the additions alone.
    baseline.measurements = 0;
    for (std::size_t made = 0; made < MostBaselineMeasurements + 2; ++made) {
        Baseline latest = Sample();
        // Each measurement gets one sleep that tells which it is: 1000000 ns for the first made,
        // 1000001 for the second and so on.
        latest.rows[0].sleeps = KeptSleeps({static_cast<std::int64_t>(1000000 + made)});
        // A p50 block needs five sleeps and the row now has one, so the sample's two blocks must
        // go or the parser would refuse the text.
        latest.rows[0].blockP50Ns.clear();
        baseline = AddedTo(baseline, latest);
    }
    ASSERT_EQ(baseline.measurements, MostBaselineMeasurements);
    const std::string text = BaselineFileText(baseline);
    Baseline read;
    std::string problem;
    ASSERT_TRUE(ParseBaseline(text, read, problem)) << problem;
    EXPECT_EQ(read.measurements, MostBaselineMeasurements);
    // Each measurement brings the sample's two rows, and rows of all measurements stand in one
    // list, oldest first.
    ASSERT_EQ(read.rows.size(), 2 * MostBaselineMeasurements);
    // The two oldest gone: the first kept is the third made.
    EXPECT_EQ(read.rows.front().sleeps.sortedNs, std::vector<std::int64_t>{1000002});
    // In memory measurements count from 0, while the file's "measurement" lines count from 1.
    EXPECT_EQ(read.rows.front().measurement, 0u);
    EXPECT_EQ(read.rows.back().measurement, MostBaselineMeasurements - 1);
    EXPECT_EQ(BaselineFileText(read), text);

    // Format 3: no measurement lines, one measurement.
    std::string three = BaselineFileText(Sample());
    // Makes the older format from the current text: 11 is the length of "baseline 4\n" and 14 that
    // of "measurement 1\n". With one measurement these two edits are all that sets the formats
    // apart here.
    three.replace(three.find("baseline 4\n"), 11, "baseline 3\n");
    three.erase(three.find("measurement 1\n"), 14);
    ASSERT_TRUE(ParseBaseline(three, read, problem)) << problem;
    // The baseline read into still holds the rows of the measurements above, so one measurement
    // and two rows also show that parsing replaces what was there and does not add to it.
    EXPECT_EQ(read.measurements, 1u);
    EXPECT_EQ(read.rows.size(), 2u);
    // What was read as format 3 is written as format 4, with its measurement line back.
    EXPECT_EQ(BaselineFileText(read), BaselineFileText(Sample()));
}

// A tallied row is written as one line per bucket, so its figures survive only to the bucket's
// precision. The test checks the text, the figures read from it, that writing again changes
// nothing, and then edits of that text which no tally could have produced.
TEST(Baseline, ATalliedRowReadsBackWithItsFigures)
{
    Baseline baseline = Sample();
    // A third row, placed last so that the sample's lines keep their numbers. The mechanism
    // timerfd is there already, but at 2.67 ms; the same name with the same request would be
    // refused as a row that comes twice.
    baseline.rows.push_back({"timerfd", 1000000, Tallied(), {1001000}, {}});
    const std::string text = BaselineFileText(baseline);
    EXPECT_NE(text.find("\ntally timerfd 1 100003\n1000500 28572\n1001500 14286\n"), std::string::npos)
        << "each bucket as its middle, with its count";
    EXPECT_NE(text.find("\n4321987 3\nblocks p50 1\n1001000\nblocks p99 0\nend\n"), std::string::npos)
        << "the last bucket as the longest sleep";
    Baseline read;
    std::string problem;
    ASSERT_TRUE(ParseBaseline(text, read, problem)) << problem;
    ASSERT_EQ(read.rows.size(), 3u);
    const SleepDistribution& sleeps = read.rows[2].sleeps;
    EXPECT_FALSE(sleeps.exact);
    EXPECT_EQ(SleepCount(sleeps), 100003u);
    EXPECT_EQ(sleeps.tally.minNs, 1000500) << "the shortest as its bucket's figure, within the precision";
    // The longest sleep comes back exactly, unlike the shortest, because the last bucket is
    // written with it and not with its middle.
    EXPECT_EQ(sleeps.tally.maxNs, 4321987);
    // The p50 of 100003 sleeps is the one of rank 50002. The first three buckets hold 28572, 42858
    // and 57144 sleeps when added up, so it lies in the third, before the file is written and
    // after it is read.
    for (const int percent : {50, 90, 99}) {
        EXPECT_EQ(NearestRank(sleeps, percent), NearestRank(Tallied(), percent)) << "p" << percent;
    }
    EXPECT_EQ(BaselineFileText(read), text);

    // Edits the first place where the pattern stands. If the pattern is not in the text, find
    // gives npos and replace throws std::out_of_range, so a case whose pattern no longer fits
    // fails and does not pass unchanged text on.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"a bucket not as written", replaced("\n1001500 14286\n", "\n1001400 14286\n"),
            "line 28: a bucket's sleep is not as this program writes it (1001500 for its bucket)"},
        {"a bucket twice", replaced("\n1001500 14286\n", "\n1001500 14285\n1001500 1\n"),
            "line 29: the buckets of a row are not one a line in ascending order"},
        {"counts past the row's", replaced("\n4321987 3\n", "\n4321987 4\n"),
            "line 33: expected a count from 1 to the 3 sleeps left of the row, found '4'"},
        {"a count above its buckets'", replaced("\ntally timerfd 1 100003\n", "\ntally timerfd 1 100004\n"),
            "line 26: the tally counts 100004 sleeps, but its buckets hold 100003"},
        {"more blocks than its sleeps fill", replaced("blocks p50 1\n1001000\n", "blocks p50 20001\n1001000\n"),
            "line 34: 20001 blocks of a p50 need at least 100005 sleeps (5 a block), and the row has 100003"},
        {"a block outside its buckets", replaced("blocks p50 1\n1001000\n", "blocks p50 1\n4400000\n"),
            "line 35: a block's p50 of 4400000 ns lies outside the row's sleeps (1000000 to 4324000 ns)"},
        {"a bucket without its count", replaced("\n4321987 3\n", "\n4321987\n"),
            "line 33: expected a bucket's sleep in whole ns (at most an hour) and its count, found '4321987'"},
    };
    for (const auto& c : cases) {
        Baseline refused;
        EXPECT_FALSE(ParseBaseline(c.text, refused, problem)) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
    }
}

// Each case spoils one thing in a good file and expects the reason with the line where a reader
// would look for it. A wrong count is named at the line that states it, a bad value at its own
// line.
TEST(Baseline, WhatIsNotSuchAFileIsRefusedWithItsLineAndReason)
{
    const std::string good = BaselineFileText(Sample());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"empty", "", "line 1: the file ends here (truncated?)"},
        {"another file", "run,request_ms,index,duration_ns\n", "line 1: not a baseline of sleep-accuracy-cli"},
        // An editor's mark is named as such, not as another file.
        {"a byte order mark", "\xEF\xBB\xBF" + good, "line 1: the file begins with a UTF-8 byte order mark"},
        {"another format", replaced("baseline 4\n", "baseline 5\n"), "line 1: format '5', this program reads format 4"},
        // Without the blocks a comparison needs: made again, not guessed at.
        {"an older format", replaced("baseline 4\n", "baseline 1\n"),
            "line 1: format 1, made by an older version without the blocks a comparison needs: make it again with "
            "--save-baseline"},
        {"truncated in a row", good.substr(0, good.find("1200000")), "line 17: the file ends here (truncated?)"},
        {"truncated mid-line", good.substr(0, good.size() - 2), "line 26: no line feed at the end (truncated?)"},
        {"no end", good.substr(0, good.size() - 4), "line 26: the file ends here (truncated?)"},
        {"a field missing", replaced("os Linux\n", ""), "line 3: expected 'os VALUE'"},
        {"a version no program writes", replaced("version 1.0.0", "version " + std::string(201, '1')),
            "line 2: the version is longer than 200 characters"},
        // A timer's setting is shown and compared: only as written.
        {"a negative slack", replaced("slack 50000 ns", "slack -5 ns"),
            "line 5: timer 'slack -5 ns' is not as this program writes it"},
        {"an interval without its decimals", replaced("slack 50000 ns", "interval 1 ms"),
            "line 5: timer 'interval 1 ms' is not as this program writes it"},
        {"a hand-edited sleep", replaced("1100000\n1200000", "1100000\n1.2ms"),
            "line 17: expected a sleep in whole ns (at most an hour), found '1.2ms'"},
        // A long line is quoted cut, and says so.
        {"a long line", replaced("1100000\n1200000", "1100000\n" + std::string(100, 'x')),
            "line 17: expected a sleep in whole ns (at most an hour), found "
            "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…'"},
        // One longer than any this program writes is refused as such.
        {"a line of a megabyte", replaced("version 1.0.0", "version " + std::string(1000000, '1')),
            "line 2: longer than 4096 characters, which this program never writes"},
        {"a negative sleep", replaced("1000000\n", "-1\n"), "line 8: expected a sleep in whole ns"},
        {"longer than an hour", replaced("2680000\n", "3600000000001\n"), "line 23: expected a sleep in whole ns"},
        {"out of order", replaced("1100000\n1200000", "1250000\n1200000"),
            "line 17: the sleeps of a row are not in ascending order"},
        // A count that promises more than follows is named at its own line.
        {"fewer sleeps than counted", replaced("row timerfd 2.67 1\n", "row timerfd 2.67 2\n"),
            "line 22: the row counts 2 sleeps, but 1 follow"},
        {"a row twice", replaced("row timerfd 2.67", "row sleep 1"),
            "line 22: the row sleep 1 ms comes twice in a measurement"},
        // Measurements one after another from 1, each with rows.
        {"no measurement", replaced("measurement 1\n", ""), "line 6: expected 'measurement 1'"},
        {"a measurement skipped", replaced("row timerfd", "measurement 3\nrow timerfd"),
            "line 22: expected 'row …', 'tally …', 'measurement 2' or 'end'"},
        {"a measurement without rows", replaced("row timerfd", "measurement 2\nmeasurement 3\nrow timerfd"),
            "line 23: measurement 2 has no rows"},
        {"the last without rows", replaced("\nend\n", "\nmeasurement 2\nend\n"),
            "line 27: the last measurement has no rows"},
        {"past the most", replaced("row timerfd", "measurement 11\nrow timerfd"),
            "line 22: expected 'row …', 'tally …', 'measurement 2' or 'end' (at most 10"},
        {"a bad row", replaced("row timerfd 2.67 1", "row Timerfd 2.67 1"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT', 'tally MECHANISM REQUEST_MS COUNT' or 'end'"},
        {"a CPU not as written", replaced("row timerfd 2.67 1", "row timerfd@cpu03 2.67 1"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT'"},
        {"a CPU without its word", replaced("row timerfd 2.67 1", "row timerfd@3 2.67 1"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT'"},
        {"a CPU alone", replaced("row timerfd 2.67 1", "row @cpu3 2.67 1"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT'"},
        {"a count past the limit", replaced("row timerfd 2.67 1", "row timerfd 2.67 10000001"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT'"},
        // A request is written one way only.
        {"a request not as written", replaced("row timerfd 2.67 1", "row timerfd 2.670 1"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT'"},
        {"a request of nothing", replaced("row timerfd 2.67 1", "row timerfd 0 1"),
            "line 22: expected 'row MECHANISM REQUEST_MS COUNT'"},
        // Each row's blocks, as written.
        {"no blocks", replaced("blocks p50 2\n1050000\n1020000\n", ""), "line 18: expected 'blocks p50 COUNT'"},
        {"a block not in ns", replaced("1020000\nblocks", "1.02ms\nblocks"),
            "line 20: expected a block's p50 in whole ns (at most an hour), found '1.02ms'"},
        {"fewer blocks than counted", replaced("blocks p50 2\n1050000\n1020000\n", "blocks p50 2\n1050000\n"),
            "line 18: 'blocks p50 2', but 1 follow"},
        // Blocks the row's sleeps cannot have made: more than its sleeps
        // fill, or a figure none of them comes near.
        {"more p50 blocks than the sleeps fill",
            replaced("blocks p50 2\n1050000\n1020000\n", "blocks p50 3\n1050000\n1020000\n1020000\n"),
            "line 18: 3 blocks of a p50 need at least 15 sleeps (5 a block), and the row has 10"},
        {"a p99 block in ten sleeps", replaced("blocks p99 0\nrow", "blocks p99 1\n1200000\nrow"),
            "line 21: 1 blocks of a p99 need at least 100 sleeps (100 a block), and the row has 10"},
        {"a block above the sleeps", replaced("1050000\n1020000\nblocks", "1050000\n5000000\nblocks"),
            "line 20: a block's p50 of 5000000 ns lies outside the row's sleeps (1000000 to 1200000 ns)"},
        {"a block below the sleeps", replaced("1050000\n1020000\nblocks", "999999\n1020000\nblocks"),
            "line 19: a block's p50 of 999999 ns lies outside the row's sleeps"},
        {"text after the end", good + "more\n", "line 27: text after 'end'"},
        {"no rows", good.substr(0, good.find("row ")) + "end\n", "line 7: no rows"},
        {"an unknown phase", replaced("phase back-to-back", "phase sideways"),
            "line 4: phase 'sideways' is neither back-to-back nor random"},
    };
    for (const auto& c : cases) {
        Baseline read;
        // A value no file here holds, so that a parser which filled in the fields before it met
        // the fault would show, above all in cases that fail near the end.
        read.version = "untouched";
        std::string problem;
        EXPECT_FALSE(ParseBaseline(c.text, read, problem)) << c.name;
        // Compares only as many characters as the case gives, which lets a case leave out the rest
        // of a long message. A message shorter than expected still fails.
        EXPECT_EQ(problem.substr(0, std::string(c.problem).size()), c.problem) << c.name;
        EXPECT_EQ(read.version, "untouched") << c.name << ": a refused file changes nothing";
    }
}

} // namespace
