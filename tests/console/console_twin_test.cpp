// The console twin's whole program in-process, on a fake host: a terminal
// that keeps what is written, the fake timing layer and fine clock, fake
// ways of sleeping, and a timer setting that records its holding. What the
// program settles before measuring, what each combination of options
// prints, and that the setting is released however the run ends.
#include "console_twin.h"
#include "cpu_list.h"
#include "fake_timing.h"
#include "recorded_runs.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string out;
std::string err;
int holds = 0;
int releases = 0;
bool failOpen = false;
std::int64_t slowerNs = 0; // how much longer the "slower" mechanism sleeps

bool FakeWriteOut(const std::string& utf8, std::string&)
{
    out += utf8;
    return true;
}
void FakeWriteErr(const std::string& utf8)
{
    err += utf8;
}
void Quiet(bool)
{
}
bool stopFirst = false; // what the program asked of Ctrl-C
void OnInterrupt(bool first)
{
    stopFirst = first;
}
void Nothing()
{
}

// Three ways of sleeping beside the classic one: "same" sleeps as the classic
// one does, "slower" slowerNs longer, "absent" this system lacks; "same" can
// fail to open.
// The tick counter moves by whole ms; what is finer is carried.
std::int64_t tickCarryNs = 0;
void SameSleep(std::int64_t requestNs, std::int64_t)
{
    CallLog().push_back("wait(" + std::to_string(requestNs) + "ns)");
    tickCarryNs += requestNs;
    Clock().now += static_cast<std::uint32_t>(tickCarryNs / 1000000);
    tickCarryNs %= 1000000;
    Clock().fineNs += requestNs;
}
void SlowerSleep(std::int64_t requestNs, std::int64_t)
{
    SameSleep(requestNs, 0);
    Clock().fineNs += slowerNs;
}
void MaybeFail()
{
    if (failOpen) {
        throw std::runtime_error("the timer cannot be made");
    }
}
std::string Present()
{
    return {};
}
std::string Lacking()
{
    return "not available on this system";
}
const SleepMechanism FakeMechanisms[] = {
    {ClassicMechanism, "the run's own Sleep", "Sleep", Present, Nothing, Nothing, SameSleep, 1000, true},
    {"same", "a timer as fine as Sleep", "the same timer", Present, MaybeFail, Nothing, SameSleep, 1},
    {"slower", "a timer that wakes later", "the slower timer", Present, Nothing, Nothing, SlowerSleep, 100},
    {"absent", "a timer this system lacks", "the absent timer", Lacking, Nothing, Nothing, SameSleep, 1},
};
std::span<const SleepMechanism> Mechanisms()
{
    return FakeMechanisms;
}

// Where it runs under Wine, the system says so.
bool underWine = false;
SystemFacts Facts()
{
    SystemFacts facts;
    facts.os = "Linux";
    facts.version = "6.1.0";
    facts.architecture = "x86_64";
    facts.cpus = 2;
    if (underWine) {
        facts.wine = "9.0";
    }
    return facts;
}
FineClock Fine()
{
    return {FakeFineNow, 1000000000, "fake clock"};
}
TimerState Slack()
{
    TimerState timer;
    timer.kind = TimerState::Kind::Slack;
    timer.slackNs = holds > releases ? 1 : 50000;
    return timer;
}
double OneMs()
{
    return 1.0;
}
std::int64_t Midnight()
{
    return 1797638400; // 2026-12-19 00:00:00 UTC
}
bool HoldResolution(std::uint32_t, std::uint32_t&, std::string& why)
{
    why = "no such setting";
    return false;
}
bool HoldSlack(std::uint64_t, std::string&)
{
    ++holds;
    return true;
}
void Release()
{
    if (holds > releases) {
        ++releases;
    }
}

// The measuring thread's scheduling: what was made, undone, or refused.
std::vector<std::string> scheduling;
std::string refuse; // "cpu", "priority" or "memory": the system says no
// --cpus: the CPUs this program may use, and the threads made "at once",
// one after another here, each sleep waking on its thread's CPU.
std::int32_t threadCpu = -1;
std::int32_t Cpu()
{
    return threadCpu >= 0 ? threadCpu : 1;
}
std::vector<std::uint32_t> UsableCpus()
{
    return {0, 1, 2, 3};
}
bool threadsFail = false;
bool memoryRunsOut = false; // the system refuses the measuring threads more memory
bool OneThreadAfterAnother(
    std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string& why)
{
    if (memoryRunsOut) {
        throw std::bad_alloc();
    }
    std::string list;
    for (const std::uint32_t cpu : cpus) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(cpu);
    }
    CallLog().push_back("threads on " + list);
    if (threadsFail) {
        why = "cannot start a measuring thread on CPU " + std::to_string(cpus.back());
        return false;
    }
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        threadCpu = static_cast<std::int32_t>(cpus[index]);
        work(index);
    }
    threadCpu = -1;
    return true;
}
// The system's CPU time: unknown, or each reading 100 ticks on with
// `busyShare` of them busy.
std::optional<double> busyShare;
std::uint64_t cpuTicks = 0;
std::optional<CpuTimes> CpuTimesNow()
{
    if (!busyShare) {
        return std::nullopt;
    }
    cpuTicks += 100;
    return CpuTimes{static_cast<std::uint64_t>(static_cast<double>(cpuTicks) * *busyShare), cpuTicks};
}
// The thread's waits: unknown, or each reading `waitStepNs` on.
std::optional<std::uint64_t> waitStepNs;
std::uint64_t waitedNs = 0;
std::optional<ThreadWaits> WaitsNow()
{
    if (!waitStepNs) {
        return std::nullopt;
    }
    waitedNs += *waitStepNs;
    return ThreadWaits{waitedNs, waitedNs / 1000000};
}
bool Pin(std::uint32_t cpu, std::string& why)
{
    why = "CPU " + std::to_string(cpu) + " is not one this program may run on";
    scheduling.push_back("pin " + std::to_string(cpu));
    CallLog().push_back(scheduling.back());
    return refuse != "cpu";
}
bool Raise(Priority priority, std::string& why)
{
    why = "it needs CAP_SYS_NICE";
    scheduling.push_back(priority == Priority::Realtime ? "realtime" : "high");
    CallLog().push_back(scheduling.back());
    return refuse != "priority";
}
bool Lock(std::string& why)
{
    why = "it needs CAP_IPC_LOCK";
    scheduling.push_back("lock");
    CallLog().push_back(scheduling.back());
    return refuse != "memory";
}
void Restore()
{
    scheduling.push_back("restore");
    CallLog().push_back(scheduling.back());
}
std::string Described(Priority priority)
{
    return priority == Priority::Realtime ? "SCHED_FIFO 80" : "nice -10";
}

// Load threads: how many were started and stopped, or a refusal.
std::uint32_t loadStarted = 0;
int loadStops = 0;
bool loadFails = false;
bool failUnderLoad = false; // the "same" timer cannot be made once the load runs
bool StartLoad(std::uint32_t threads, std::span<const std::uint32_t> on, std::string& where, std::string& why)
{
    CallLog().push_back("start load " + std::to_string(threads));
    if (loadFails) {
        why = "cannot start load thread 1";
        return false;
    }
    loadStarted = threads;
    failOpen = failOpen || failUnderLoad;
    where = on.empty() ? "placed by the system" : "on " + CpusText(std::vector<std::uint32_t>(on.begin(), on.end()));
    return true;
}
void StopLoad()
{
    CallLog().push_back("stop load");
    ++loadStops;
}

// Standard output (and standard error) as terminals of so many columns, for
// --watch.
bool terminal = false;
bool errTerminal = false;
std::size_t columns = 80;
std::size_t TerminalWidth(bool err)
{
    return (err ? errTerminal : terminal) ? columns : 0;
}

// Standard output there to be written.
bool outOpen = true;
bool OutOpen()
{
    return outOpen;
}

// The null host with this file's terminal and system, field by field.
ConsoleHost MakeFake()
{
    ConsoleHost fake = NullHost();
    fake.writeOut = FakeWriteOut;
    fake.writeErr = FakeWriteErr;
    fake.showBusy = Quiet;
    fake.terminalColumns = TerminalWidth;
    fake.outIsOpen = OutOpen;
    fake.endOnInterrupt = OnInterrupt;
    fake.timing = FakeTiming;
    fake.mechanisms = Mechanisms;
    fake.readSystemFacts = Facts;
    fake.fineClock = Fine;
    fake.readTimerState = Slack;
    fake.tickStepMs = OneMs;
    fake.unixSeconds = Midnight;
    fake.holdTimerResolution = HoldResolution;
    fake.holdTimerSlack = HoldSlack;
    fake.releaseTimerSetting = Release;
    fake.currentCpu = Cpu;
    fake.readCpuTimes = CpuTimesNow;
    fake.readThreadWaits = WaitsNow;
    fake.pinToCpu = Pin;
    fake.usableCpus = UsableCpus;
    fake.runOnCpus = OneThreadAfterAnother;
    fake.cpusAtOnce = false;
    fake.raisePriority = Raise;
    fake.lockMemory = Lock;
    fake.restoreScheduling = Restore;
    fake.priorityDescription = Described;
    fake.startLoad = StartLoad;
    fake.stopLoad = StopLoad;
    return fake;
}
const ConsoleHost Fake = MakeFake();

class ConsoleTwinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeTiming();
        // The random phase waits out its gaps on the fine clock.
        Clock().fineReadCost = 1000;
        out.clear();
        err.clear();
        holds = releases = 0;
        tickCarryNs = 0;
        scheduling.clear();
        refuse.clear();
        underWine = false;
        busyShare.reset();
        cpuTicks = 0;
        waitStepNs.reset();
        waitedNs = 0;
        loadStarted = 0;
        loadStops = 0;
        stopFirst = false;
        loadFails = false;
        failUnderLoad = false;
        failOpen = false;
        slowerNs = 0;
        threadsFail = false;
        memoryRunsOut = false;
    }
    // Standard output stays a terminal over the runs of a test.
    void TearDown() override
    {
        terminal = false;
        errTerminal = false;
        columns = 80;
        outOpen = true;
    }
    int Run(const std::vector<std::string>& arguments)
    {
        SetUp();
        return RunConsoleTwin(arguments, Fake);
    }
    static std::string Shown(const std::vector<std::string>& arguments)
    {
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += argument + " ";
        }
        return shown;
    }
};

// The text as one line, each run of spaces one: the sentences are wrapped
// at 80 columns, their later lines indented.
std::string Joined(const std::string& text)
{
    std::string joined;
    for (const char c : text) {
        const char shown = c == '\n' ? ' ' : c;
        if (!(shown == ' ' && !joined.empty() && joined.back() == ' ')) {
            joined += shown;
        }
    }
    return joined;
}

// Every line a user reads fits an 80-column terminal.
void ExpectWithin80Columns(const std::string& text, const std::string& what)
{
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        // The six lines' Chinese characters are two columns wide, a dash one.
        const std::size_t columns = Columns(text.substr(start, end - start));
        EXPECT_LE(columns, 80u) << what << ": " << text.substr(start, end - start);
        start = end + 1;
    }
}

TEST_F(ConsoleTwinTest, ConflictsAreUsageErrorsBeforeAnySleep)
{
    const std::vector<std::string> cases[] = {
        {"--mechanism", "same,same"}, {"--compare", "--mechanism", "same"}, {"--raise", "--slack", "5"},
        {"--resolution", "0.5"}, // Windows only: this host is Linux
        {"--mechanism", "bogus"}, {"--sleeps", "0.0005:10", "--mechanism", "sleep"}, // finer than its steps
        {"--sleeps", "1:40000,2:40000", "--runs", "200"}, // more sleeps than are kept
        {"--sleeps", "1:10", "--duration", "10s"}, // a count and a time
        {"--sleeps", "1:10", "--fail-if", "5ms:p50>1ms"}, // no such row
        {"--sleeps", "1:10", "--fail-if", "1ms:p99>1ms"}, // too few sleeps for a p99
        {"--sleeps", "1,5"}, // neither
        {"--sleeps", "0.5", "--duration", "168h"}, // more sleeps a row than it counts
    };
    for (const std::vector<std::string>& arguments : cases) {
        EXPECT_EQ(Run(arguments), 2) << Shown(arguments);
        EXPECT_TRUE(out.empty()) << Shown(arguments) << out;
        EXPECT_EQ(CountLogged("Sleep(1)") + CountLogged("wait(1000000ns)"), 0) << Shown(arguments) << "slept anyway";
        EXPECT_NE(err.find("Try 'sleep-accuracy-cli --help'"), std::string::npos) << Shown(arguments) << err;
        EXPECT_EQ(holds, 0);
    }
}

TEST_F(ConsoleTwinTest, EveryCombinationFitsAndReadsAsItShould)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {{}, {"测试1ms精度:\n  >1ms平均精度: 1\n"}, {"==", "closest"}},
        {{"--detail"}, {"Timer: slack 50000 ns", "request  tick average", "A 1 ms sleep lasts 1.00"}, {"=="}},
        // One mechanism reads like one: no headings, no comparison table.
        {{"--mechanism", "same", "--detail"}, {"A 1 ms wait on the same timer lasts"},
            {"== same", "Each way of sleeping"}},
        // At random phase nothing that counts the gaps, and no headings
        // with nothing under them.
        {{"--phase", "random", "--detail"}, {"Phase: random"}, {"平均精度", "request  tick average"}},
        {{"--phase", "random", "--compare"}, {"Each way of sleeping", "Timer: slack"}, {"平均精度", "=="}},
        // Identical ways: no winner; a slower one: the classic is closest.
        {{"--mechanism", "sleep,same"}, {"no way of sleeping is closer than the others beyond the noise"}, {"  *"}},
        {{"--slack", "1", "--detail"}, {"the timer slack is 1 ns (set by --slack 1)."}, {"not raised"}},
    };
    for (const Case& test : cases) {
        slowerNs = 0;
        ASSERT_EQ(Run(test.arguments), 0) << Shown(test.arguments) << err;
        for (const std::string& text : test.present) {
            EXPECT_NE(Joined(out).find(Joined(text)), std::string::npos)
                << Shown(test.arguments) << "lacks '" << text << "':\n"
                << out;
        }
        for (const std::string& text : test.absent) {
            EXPECT_EQ(out.find(text), std::string::npos) << Shown(test.arguments) << "has '" << text << "':\n" << out;
        }
        ExpectWithin80Columns(out, Shown(test.arguments));
        ExpectWithin80Columns(err, Shown(test.arguments));
        EXPECT_EQ(holds, releases) << Shown(test.arguments) << "the setting outlived the run";
    }

    // One way's runs read as the test run's do: a blank line between them.
    ASSERT_EQ(Run({"--mechanism", "same", "--runs", "2"}), 0) << err;
    EXPECT_NE(out.find("平均精度: 50\n\n测试1ms精度:\n"), std::string::npos) << out;

    SetUp();
    slowerNs = 500000; // half a millisecond later than the classic one
    ASSERT_EQ(RunConsoleTwin({"--mechanism", "sleep,slower"}, Fake), 0) << err;
    EXPECT_NE(Joined(out).find("For 1 ms waits Sleep is closest here: 1.00"), std::string::npos) << out;
    EXPECT_NE(out.find("  *\n"), std::string::npos) << out;
}

// The report is written whole either way; then the status says whether a
// condition held. What the measurement cannot answer is refused first.
TEST_F(ConsoleTwinTest, AConditionThatHoldsEndsWithItsOwnStatusAfterTheWholeReport)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> present;
    };
    const Case cases[] = {
        {{"--fail-if", "max>2ms"}, 3,
            {"测试50ms精度:", "Thresholds: 2 of 3 checks crossed (exit status 3)",
                "1 ms  max 1.001 ms: does not cross max>2ms", "50 ms  max 50.001 ms: crosses max>2ms"}},
        {{"--fail-if", "max>3600s", "--fail-if", "1ms:early>0"}, 0,
            {"Thresholds: none of 4 checks crossed", "1 ms  early 0: does not cross 1ms:early>0"}},
        {{"--fail-if", "p99>1ms"}, 3, {"50 ms  p99>1ms not checked: 20 sleeps cannot support p99 (100 needed)"}},
        {{"--fail-if", "p99.9>1ms"}, 3,
            {"1 ms  p99.9 1.001 ms: crosses p99.9>1ms",
                "5 ms  p99.9>1ms not checked: 200 sleeps cannot support p99.9 (1000 needed)"}},
        {{"--json", "--fail-if", "slower:5ms:p50>5.1ms", "--compare"}, 3,
            {"\"thresholds\": {", "\"crossed\": true", "\"condition\": \"5ms:slower:p50>5.1ms\""}},
    };
    for (const Case& test : cases) {
        slowerNs = 500000;
        SetUp();
        slowerNs = 500000;
        EXPECT_EQ(RunConsoleTwin(test.arguments, Fake), test.status) << Shown(test.arguments) << err;
        for (const std::string& text : test.present) {
            EXPECT_NE(out.find(text), std::string::npos) << Shown(test.arguments) << "lacks '" << text << "':\n" << out;
        }
        if (test.arguments.front() != "--json") {
            ExpectWithin80Columns(out, Shown(test.arguments));
        }
    }

    const std::vector<std::string> refused[] = {
        {"--fail-if", "50ms:p99>1ms"},
        {"--fail-if", "same:max>1ms"},
        {"--fail-if", "p99>1"},
        {"--phase", "random", "--fail-if", "average>1ms"},
        // A mechanism this system lacks gives no figure: refused, never passed.
        {"--compare", "--fail-if", "absent:max>1ms"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        EXPECT_EQ(Run(arguments), 2) << Shown(arguments);
        EXPECT_EQ(CountLogged("Sleep(1)") + CountLogged("wait(1000000ns)"), 0) << Shown(arguments) << "slept anyway";
        EXPECT_TRUE(out.empty()) << Shown(arguments) << out;
    }
}

// A measurement kept, then compared with: the same sleeps read as no
// difference, slower ones as worse and, past --max-regression, status 3
// after the whole report. What cannot be compared is refused before any run.
TEST_F(ConsoleTwinTest, ABaselineIsKeptComparedAndRefusedWhenItCannotBe)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("baseline-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directory(folder);
    const std::string kept = (folder / "baseline.txt").string();
    ASSERT_EQ(Run({"--save-baseline", kept}), 0) << err;
    std::ifstream in(kept, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.rfind("sleep-accuracy-baseline 4\nversion ", 0), 0u) << text.substr(0, 100);

    ASSERT_EQ(Run({"--baseline", kept, "--max-regression", "10%"}), 0) << err;
    EXPECT_NE(Joined(out).find("1 ms sleep: p50 1.001 -> 1.001 ms (shift 0.000, p 1.00)"), std::string::npos) << out;
    // The 50 ms row's 20 sleeps make four blocks of five: too few to tell.
    EXPECT_NE(Joined(out).find("50 ms sleep: p50 50.001 -> 50.001 ms (cannot tell: 4 and 4 blocks of 5, 5 a side "
                               "needed: --runs 2), p99 –: cannot tell"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("worse"), std::string::npos) << out;
    // The gate says which rows it could not hold to the limit.
    EXPECT_NE(Joined(out).find("none of the 2 rows it could check of 3 compared regressed beyond it; not checked, as "
                               "they cannot tell: 50 ms sleep (p50 and p99)."),
        std::string::npos)
        << out;
    ExpectWithin80Columns(out, "--baseline");

    // Every sleep 0.2 ms longer: worse, and by more than 10 % of 1 ms.
    SetUp();
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 200000; };
    EXPECT_EQ(RunConsoleTwin({"--baseline", kept, "--max-regression", "10%"}, Fake), 3) << err;
    EXPECT_NE(out.find("测试50ms精度:"), std::string::npos) << "the report is whole";
    EXPECT_NE(Joined(out).find("1 ms sleep: p50 1.001 -> 1.201 ms (shift +0.200, p <0.001)"), std::string::npos) << out;
    EXPECT_NE(Joined(out).find("worse, by more than --max-regression 10.00 %"), std::string::npos) << out;
    SetUp();
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 200000; };
    EXPECT_EQ(RunConsoleTwin({"--json", "--baseline", kept, "--max-regression", "15"}, Fake), 3) << err;
    EXPECT_NE(out.find("\"regressed\": true"), std::string::npos) << "5 ms +4 % is within 15 %, 1 ms +20 % is not";

    const auto write = [&](const std::string& name, const std::string& contents) {
        std::ofstream((folder / name).string(), std::ios::binary) << contents;
        return (folder / name).string();
    };
    std::string windows = text;
    windows.replace(windows.find("os Linux"), 8, "os Windows");
    std::string random = text;
    random.replace(random.find("phase back-to-back"), 18, "phase random");
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* reason;
    } refused[] = {
        {{"--baseline", write("windows.txt", windows)}, 2, "was made on Windows; this is Linux"},
        {{"--baseline", write("random.txt", random)}, 2, "was made at phase random; give --phase random"},
        {{"--baseline", write("garbage.txt", "run,request_ms\n")}, 2, "line 1: not a baseline of sleep-accuracy-cli"},
        {{"--baseline", (folder / "missing.txt").string()}, 1, "cannot read"},
        {{"--max-regression", "10%"}, 2, "--max-regression needs --baseline"},
        {{"--baseline", kept, "--mechanism", "slower"}, 2, "has no mechanism this run measures (it has sleep"},
        {{"--baseline", kept, "--max-regression", "0%"}, 2, "invalid regression '0%'"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(Run(c.arguments), c.status) << Shown(c.arguments) << err;
        EXPECT_NE(Joined(err).find(c.reason), std::string::npos) << Shown(c.arguments) << err;
        EXPECT_EQ(CountLogged("Sleep(1)"), 0) << Shown(c.arguments) << "slept anyway";
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(ConsoleTwinTest, TheSettingIsReleasedWhenAMechanismFails)
{
    SetUp();
    failOpen = true;
    EXPECT_EQ(RunConsoleTwin({"--slack", "1", "--mechanism", "sleep,same"}, Fake), 1);
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_NE(err.find("sleep-accuracy-cli: the timer cannot be made"), std::string::npos) << err;
}

// Rows of one's own through every view the text has; a request finer than a
// mechanism takes is refused with the ones that can.
TEST_F(ConsoleTwinTest, RowsOfOnesOwnAreMeasuredAsAsked)
{
    // Each reading of the fake clock costs a microsecond.
    ASSERT_EQ(Run({"--sleeps", "0.5:200,16.67:30", "--no-histogram"}), 0) << err;
    for (const char* text : {"Rows asked for: 200 sleeps of 0.5 ms, 30 of 16.67 ms", " 0.5 ms    200   0.501",
             "16.67 ms     30  16.671", "A 0.5 ms sleep lasts 0.501 ms at the median"}) {
        EXPECT_NE(Joined(out).find(Joined(text)), std::string::npos) << "lacks '" << text << "':\n" << out;
    }
    EXPECT_EQ(out.find("平均精度"), std::string::npos) << "the six lines are the test run's rows";
    EXPECT_EQ(CountLogged("wait(500000ns)"), 200);
    EXPECT_EQ(CountLogged("Sleep(1)"), 0);
    ExpectWithin80Columns(out, "--sleeps");
    // Six decimals widen the request's column; the table still fits.
    ASSERT_EQ(Run({"--sleeps", "16.666667:60,0.000001:2000", "--mechanism", "same", "--no-histogram"}), 0) << err;
    EXPECT_NE(out.find("16.666667 ms     60"), std::string::npos) << out;
    ExpectWithin80Columns(out, "--sleeps 16.666667:60,0.000001:2000");

    ASSERT_EQ(Run({"--sleeps", "0.0005:10", "--mechanism", "sleep"}), 2);
    EXPECT_NE(Joined(err).find("the request 0.0005 ms is finer than sleep takes (steps of 1 us); same and slower take "
                               "it (--mechanism same,slower)"),
        std::string::npos)
        << err;

    // --compare measures the ways that take every request and says which
    // cannot; where none can, the request is refused as above.
    ASSERT_EQ(Run({"--compare", "--sleeps", "0.0005:10,2:10", "--json"}), 0) << err;
    EXPECT_NE(out.find("\"name\": \"sleep\", \"description\": \"the run's own Sleep\", \"cpu\": null, \"available\": "
                       "false, \"reason\": \"not measured: it takes steps of 1 us, and --sleeps asks 0.0005 ms\""),
        std::string::npos)
        << out.substr(0, 3000);
    // Left out: Sleep, and the timer this system lacks; the other two measured.
    std::size_t unavailable = 0;
    for (std::size_t at = out.find("\"available\": false"); at != std::string::npos;
         at = out.find("\"available\": false", at + 1)) {
        ++unavailable;
    }
    EXPECT_EQ(unavailable, 2u);
    EXPECT_EQ(CountLogged("wait(500ns)"), 20) << "the same and the slower timer measured the finer request";
    ASSERT_EQ(Run({"--compare", "--sleeps", "0.0005:10"}), 0) << err;
    EXPECT_NE(out.find("sleep: not measured: it takes steps of 1 us, and --sleeps asks 0.0005 ms\n"), std::string::npos)
        << out;
    ASSERT_EQ(Run({"--compare", "--sleeps", "0.0000005:10"}), 2);

    ASSERT_EQ(Run({"--sleeps", "2.67:200", "--fail-if", "2.67ms:p50>2ms"}), 3) << err;
    EXPECT_NE(out.find("2.67ms:p50>2ms"), std::string::npos) << out;
}

// A duration: each row sleeps until that much time has passed, by the fine
// clock, and ends with the sleep that reaches it.
TEST_F(ConsoleTwinTest, ADurationEndsEachRowOnTime)
{
    ASSERT_EQ(Run({"--duration", "1s", "--sleeps", "2,7", "--json"}), 0) << err;
    // Each sleep lasts its request and a microsecond of clock reading.
    EXPECT_NE(out.find("\"request_ms\": 2,\n              \"sleeps\": 500,"), std::string::npos) << out.substr(0, 3000);
    EXPECT_NE(out.find("\"request_ms\": 7,\n              \"sleeps\": 143,"), std::string::npos);
    EXPECT_NE(out.find("{\"request_ms\": 2, \"most_sleeps\": 551, \"duration_s\": 1}"), std::string::npos);
    EXPECT_EQ(CountLogged("wait(2000000ns)") + CountLogged("Sleep(2)*500"), 1);

    ASSERT_EQ(Run({"--duration", "2s", "--no-histogram"}), 0) << err;
    EXPECT_NE(out.find("Rows asked for: 1 ms for 2 s, 5 ms for 2 s, 50 ms for 2 s"), std::string::npos) << out;
}

// --watch: on a terminal a live line per row, rewritten about once a second
// between two sleeps and counted in neither; elsewhere the plain report.
TEST_F(ConsoleTwinTest, WatchShowsALiveLinePerRowOnATerminal)
{
    terminal = true;
    ASSERT_EQ(Run({"--sleeps", "1:2500,2:10", "--watch", "--no-histogram"}), 0) << err;
    // Each sleep lasts its request and a microsecond of clock reading: two
    // refreshes in the 1 ms row, at 1 s and 2 s (a refresh reads the clock
    // once more), then its last line.
    const std::size_t first = out.find("\r1 ms: 1000 sleeps, p50 1.001 ms, p99 1.001 ms, longest 1.001 ms at 0.0 s   ");
    EXPECT_NE(first, std::string::npos) << out.substr(0, 600);
    EXPECT_EQ(out.find("\r", first + 1), out.find("\r1 ms: 1999 sleeps")) << out.substr(0, 600);
    EXPECT_NE(
        out.find("\r1 ms: 2500 sleeps, p50 1.001 ms, p99 1.001 ms, longest 1.001 ms at 0.0 s\n"), std::string::npos)
        << out.substr(0, 600);
    EXPECT_NE(out.find("\r2 ms: 10 sleeps, p50 2.001 ms, longest 2.001 ms at 2.5 s\n"), std::string::npos)
        << "too few sleeps for a p99; each row its own line\n"
        << out.substr(0, 600);
    EXPECT_NE(out.find(" 1 ms   2500   1.001   1.001"), std::string::npos) << "the refreshes are in no sleep\n" << out;
    std::string screen = out;
    std::replace(screen.begin(), screen.end(), '\r', '\n');
    ExpectWithin80Columns(screen, "--watch");

    // As wide as the terminal is, each rewrite blanking the rest of the
    // line, and two ways' names within it too.
    for (const std::size_t width : {std::size_t{40}, std::size_t{24}, std::size_t{80}}) {
        columns = width;
        ASSERT_EQ(Run({"--sleeps", "1:2500", "--mechanism", "same,slower", "--watch", "--no-histogram"}), 0) << err;
        const std::string live = out.substr(0, out.find("\n\n"));
        std::size_t rewrites = 0;
        for (std::size_t at = live.find('\r'); at != std::string::npos; at = live.find('\r', at + 1)) {
            const std::size_t end = live.find_first_of("\r\n", at + 1);
            const std::string shown = live.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            EXPECT_LE(Columns(shown), width - 1) << width << " columns: '" << shown << "'";
            // Whole figures with their units, never one cut.
            const std::string ending = shown.substr(shown.find_last_not_of(' ') - 1, 2);
            EXPECT_TRUE(ending == "ps" || ending == "ms" || ending == " s") << width << " columns: '" << shown << "'";
            rewrites += end != std::string::npos && live[end] == '\r' && Columns(shown) == width - 1 ? 1 : 0;
        }
        EXPECT_GT(rewrites, 2u) << "each rewrite blanks the line to its end\n" << live;
        EXPECT_NE(live.find(width >= 60 ? "\r1 ms slower: 2500 sleeps" : "\r1 ms: 2500 sleeps"), std::string::npos)
            << width << " columns:\n"
            << live;
    }
    columns = 80;

    // The report to a file, standard error a terminal: the live line goes
    // where the person looks.
    terminal = false;
    errTerminal = true;
    ASSERT_EQ(Run({"--sleeps", "1:2500", "--watch"}), 0) << err;
    EXPECT_EQ(out.find('\r'), std::string::npos) << "a file gets the plain report";
    EXPECT_NE(err.find("\r1 ms: 2500 sleeps, p50 1.001 ms, p99 1.001 ms"), std::string::npos) << err;

    errTerminal = false;
    ASSERT_EQ(Run({"--sleeps", "1:2500", "--watch"}), 0) << err;
    EXPECT_EQ(out.find('\r'), std::string::npos) << "a pipe gets the plain report";
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;

    ASSERT_EQ(Run({"--watch"}), 2);
    EXPECT_NE(err.find("--watch shows rows of one's own"), std::string::npos) << err;
}

// The measuring thread's scheduling is made before the first sleep and
// undone after the last; a refusal ends the program before any sleep, with
// what the system needs, and undoes what was made.
TEST_F(ConsoleTwinTest, TheMeasuringThreadIsScheduledAroundTheMeasurementOrNotAtAll)
{
    ASSERT_EQ(Run({"--cpu", "3", "--priority", "realtime", "--lock-memory", "--sleeps", "1:5", "--json"}), 0) << err;
    const std::vector<std::string>& log = CallLog();
    const auto firstWait = std::find(log.begin(), log.end(), "Sleep(1)*5");
    ASSERT_NE(firstWait, log.end());
    EXPECT_EQ(scheduling, (std::vector<std::string>{"pin 3", "realtime", "lock", "restore"}));
    EXPECT_LT(std::find(log.begin(), log.end(), "lock"), firstWait);
    EXPECT_GT(std::find(log.begin(), log.end(), "restore"), firstWait);
    EXPECT_NE(out.find("\"scheduling\": {\"cpu\": 3, \"priority\": \"SCHED_FIFO 80\", \"memory_locked\": true"),
        std::string::npos)
        << out;

    // Wine takes a thread's priority and does not pass it to the host's
    // thread: the report says what was asked of whom.
    SetUp();
    underWine = true;
    ASSERT_EQ(RunConsoleTwin({"--priority", "high", "--sleeps", "1:5"}, Fake), 0) << err;
    EXPECT_NE(Joined(out).find("asked of Wine, which does not pass it to the host's thread"), std::string::npos) << out;
    underWine = false;

    for (const char* refused : {"cpu", "priority", "memory"}) {
        SetUp();
        refuse = refused;
        EXPECT_EQ(RunConsoleTwin({"--cpu", "3", "--priority", "high", "--lock-memory"}, Fake), 1) << refused;
        EXPECT_EQ(CountLogged("Sleep(1)*1000"), 0) << refused << ": measured anyway";
        EXPECT_TRUE(out.empty()) << refused << ": " << out;
        EXPECT_NE(err.find(refused == std::string("cpu")       ? "not one this program may run on"
                          : refused == std::string("priority") ? "it needs CAP_SYS_NICE"
                                                               : "it needs CAP_IPC_LOCK"),
            std::string::npos)
            << refused << ": " << err;
        EXPECT_EQ(scheduling.back(), "restore") << refused;
    }

    // A failure mid-measurement undoes it too.
    SetUp();
    failOpen = true;
    EXPECT_EQ(RunConsoleTwin({"--cpu", "1", "--mechanism", "same"}, Fake), 1);
    EXPECT_EQ(scheduling, (std::vector<std::string>{"pin 1", "restore"}));
}

// How busy the system was, before and during each row, and a warning when a
// row ran beside a busy system.
TEST_F(ConsoleTwinTest, ABusySystemIsShownAndWarnedOf)
{
    busyShare = 0.1;
    ASSERT_EQ(RunConsoleTwin({"--detail", "--no-histogram"}, Fake), 0) << err;
    EXPECT_NE(out.find("System CPU time in use just before the measurement: 10%"), std::string::npos) << out;
    EXPECT_NE(out.find("   1 ms     10%"), std::string::npos) << out;
    EXPECT_EQ(err.find("busy"), std::string::npos) << err;
    // Where the ways take turns there is no wait before them: the idle
    // way's rows show how busy the system was.
    SetUp();
    busyShare = 0.1;
    ASSERT_EQ(RunConsoleTwin({"--compare", "--json"}, Fake), 0) << err;
    EXPECT_NE(out.find("\"system_busy_before_share\": null"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("\"system_busy_share\": 0.1"), std::string::npos) << "the rows still show it";

    SetUp();
    busyShare = 0.9;
    ASSERT_EQ(RunConsoleTwin({"--detail", "--no-histogram"}, Fake), 0) << err;
    EXPECT_NE(Joined(err).find("1 ms row: the system was busy, 90% of its CPU time of 2 CPUs in use during the row"),
        std::string::npos)
        << err;
}

// `turns` turns of the 1 ms row as they are made beside a load of
// `threads`: ten idle sleeps, the load started, ten loaded, the load
// stopped.
std::vector<std::string> LoadedTurns(int turns, int threads)
{
    // Appended apart: GCC 12 warns falsely on "literal" + std::string&&.
    std::string started = "start load ";
    started += std::to_string(threads);
    std::vector<std::string> made;
    for (int turn = 0; turn < turns; ++turn) {
        for (const std::string& entry :
            {std::string("Sleep(1)*10"), started, std::string("Sleep(1)*10"), std::string("stop load")}) {
            made.push_back(entry);
        }
    }
    return made;
}

// The 1 ms sleeps and the load's starts and stops, in the order made.
std::vector<std::string> SleepsAndLoad()
{
    std::vector<std::string> seen;
    for (const std::string& entry : CallLog()) {
        if (entry.rfind("Sleep(1)", 0) == 0 || entry.find("load") != std::string::npos) {
            seen.push_back(entry);
        }
    }
    return seen;
}

// Beside a load each way is measured idle and again while the load threads
// run, in turns of a tenth of the row, the threads started for each loaded
// turn alone and stopped however the loaded runs end.
TEST_F(ConsoleTwinTest, ALoadIsStartedForTheLoadedRunsAlone)
{
    ASSERT_EQ(Run({"--load", "all", "--sleeps", "1:100", "--no-histogram"}), 0) << err;
    EXPECT_EQ(SleepsAndLoad(), LoadedTurns(10, 1)) << "the fake has 2 CPUs";
    for (const char* text : {"Load: 1 busy thread, placed by the system, beside the runs marked -loaded",
             "sleep-loaded", "1 ms sleep-loaded: p50 1.001 -> 1.001 ms",
             "Beside 1 busy thread, against idle, of 1 compared row: 1 within the noise."}) {
        EXPECT_NE(Joined(out).find(Joined(text)), std::string::npos) << "lacks '" << text << "':\n" << out;
    }

    // A condition scoped to the loaded runs, and a load pinned beside --cpu.
    ASSERT_EQ(Run({"--load", "3", "--cpu", "1", "--sleeps", "1:100", "--fail-if", "sleep-loaded:p50>0ns"}), 3) << err;
    EXPECT_EQ(loadStarted, 3u);
    EXPECT_NE(out.find("on CPUs 0,2-3"), std::string::npos) << out;
    EXPECT_NE(out.find("sleep-loaded  p50 1.001 ms: crosses"), std::string::npos) << out;

    // Threads that cannot be started end the program, and none is left.
    SetUp();
    loadFails = true;
    EXPECT_EQ(RunConsoleTwin({"--load", "2"}, Fake), 1);
    EXPECT_NE(err.find("cannot start load thread 1"), std::string::npos) << err;
    EXPECT_EQ(loadStops, 1);
    EXPECT_EQ(CountLogged("Sleep(1)*100"), 1) << "only the idle way's first turn";

    // With locked memory the threads are tried before any run, so a limit
    // too low for them loses no measurement.
    SetUp();
    loadFails = true;
    EXPECT_EQ(RunConsoleTwin({"--load", "2", "--lock-memory"}, Fake), 1);
    EXPECT_NE(Joined(err).find("raise the locked-memory limit (ulimit -l)"), std::string::npos) << err;
    EXPECT_EQ(CountLogged("Sleep(1)*1000"), 0) << "measured before the refusal";
    EXPECT_TRUE(out.empty()) << out;

    // A mechanism that fails under load stops the threads too.
    SetUp();
    failUnderLoad = true;
    EXPECT_EQ(RunConsoleTwin({"--load", "2", "--mechanism", "sleep,same"}, Fake), 1);
    EXPECT_EQ(loadStops, 1);
}

// Beside --cpus the load goes on the CPUs the list leaves free, switched
// once for all the CPUs before each turn (the fake's threads run one after
// another, so each CPU's turns come whole), and each CPU's loaded row is
// compared with its own idle twin.
TEST_F(ConsoleTwinTest, BesideEveryCpuTheLoadGoesOnTheFreeOnes)
{
    ASSERT_EQ(Run({"--cpus", "0,2", "--load", "all", "--sleeps", "1:100", "--no-histogram"}), 0) << err;
    EXPECT_EQ(loadStarted, 2u) << "one on each CPU left free, 1 and 3";
    EXPECT_EQ(SleepsAndLoad(), LoadedTurns(2 * 10, 2)) << "each CPU's ten turns";
    for (const char* text : {"Load: 2 busy threads, on CPUs 1,3, beside the runs marked -loaded",
             "1 ms sleep-loaded@cpu0: p50 1.001 -> 1.001 ms", "1 ms sleep-loaded@cpu2: p50 1.001 -> 1.001 ms",
             "Beside 2 busy threads, against idle, of 2 compared rows: 2 within the noise."}) {
        EXPECT_NE(Joined(out).find(Joined(text)), std::string::npos) << "lacks '" << text << "':\n" << out;
    }
    ASSERT_EQ(Run({"--cpus", "1", "--load", "1", "--sleeps", "1:100", "--json"}), 0) << err;
    EXPECT_NE(out.find("\"where\": \"on CPUs 0,2-3\""), std::string::npos) << out.substr(0, 3000);

    // No CPU left for the load: refused before any run.
    EXPECT_EQ(Run({"--cpus", "all", "--load", "1"}), 1);
    EXPECT_NE(Joined(err).find("--load needs a CPU besides CPUs 0-3, which measure"), std::string::npos) << err;
    EXPECT_EQ(CountLogged("threads on"), 0);
}

// In the page a comparison is a table and its finding prose, as are the
// conditions: no text wrapped for a terminal, no figure broken off its line.
TEST_F(ConsoleTwinTest, ThePageTabulatesComparisonsAndSaysTheirFindings)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("page-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directory(folder);
    const std::string kept = (folder / "baseline.txt").string();
    const std::string page = (folder / "page.html").string();
    ASSERT_EQ(Run({"--sleeps", "1:100", "--save-baseline", kept}), 0) << err;
    ASSERT_EQ(Run({"--sleeps", "1:100", "--load", "1", "--baseline", kept, "--fail-if", "p50>0ns", "--html", page}), 3)
        << err;
    std::ifstream in(page);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove_all(folder);
    for (const char* part : {"<p>Beside the load (1 busy thread) against idle; a shift is loaded minus idle,",
             "<tr><th class=\"name\">row</th><th>p50</th><th>p99</th><th>called</th></tr>",
             "<td class=\"name\">1 ms sleep-loaded</td><td>1.001 -&gt; 1.001 ms",
             "<p class=\"verdict\">Thresholds: 2 of 2 checks crossed (exit status 3)</p>",
             "<td class=\"name\">1 ms</td><td class=\"name\">sleep-loaded</td><td>p50 1.001 ms</td><td>p50&gt;0ms</td>"
             "<td>crosses</td>",
             "<p class=\"verdict\">Against the baseline, of 1 compared row: 1 within the noise."}) {
        EXPECT_NE(html.find(part), std::string::npos) << "lacks " << part << "\n" << html.substr(0, 6000);
    }
    EXPECT_EQ(html.find("<pre>"), std::string::npos) << "only the test run's lines are preformatted";
}

// A first Ctrl-C during rows of one's own stops the measurement after the
// sleep in progress; the report is of what was made, the status 130.
TEST_F(ConsoleTwinTest, AStopReportsWhatWasMeasured)
{
    int slept = 0;
    // Afresh, with a stop at the `at`-th sleep of 1 ms, as the host's Ctrl-C
    // handler makes it; the wait before the measurement is another sleep.
    const auto stopAt = [&](int at) {
        SetUp();
        slept = 0;
        Clock().sleepCost = [&slept, at](std::uint32_t request) {
            if (request == 1 && ++slept == at) {
                RequestStop();
            }
            return request;
        };
    };
    stopAt(30);
    EXPECT_EQ(RunConsoleTwin({"--sleeps", "1:100,5:20", "--runs", "2", "--json", "--compare"}, Fake), 130) << err;
    EXPECT_TRUE(stopFirst) << "rows of one's own ask Ctrl-C to stop them first";
    EXPECT_EQ(slept, 30) << "not one sleep after the stop";
    EXPECT_NE(out.find("\"stopped_early\": true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"sleeps\": 30,"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"request_ms\": 5,\n"), std::string::npos) << "a row never reached";
    EXPECT_NE(out.find("{\"request_ms\": 5, \"sleeps\": 20, \"duration_s\": null}"), std::string::npos)
        << "the rows asked for";
    // The ways take turns of a tenth of the row: the stop came in the first
    // way's third turn, after the others had made two each.
    EXPECT_NE(out.find("\"sleeps\": 20,"), std::string::npos) << out;
    EXPECT_EQ(out.find("not measured"), std::string::npos) << "every way had begun" << out;

    // The test run's rows, in turns as well, end with their run: every way's
    // run whole, and no run after it.
    stopAt(30);
    EXPECT_EQ(RunConsoleTwin({"--compare", "--runs", "3", "--json"}, Fake), 130) << err;
    EXPECT_EQ(slept, 1000) << "the classic way's 1 ms row whole, once";
    EXPECT_EQ(out.find("\"sleeps\": 30,"), std::string::npos) << out;
    EXPECT_EQ(out.find("not measured"), std::string::npos) << out;
    EXPECT_NE(out.find("\"stopped_early\": true"), std::string::npos) << out.substr(0, 400);

    // A condition crossed before the stop: the status is the stop's, and the
    // report says so.
    stopAt(30);
    EXPECT_EQ(RunConsoleTwin({"--sleeps", "1:100", "--fail-if", "p50>0ns"}, Fake), 130) << err;
    EXPECT_NE(out.find("Thresholds: 1 of 1 check crossed (stopped early: exit status 130)\n"), std::string::npos)
        << out;
    // A row that asked for more than is kept is tallied, however few it made.
    stopAt(2185);
    EXPECT_EQ(RunConsoleTwin({"--sleeps", "1:60000", "--no-histogram"}, Fake), 130) << err;
    EXPECT_NE(Joined(out).find("Tallied, not kept (more than 50000 sleeps asked of a run): 1 ms."), std::string::npos)
        << out;

    ASSERT_EQ(Run({"--sleeps", "1:10"}), 0);
    EXPECT_FALSE(StopRequested()) << "each measurement begins unstopped";
    ASSERT_EQ(Run({}), 0);
    EXPECT_FALSE(stopFirst) << "the test run's three rows end at once on Ctrl-C";
}

#ifndef _WIN32
// Samples that cannot be written stop the measurement (the test run after
// its run in progress); what was measured is still reported, and the
// program fails naming the file.
TEST_F(ConsoleTwinTest, SamplesThatCannotBeWrittenStopTheRun)
{
    EXPECT_EQ(Run({"--samples", "/dev/full", "--runs", "20", "--json"}), 1);
    EXPECT_NE(Joined(err).find("cannot write '/dev/full': " + std::string(std::strerror(ENOSPC))), std::string::npos)
        << err;
    EXPECT_NE(out.find("\"stopped_early\": true"), std::string::npos) << out.substr(0, 400);
    const std::size_t runs = static_cast<std::size_t>(CountLogged("Sleep(1)*1000"));
    EXPECT_GT(runs, 0u);
    EXPECT_LT(runs, 20u) << "went on after the failure";
    ASSERT_EQ(Run({"--sleeps", "1:300000", "--samples", "/dev/full"}), 1);
    EXPECT_NE(Joined(out).find("Stopped early (cannot write '/dev/full'"), std::string::npos) << out;
}
#endif

// A closed standard output: nothing is measured that could not be shown.
TEST_F(ConsoleTwinTest, AClosedStandardOutputEndsBeforeAnySleep)
{
    SetUp();
    outOpen = false;
    EXPECT_EQ(RunConsoleTwin({"--sleeps", "1:10", "--json"}, Fake), 1);
    EXPECT_NE(err.find("standard output is closed"), std::string::npos) << err;
    EXPECT_EQ(CountLogged("Sleep(1)") + CountLogged("wait(1000000ns)"), 0);
}

TEST_F(ConsoleTwinTest, SamplesOnStandardOutputPutTheReportOnStandardError)
{
    ASSERT_EQ(Run({"--samples", "-", "--detail"}), 0) << err;
    EXPECT_EQ(out.rfind("run,request_ms,index,duration_ns,ended_ns,cpu\n1,1,1,", 0), 0u) << out.substr(0, 200);
    EXPECT_EQ(out.find("平均精度"), std::string::npos) << "the report went to the samples";
    EXPECT_NE(err.find("测试1ms精度:"), std::string::npos) << err.substr(0, 200);
    EXPECT_NE(err.find("A 1 ms sleep lasts"), std::string::npos);
}

TEST_F(ConsoleTwinTest, JsonCarriesItsFormatVersionVerdictsAndNoGappedFigures)
{
    ASSERT_EQ(Run({"--json", "--phase", "random", "--mechanism", "sleep,same"}), 0) << err;
    EXPECT_NE(out.find("\"format_version\": 2"), std::string::npos);
    EXPECT_NE(out.find("\"verdicts\": ["), std::string::npos);
    EXPECT_NE(out.find("\"verdict\": \"no meaningful difference\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"elapsed_with_gaps_ms\": "), std::string::npos);
    EXPECT_EQ(out.find("\"average_ms\": 1"), std::string::npos) << "an average that counts the gaps";
    EXPECT_NE(out.find("\"lines\": []"), std::string::npos);
    EXPECT_EQ(out.find("time_begin_period_status"), std::string::npos) << "a Windows field on Linux";
}

// The null host runs the program whole: the test run's six lines (its ticks
// stand still), and every request for what it lacks refused with its reason.
TEST_F(ConsoleTwinTest, TheNullHostRunsTheProgramAndSaysWhatItLacks)
{
    ConsoleHost host = NullHost();
    host.writeOut = FakeWriteOut;
    host.writeErr = FakeWriteErr;
    ASSERT_EQ(RunConsoleTwin({}, host), 0) << err;
    EXPECT_EQ(
        out, "测试1ms精度:\n  >1ms平均精度: 0\n测试5ms精度:\n  >5ms平均精度: 0\n测试50ms精度:\n  >50ms平均精度: 0\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* said;
    } cases[] = {
        {{"--detail"}, 0, "none on this host"},
        {{"--cpu", "1"}, 1, "this host has no CPUs to pin to"},
        {{"--load", "2", "--sleeps", "1:10"}, 1, "refused a fine clock (none on this host)"},
        {{"--slack", "1000"}, 2, "--slack"},
    };
    for (const auto& c : cases) {
        out.clear();
        err.clear();
        EXPECT_EQ(RunConsoleTwin(c.arguments, host), c.status) << ::testing::PrintToString(c.arguments) << err;
        EXPECT_NE(Joined(out + err).find(c.said), std::string::npos)
            << ::testing::PrintToString(c.arguments) << out << err;
    }
}

// How often `part` is in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The verdict across the CPUs is said once in the text and in the page:
// one row's by the closing sentence alone; several rows' each in the list,
// then counted; beside a load, whose verdict closes the report, in the list.
TEST_F(ConsoleTwinTest, EachVerdictAcrossTheCpusIsSaidOnce)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("cpus-said-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directory(folder);
    const std::string page = (folder / "page.html").string();
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> once; // in the text, and in the page where it is there
        bool listed; // under the list's heading
        std::size_t readings; // of one row, in the text
    } cases[] = {
        {{"--cpus", "0,1", "--sleeps", "1:100"},
            {"Across 2 CPUs at once, 1 ms sleeps: no CPU stands out (p99 1.001 ms on both)."}, false, 1},
        {{"--cpus", "0,1", "--sleeps", "1:100,2:100"},
            {"1 ms: no CPU stands out (p99 1.001 ms on both).", "2 ms: no CPU stands out (p99 2.001 ms on both).",
                "Across 2 CPUs at once, no CPU stands out in any of the 2 rows."},
            true, 2},
        {{"--cpus", "0,2", "--load", "all", "--sleeps", "1:100"},
            {"1 ms sleep: no CPU stands out (p99 1.001 ms on both).",
                "1 ms sleep-loaded: no CPU stands out (p99 1.001 ms on both).",
                "Beside 2 busy threads, against idle, of 2 compared rows: 2 within the noise."},
            true, 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.arguments), 0) << Shown(c.arguments) << err;
        const std::string text = Joined(out);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--html", page});
        ASSERT_EQ(Run(arguments), 0) << Shown(arguments) << err;
        std::ifstream file(page);
        const std::string html{std::istreambuf_iterator<char>(file), {}};
        for (const std::string& once : c.once) {
            EXPECT_EQ(Occurrences(text, once), 1u) << Shown(c.arguments) << once << "\n" << out;
            EXPECT_EQ(Occurrences(html, once), 1u) << Shown(c.arguments) << once;
        }
        EXPECT_EQ(Occurrences(text, "no CPU stands out ("), c.readings) << Shown(c.arguments) << out;
        EXPECT_EQ(Occurrences(text, "Across the CPUs, beyond the noise"), c.listed ? 1u : 0u) << Shown(c.arguments);
        EXPECT_EQ(Occurrences(html, "<h2>Across the CPUs</h2>"), c.listed ? 1u : 0u) << Shown(c.arguments);
    }
    std::filesystem::remove_all(folder);
}

#ifdef SLEEP_ACCURACY_MAN_PAGE
// Whether `text` holds `word` whole: not inside a longer name.
bool HasWord(const std::string& text, const std::string& word)
{
    const auto name = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t after = at + word.size();
        if ((at == 0 || !name(text[at - 1])) && (after == text.size() || !name(text[after]))) {
            return true;
        }
    }
    return false;
}

// The man page's JSON section has an entry for every key of the document,
// and the entry of the CPUs' object names each of its keys (its runs and
// rows are described above it).
TEST_F(ConsoleTwinTest, TheManPageDescribesEveryKeyOfTheJson)
{
    ASSERT_EQ(Run({"--cpus", "0,1", "--sleeps", "1:100", "--json"}), 0) << err;
    std::ifstream file(SLEEP_ACCURACY_MAN_PAGE);
    const std::string page{std::istreambuf_iterator<char>(file), {}};
    const std::size_t start = page.find("\n.SH JSON\n");
    ASSERT_NE(start, std::string::npos);
    const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
    std::vector<std::string> tags;
    for (std::size_t at = section.find("\n.TP\n"); at != std::string::npos; at = section.find("\n.TP\n", at + 1)) {
        tags.push_back(section.substr(at + 5, section.find('\n', at + 5) - at - 5));
    }
    // A key is a line's first "name": at the document's indent, or any
    // within the CPUs' object but for its runs and rows.
    const auto keyOf = [](const std::string& line, std::size_t from) {
        const std::size_t open = line.find('"', from);
        const std::size_t close = line.find("\":", open + 1);
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                       : line.substr(open + 1, close - open - 1);
    };
    std::vector<std::string> topLevel;
    std::vector<std::string> ofCpus;
    bool inCpus = false;
    std::string skippedUntil;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  \"", 0) == 0) {
            topLevel.push_back(keyOf(line, 0));
            inCpus = topLevel.back() == "cpus";
            continue;
        }
        if (!inCpus) {
            continue;
        }
        const std::size_t indent = line.find_first_not_of(' ');
        if (!skippedUntil.empty()) {
            skippedUntil = line.rfind(skippedUntil, 0) == 0 ? std::string() : skippedUntil;
            continue;
        }
        const std::string key = keyOf(line, indent);
        if (key == "runs" || key == "pooled") {
            skippedUntil = std::string(indent, ' ') + "]";
        }
        // Every "name": in the line, a bucket's start (a number) not among them.
        for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
            std::size_t end = at + 1;
            while (end < line.size() &&
                ((line[end] >= 'a' && line[end] <= 'z') || line[end] == '_' ||
                    (line[end] >= '0' && line[end] <= '9'))) {
                ++end;
            }
            if (end > at + 1 && line.compare(end, 2, "\":") == 0 && !(line[at + 1] >= '0' && line[at + 1] <= '9')) {
                ofCpus.push_back(line.substr(at + 1, end - at - 1));
            }
            at = end < line.size() && line[end] == '"' ? end : at;
        }
    }
    ASSERT_GT(topLevel.size(), 10u) << out.substr(0, 500);
    std::string cpusEntry;
    for (const std::string& key : topLevel) {
        const auto tag =
            std::find_if(tags.begin(), tags.end(), [&](const std::string& line) { return HasWord(line, key); });
        EXPECT_NE(tag, tags.end()) << "the JSON section has no entry for " << key;
        if (key == "cpus" && tag != tags.end()) {
            const std::size_t at = section.find("\n.TP\n" + *tag + "\n");
            cpusEntry = section.substr(at, section.find("\n.TP\n", at + 1) - at);
        }
    }
    ASSERT_FALSE(ofCpus.empty()) << out;
    for (const std::string& key : ofCpus) {
        EXPECT_TRUE(HasWord(cpusEntry, key)) << "the JSON section's cpus lacks " << key << "\n" << cpusEntry;
    }
}
#endif

// --cpus: a thread per CPU listed, each CPU's six lines under its name, a
// line per CPU in each view, and what it cannot be measured with refused
// before any sleep.
TEST_F(ConsoleTwinTest, EveryCpuListedIsMeasuredOnAThreadOfItsOwn)
{
    ASSERT_EQ(Run({"--cpus", "3,0-2:2"}), 0) << err;
    EXPECT_EQ(CountLogged("threads on 0,2,3"), 1);
    EXPECT_EQ(CountLogged("Sleep(1)*1000"), 3) << "each CPU's rows whole";
    const std::size_t first = out.find("== CPU 0 ==\n测试1ms精度:\n");
    const std::size_t second = out.find("\n== CPU 2 ==\n测试1ms精度:\n");
    const std::size_t third = out.find("\n== CPU 3 ==\n测试1ms精度:\n");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(out.find("   1 ms    2   1000   1.001"), std::string::npos) << out;
    // Each row's verdict across the CPUs said once, then counted.
    for (const char* once : {"1 ms: no CPU stands out (p99 1.001 ms on all 3).",
             "5 ms: no CPU stands out (p99 5.001 ms on all 3).", "50 ms: too few sleeps to compare the CPUs",
             "Across 3 CPUs at once, of 3 rows: no CPU stands out in 2 (1 ms and 5 ms) and too few sleeps to compare "
             "them in 1 (50 ms)."}) {
        EXPECT_EQ(Occurrences(Joined(out), once), 1u) << once << "\n" << out;
    }
    ExpectWithin80Columns(out, "--cpus");

    // Every view carries the CPU; each sleep woke on its thread's.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("cpus-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directory(folder);
    const std::string samples = (folder / "samples.csv").string();
    const std::string metrics = (folder / "metrics.prom").string();
    ASSERT_EQ(Run({"--cpus", "all", "--sleeps", "1:100", "--mechanism", "same", "--json", "--samples", samples,
                  "--metrics", metrics, "--fail-if", "cpu2:1ms:p50>1ms"}),
        3)
        << err;
    EXPECT_NE(out.find("\"measured\": [0, 1, 2, 3]"), std::string::npos) << out.substr(0, 3000);
    EXPECT_NE(out.find("\"condition\": \"cpu2:1ms:p50>1ms\", \"request_ms\": 1, \"mechanism\": \"same\", \"cpu\": 2"),
        std::string::npos);
    EXPECT_EQ(out.find("\"cpu\": 1, \"figure\""), std::string::npos) << "the condition was scoped to CPU 2";
    std::ifstream csv(samples);
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "mechanism,thread_cpu,run,request_ms,index,duration_ns,ended_ns,cpu");
    std::size_t lines = 0;
    while (std::getline(csv, line)) {
        ++lines;
        const std::string thread = line.substr(5, line.find(',', 5) - 5);
        EXPECT_EQ(line.substr(line.rfind(',') + 1), thread) << line;
    }
    EXPECT_EQ(lines, 400u);
    csv.close();
    std::ifstream prom(metrics);
    const std::string text{std::istreambuf_iterator<char>(prom), {}};
    prom.close();
    for (const char* cpu : {"0", "1", "2", "3"}) {
        EXPECT_NE(text.find("request=\"0.001\",cpu=\"" + std::string(cpu) + "\",le=\"+Inf\"} 100"), std::string::npos)
            << cpu << "\n"
            << text;
    }
    std::filesystem::remove_all(folder);

    // Several ways on every CPU: each thread takes them in turns, each way
    // compared across the CPUs apart, each sample under its way.
    std::filesystem::create_directory(folder);
    ASSERT_EQ(Run({"--cpus", "0,1", "--mechanism", "same,slower", "--sleeps", "1:100", "--samples", samples}), 0)
        << err;
    EXPECT_EQ(CountLogged("threads on 0,1"), 1);
    for (const char* text : {"\n== same ==\n", "\n== slower ==\n", "1 ms same: no CPU stands out",
             "1 ms slower: no CPU stands out", "Across 2 CPUs at once, no CPU stands out in any of the 2 rows."}) {
        EXPECT_NE(Joined(out).find(Joined(text)), std::string::npos) << text << "\n" << out;
    }
    EXPECT_EQ(out.find("Each way of sleeping, in ms"), std::string::npos) << "one thread's ways are not set apart";
    ExpectWithin80Columns(out, "--cpus with two ways");
    std::ifstream ways(samples);
    std::map<std::string, int> byWay;
    for (std::string sample; std::getline(ways, sample);) {
        ++byWay[sample.substr(0, sample.find(',', sample.find(',') + 1))];
    }
    ways.close();
    EXPECT_EQ(byWay,
        (std::map<std::string, int>{
            {"mechanism,thread_cpu", 1}, {"same,0", 100}, {"same,1", 100}, {"slower,0", 100}, {"slower,1", 100}}));

    // A baseline keeps each CPU apart and is compared CPU by CPU; without
    // --cpus it has no row to compare.
    std::filesystem::create_directory(folder);
    const std::string kept = (folder / "baseline.txt").string();
    ASSERT_EQ(Run({"--cpus", "1,2", "--sleeps", "1:100", "--save-baseline", kept}), 0) << err;
    ASSERT_EQ(Run({"--cpus", "1-2", "--sleeps", "1:100", "--baseline", kept}), 0) << err;
    for (const char* row : {"1 ms sleep@cpu1: p50 1.001 -> 1.001 ms", "1 ms sleep@cpu2: p50 1.001 -> 1.001 ms",
             "Against the baseline, of 2 compared rows: 2 within the noise."}) {
        EXPECT_NE(Joined(out).find(row), std::string::npos) << row << "\n" << out;
    }
    // Where the ways are the same and the CPUs differ, it says so, and how
    // to compare; where the ways differ, which it has.
    const std::string plain = (folder / "plain.txt").string();
    ASSERT_EQ(Run({"--sleeps", "1:100", "--save-baseline", plain}), 0) << err;
    const std::string shown = "baseline '" + kept + "' ";
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } refused[] = {
        {{"--sleeps", "1:100", "--baseline", kept},
            shown +
                "measured sleep on CPUs 1-2 at once (--cpus); this run measures it on one thread: give --cpus 1-2 "
                "to compare with it"},
        {{"--cpus", "0,3", "--sleeps", "1:100", "--baseline", kept},
            shown + "measured sleep on CPUs 1-2; this run measures it on CPUs 0,3: give --cpus 1-2 to compare with it"},
        {{"--cpus", "3", "--sleeps", "1:100", "--baseline", kept},
            shown + "measured sleep on CPUs 1-2; this run measures it on CPU 3: give --cpus 1-2 to compare with it"},
        {{"--cpus", "0-1", "--sleeps", "1:100", "--baseline", plain},
            "baseline '" + plain +
                "' measured sleep on one thread; this run measures it on CPUs 0-1 at once (--cpus): leave out --cpus "
                "to "
                "compare with it"},
        {{"--cpus", "1,2", "--mechanism", "slower", "--sleeps", "1:100", "--baseline", kept},
            shown + "has no mechanism this run measures (it has sleep@cpu1, sleep@cpu2)"},
    };
    for (const auto& refusal : refused) {
        EXPECT_EQ(Run(refusal.arguments), 2) << Shown(refusal.arguments);
        EXPECT_NE(Joined(err).find(refusal.said), std::string::npos) << Shown(refusal.arguments) << err;
        EXPECT_EQ(CountLogged("threads on"), 0) << Shown(refusal.arguments) << "measured anyway";
    }
    std::filesystem::remove_all(folder);

    // What --cpus cannot be measured with, or a CPU the program may not use.
    const std::vector<std::string> usage[] = {{"--cpus", "0", "--cpu", "1"},
        {"--cpus", "0", "--load", "1", "--sleeps", "1", "--duration", "1s"},
        {"--cpus", "0", "--sleeps", "1:10", "--watch"}, {"--cpus", "2-1"},
        {"--sleeps", "1:1000", "--fail-if", "cpu1:p99>1ms"}, {"--cpus", "0,1", "--fail-if", "cpu2:p99>1ms"}};
    for (const std::vector<std::string>& arguments : usage) {
        EXPECT_EQ(Run(arguments), 2) << Shown(arguments) << err;
        EXPECT_EQ(CountLogged("threads on"), 0) << Shown(arguments);
    }
    EXPECT_EQ(Run({"--cpus", "0,7"}), 1);
    EXPECT_NE(Joined(err).find("--cpus: CPU 7 is not one this program may run on (it may use 0-3)"), std::string::npos)
        << err;
    EXPECT_EQ(CountLogged("threads on"), 0);
    SetUp();
    threadsFail = true;
    EXPECT_EQ(RunConsoleTwin({"--cpus", "all"}, Fake), 1);
    EXPECT_NE(err.find("cannot start a measuring thread on CPU 3"), std::string::npos) << err;
    EXPECT_EQ(CountLogged("Sleep(1)*1000"), 0);
    // Under locked memory the reason says what to raise.
    SetUp();
    threadsFail = true;
    EXPECT_EQ(RunConsoleTwin({"--cpus", "all", "--lock-memory"}, Fake), 1);
    EXPECT_NE(Joined(err).find("raise the locked-memory limit (ulimit -l) or list fewer CPUs"), std::string::npos)
        << err;
    // Memory refused names the limit that refused it: locked memory's under
    // --lock-memory, where every allocation counts against it.
    const struct {
        std::vector<std::string> arguments;
        const char* limit;
        const char* notLimit;
    } refusals[] = {
        {{"--cpus", "0,1", "--lock-memory"}, "the locked-memory limit, ulimit -l", "ulimit -v"},
        {{"--cpus", "all", "--lock-memory", "--sleeps", "1:10"}, "the locked-memory limit, ulimit -l", "ulimit -v"},
        {{"--cpus", "0,1"}, "a memory limit, ulimit -v", "ulimit -l"},
    };
    for (const auto& refusal : refusals) {
        SetUp();
        memoryRunsOut = true;
        EXPECT_EQ(RunConsoleTwin(refusal.arguments, Fake), 1) << Shown(refusal.arguments);
        EXPECT_NE(Joined(err).find(refusal.limit), std::string::npos) << Shown(refusal.arguments) << err;
        EXPECT_EQ(err.find(refusal.notLimit), std::string::npos) << Shown(refusal.arguments) << err;
        EXPECT_NE(Joined(err).find("or fewer CPUs (--cpus) need less"), std::string::npos) << err;
    }
}

} // namespace
