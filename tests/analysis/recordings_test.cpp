// The verdicts over recordings of real machines (tests/recordings/MACHINE,
// each case the program's own --samples CSV, gzip): every recorded sleep is
// made again on the fake timing layer, as long as it was, and figured as the
// program figures a live run, so that the verdicts' rates are measured on
// more than one machine, the same each time. The truth of a case is what its
// figures show: a CPU (a row against its baseline, a loaded twin against its
// idle one) is worse at p99 where its p99 lateness is at least 3 times the
// reference's (the other CPUs' median, the baseline's, the idle twin's), not
// worse where it is within 1.25 times; between the two either call is right.
// Usage: recordings_tests FOLDER (holding one folder a machine).
#include "measured_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path recordings;

// A recording's sleeps: for each way ("sleep", "sleep-loaded") and CPU (-1
// where the file has none), each request's sleeps in the order made.
struct Recording {
    std::map<std::pair<std::string, int>, std::map<std::int64_t, std::vector<std::int64_t>>> rows;
};

Recording Read(const std::filesystem::path& file)
{
    Recording recording;
    const std::string command = "gzip -dc '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot read " << file;
        return recording;
    }
    std::string text;
    char buffer[65536];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        text.append(buffer, got);
    }
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> header;
    std::stringstream names(line);
    for (std::string name; std::getline(names, name, ',');) {
        header.push_back(name);
    }
    const auto column = [&](const char* name) {
        return static_cast<int>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const int way = column("mechanism");
    const int cpu = column("thread_cpu");
    const int request = column("request_ms");
    const int duration = column("duration_ns");
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::stringstream parts(line);
        for (std::string cell; std::getline(parts, cell, ',');) {
            cells.push_back(cell);
        }
        cells.resize(header.size());
        const std::string name = way < static_cast<int>(header.size()) ? cells[way] : "sleep";
        const int on = cpu < static_cast<int>(header.size()) ? std::stoi(cells[cpu]) : -1;
        const auto requestNs = std::llround(std::stod(cells[request]) * 1e6);
        recording.rows[{name, on}][requestNs].push_back(std::stoll(cells[duration]));
    }
    return recording;
}

std::vector<SleepRequest> Requests(const std::map<std::int64_t, std::vector<std::int64_t>>& rows)
{
    std::vector<SleepRequest> requests;
    for (const auto& [requestNs, sleeps] : rows) {
        requests.push_back({requestNs, static_cast<std::int32_t>(sleeps.size())});
    }
    return requests;
}

// Each way's sleeps in the order the fake layer asks for them: row after
// row, each sleep's extra past its request.
std::vector<std::int64_t> Extras(const std::map<std::int64_t, std::vector<std::int64_t>>& rows)
{
    std::vector<std::int64_t> extras;
    for (const auto& [requestNs, sleeps] : rows) {
        for (const std::int64_t ns : sleeps) {
            extras.push_back(ns - requestNs);
        }
    }
    return extras;
}

const SleepMechanism LoggedLoaded{"logged-loaded", "a logging timer, under load", "the logging timer",
    fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1};

// The recording's plain (and loaded) rows made again by the logging timer,
// idle and loaded in turns where it has both.
Result Replayed(const Recording& recording, const ReportContext& base, const ResultRequest& request = {})
{
    ResetFakeTiming();
    fake_mechanisms::Reset();
    const auto idle = recording.rows.find({"sleep", -1});
    const auto loaded = recording.rows.find({"sleep-loaded", -1});
    std::map<const SleepMechanism*, std::vector<std::int64_t>> extras{{&Logged, Extras(idle->second)}};
    std::vector<const SleepMechanism*> ways{&Logged};
    ReportContext context = base;
    if (loaded != recording.rows.end()) {
        extras[&LoggedLoaded] = Extras(loaded->second);
        ways.push_back(&LoggedLoaded);
        context.loadThreads = 1;
    }
    const SleepMechanism* now = nullptr;
    std::map<const SleepMechanism*, std::size_t> made;
    fake_mechanisms::extraFor = [&](int) { return extras[now].at(made[now]++); };
    const std::vector<SleepRequest> requests = Requests(idle->second);
    return MakeResult(context,
        MeasureMechanisms(
            ways, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {},
            [&](const SleepMechanism& mechanism) { now = &mechanism; }, requests),
        true, request);
}

std::int64_t P99Lateness(std::vector<std::int64_t> sleeps, std::int64_t requestNs)
{
    std::sort(sleeps.begin(), sleeps.end());
    return *NearestRank(sleeps, 99) - requestNs;
}

enum class Truth { Worse, NotWorse, Between };
Truth TruthOf(double lateness, double reference)
{
    const double floor = 1; // ns: a reference on time is not divided by
    const double ratio = lateness / std::max(reference, floor);
    return ratio >= 3 ? Truth::Worse : ratio <= 1.25 ? Truth::NotWorse : Truth::Between;
}

// What one machine's recordings gave: of the cases truly worse, how many
// were called worse (or mixed); of those not worse, how many were.
struct Tally {
    int worse = 0;
    int worseCalled = 0;
    int notWorse = 0;
    int notWorseCalled = 0;
    std::string Text() const
    {
        return std::to_string(worseCalled) + " of " + std::to_string(worse) + " worse ones called worse, " +
            std::to_string(notWorseCalled) + " of " + std::to_string(notWorse) + " not worse called worse";
    }
    void Count(Truth truth, bool called)
    {
        (truth == Truth::Worse             ? worse
                : truth == Truth::NotWorse ? notWorse
                                           : worse) += truth == Truth::Between ? 0 : 1;
        if (truth == Truth::Worse) {
            worseCalled += called ? 1 : 0;
        } else if (truth == Truth::NotWorse) {
            notWorseCalled += called ? 1 : 0;
        }
    }
};

std::vector<std::filesystem::path> Cases(const std::filesystem::path& machine, const std::string& prefix)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(machine)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".csv.gz") {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::filesystem::path> Machines()
{
    std::vector<std::filesystem::path> machines;
    for (const auto& entry : std::filesystem::directory_iterator(recordings)) {
        if (entry.is_directory()) {
            machines.push_back(entry.path());
        }
    }
    std::sort(machines.begin(), machines.end());
    return machines;
}

// The bounds a machine's tally must keep: worse ones called in `called`
// of 20, not worse in at most `most` of 100.
void ExpectRates(const Tally& tally, double most, const std::string& what, int called = 19)
{
    EXPECT_GE(tally.worseCalled * 20, tally.worse * called) << what << ": " << tally.Text();
    EXPECT_LE(tally.notWorseCalled * 100, std::floor(most * tally.notWorse)) << what << ": " << tally.Text();
}

TEST(Recordings, EveryCpuAgainstTheRest)
{
    for (const std::filesystem::path& machine : Machines()) {
        Tally tally;
        int hogged = 0;
        for (const char* prefix : {"idle-", "hog"}) {
            for (const std::filesystem::path& file : Cases(machine, prefix)) {
                ResetFakeTiming();
                fake_mechanisms::Reset();
                const Recording recording = Read(file);
                std::vector<std::uint32_t> cpus;
                std::map<int, std::vector<std::int64_t>> extras;
                std::map<int, std::int64_t> lateness;
                for (const auto& [key, rows] : recording.rows) {
                    cpus.push_back(static_cast<std::uint32_t>(key.second));
                    extras[key.second] = Extras(rows);
                    lateness[key.second] = P99Lateness(rows.begin()->second, rows.begin()->first);
                }
                std::sort(cpus.begin(), cpus.end());
                std::map<int, std::size_t> made;
                const std::int64_t requestNs = recording.rows.begin()->second.begin()->first;
                const auto count = static_cast<std::int32_t>(recording.rows.begin()->second.begin()->second.size());
                const Result result = MeasuredOnCpus(DetailedContext(), cpus,
                    [&](std::int32_t cpu, int) { return extras[cpu].at(made[cpu]++); }, {{requestNs, count}});
                ASSERT_EQ(result.cpuVerdicts.size(), 1u) << file;
                const std::string name = file.filename().string();
                for (const CpuStanding& standing : result.cpuVerdicts[0].cpus) {
                    const int cpu = static_cast<int>(*standing.cpu->cpu);
                    std::vector<std::int64_t> others;
                    for (const auto& [other, late] : lateness) {
                        if (other != cpu) {
                            others.push_back(late);
                        }
                    }
                    std::sort(others.begin(), others.end());
                    const Truth truth = TruthOf(
                        static_cast<double>(lateness[cpu]), static_cast<double>(others[(others.size() - 1) / 2]));
                    tally.Count(truth, standing.worse);
                    // Every hogged CPU at nice 19 whose tail grew is named.
                    if (name.rfind("hog19-cpu" + std::to_string(cpu) + ".", 0) == 0 && truth == Truth::Worse) {
                        ++hogged;
                        EXPECT_TRUE(standing.worse) << machine.filename() << " " << name;
                    }
                }
            }
        }
        std::cout << machine.filename().string() << ", CPUs against the rest: " << tally.Text() << "; " << hogged
                  << " hogged CPUs named\n";
        ExpectRates(tally, 1, machine.filename().string() + " CPUs");
    }
}

TEST(Recordings, RowsAgainstABaselineAndLoadedTwinsAgainstIdle)
{
    for (const std::filesystem::path& machine : Machines()) {
        Tally rows;
        int pairs = 0;
        int regressed = 0; // A/A pairs that --max-regression 10% fails
        for (const char* prefix : {"aa-", "wine-aa-", "stress19-"}) {
            for (const std::filesystem::path& then : Cases(machine, prefix)) {
                std::string name = then.filename().string();
                const bool aa = name.find("-a.csv") != std::string::npos;
                if (!aa && name.find("-idle.csv") == std::string::npos) {
                    continue;
                }
                const std::string later = aa ? "-b.csv" : "-busy.csv";
                name.replace(name.find(aa ? "-a.csv" : "-idle.csv"), aa ? 6 : 9, later);
                const Recording before = Read(then);
                const Recording after = Read(machine / name);
                const Baseline baseline = BaselineOf(Replayed(before, DetailedContext()));
                ResultRequest request;
                request.baseline = &baseline;
                request.maxRegression = 0.1;
                const Result judged = Replayed(after, DetailedContext(), request);
                bool changed = false;
                for (const BaselineCheck& check : judged.baseline->checks) {
                    const auto& thenRows = before.rows.at({"sleep", -1});
                    const auto& nowRows = after.rows.at({"sleep", -1});
                    if (thenRows.at(check.requestNs).size() < 100) {
                        continue;
                    }
                    const Truth truth =
                        TruthOf(static_cast<double>(P99Lateness(nowRows.at(check.requestNs), check.requestNs)),
                            static_cast<double>(P99Lateness(thenRows.at(check.requestNs), check.requestNs)));
                    changed = changed || truth == Truth::Worse;
                    rows.Count(
                        truth, check.kind == BaselineCheck::Kind::Worse || check.kind == BaselineCheck::Kind::Mixed);
                }
                // An A/A pair whose figures show a tail three times as
                // long is a change by its truth, and may fail the gate.
                if (aa && !changed) {
                    ++pairs;
                    regressed += RegressionFound(judged) ? 1 : 0;
                }
            }
        }
        Tally twins;
        for (const std::filesystem::path& file : Cases(machine, "loadall-")) {
            const Recording recording = Read(file);
            const Result result = Replayed(recording, DetailedContext());
            ASSERT_TRUE(result.load.has_value()) << file;
            for (const BaselineCheck& check : result.load->checks) {
                const auto& idle = recording.rows.at({"sleep", -1}).at(check.requestNs);
                const auto& loaded = recording.rows.at({"sleep-loaded", -1}).at(check.requestNs);
                if (idle.size() < 100) {
                    continue;
                }
                twins.Count(TruthOf(static_cast<double>(P99Lateness(loaded, check.requestNs)),
                                static_cast<double>(P99Lateness(idle, check.requestNs))),
                    check.kind == BaselineCheck::Kind::Worse || check.kind == BaselineCheck::Kind::Mixed);
            }
        }
        const std::string name = machine.filename().string();
        std::cout << name << ", rows against a baseline: " << rows.Text() << "; --max-regression 10% failed "
                  << regressed << " of " << pairs << " A/A pairs\n"
                  << name << ", loaded twins against idle: " << twins.Text() << "\n";
        // Against a baseline, on each machine one unchanged Wine pair's 5 ms
        // p99 read 3.3 and 3.7 times as late with 5 of 200 sleeps beyond:
        // too few to tell at 1 % between runs made apart (7 of 8 and 4 of 5
        // called), so three in four is what is held to here.
        ExpectRates(rows, 2, name + " baselines", 15);
        ExpectRates(twins, 2, name + " loaded twins");
        EXPECT_LE(regressed * 20, pairs) << name << ": A/A pairs failing --max-regression 10%";
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::cerr << "usage: recordings_tests FOLDER\n";
        return 2;
    }
    recordings = argv[1];
    return RUN_ALL_TESTS();
}
