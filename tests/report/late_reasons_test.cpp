// The reasons a row's sleeps were late stand in one table: each kind has
// one name, and the reading, the JSON and the page all take each share's
// name, how it is known and its sentence from there.
#include "figure_text.h"
#include "html_report.h"
#include "json_report.h"
#include "late_cause.h"
#include "markup.h"
#include "measured_result.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const Json& Member(const Json& object, const std::string& key)
{
    static const Json none;
    for (std::size_t index = 0; index < object.keys.size(); ++index) {
        if (object.keys[index] == key) {
            return object.items[index];
        }
    }
    ADD_FAILURE() << "no member " << key << " in " << WriteJson(object);
    return none;
}

const LateKind Kinds[] = {LateKind::Waiting, LateKind::Slack, LateKind::TimerInterval, LateKind::IdleExit,
    LateKind::Steal, LateKind::TimerChanged, LateKind::Busy, LateKind::Unexplained};

// A way whose wake waits for the timer's tick, so that every share can be
// read of one row.
const SleepMechanism TickBound{"tick-bound", "a timer that wakes on the timer's tick", "the tick timer",
    fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1, false,
    false, true};

// A 1 ms row of 100 sleeps of 1.1 ms made by the tick-bound way, with every
// reading that feeds a share: the thread's waits (2 ms), the slack (50 µs),
// the timer interval (0.5 ms), the slowest idle state (133 µs) and steal.
Result EveryShare()
{
    RowDetail detail;
    for (int sleep = 0; sleep < 100; ++sleep) {
        detail.sleepNs.push_back(1100000);
        Tally(detail.tally, 1100000, 1000000);
    }
    detail.fineElapsedNs = 110000000;
    detail.before.waits = ThreadWaits{0, 1};
    detail.after.waits = ThreadWaits{2000000, 3};
    detail.before.cpu = CpuTimes{};
    detail.after.cpu = CpuTimes{100, 1000, 50};
    RunResult run;
    run.rows.push_back(RowResult{1000000, 100, 110, 1.1, std::move(detail)});
    std::vector<MechanismRuns> measured(1);
    measured[0].mechanism = &TickBound;
    measured[0].runs.push_back(std::move(run));
    ReportContext context = DetailedContext();
    context.timerBefore.current100ns = 5000;
    context.facts.deepestIdle = IdleState{"C6", 133};
    return MakeResult(context, std::move(measured), true);
}

TEST(LateReasons, TheTableDrivesTheReadingTheJsonAndThePage)
{
    // Each kind has a name of its own; the shares, and they alone, say how
    // their figure is known.
    std::set<std::string> names;
    for (const LateKind kind : Kinds) {
        const std::string name = LateKindName(kind);
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
    const Result result = EveryShare();
    const RowFigures& row = result.mechanisms.at(0).pooled.at(0);
    ASSERT_EQ(row.cause.shares.size(), 5u) << row.cause.message;
    std::set<LateKind> shared;
    for (const LateShare& share : row.cause.shares) {
        EXPECT_TRUE(shared.insert(share.kind).second) << LateKindName(share.kind) << " twice";
        EXPECT_FALSE(std::string(LateKindHow(share.kind)).empty()) << LateKindName(share.kind);
    }
    for (const LateKind kind : {LateKind::TimerChanged, LateKind::Busy, LateKind::Unexplained}) {
        EXPECT_STREQ(LateKindHow(kind), "") << LateKindName(kind);
    }

    // The reading gives each share's sentence with its figure, largest
    // first; each sentence is its own (none says another's words).
    const std::string& reading = row.cause.message;
    std::size_t at = 0;
    for (const LateShare& share : row.cause.shares) {
        const std::size_t figure = reading.find(MsText(share.ns) + " ms", at);
        ASSERT_NE(figure, std::string::npos) << LateKindName(share.kind) << " in " << reading;
        at = figure + 1;
    }
    for (const char* words : {"waiting for a CPU", "timer slack", "timer's tick", "idle state", "hypervisor"}) {
        const std::size_t first = reading.find(words);
        EXPECT_NE(first, std::string::npos) << words << " in " << reading;
        EXPECT_EQ(reading.find(words, first + 1), std::string::npos) << words << " twice in " << reading;
    }

    // The JSON's shares and cause by the table's names and hows.
    const Json samples = SamplesJson(row, result.context, 100);
    const Json& late = Member(samples, "late");
    const Json& accounted = Member(late, "accounted_for");
    ASSERT_EQ(accounted.items.size(), row.cause.shares.size()) << WriteJson(late);
    for (std::size_t index = 0; index < accounted.items.size(); ++index) {
        const LateShare& share = row.cause.shares[index];
        EXPECT_EQ(Member(accounted.items[index], "kind").text, LateKindName(share.kind));
        EXPECT_EQ(Member(accounted.items[index], "how").text, LateKindHow(share.kind));
    }
    EXPECT_EQ(Member(late, "cause").text, LateKindName(row.cause.kind));
    EXPECT_EQ(Member(late, "reading").text, reading);

    // The page gives the same reading.
    EXPECT_NE(HtmlReport(result).find(MarkupEscaped(reading)), std::string::npos) << reading;
}

} // namespace
