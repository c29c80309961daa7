// The console twin itself, the same on every platform: the entry point of
// each platform's host file hands it the arguments.
#pragma once

#include "clocks.h"
#include "mechanisms.h"
#include "scheduling.h"
#include "system_facts.h"
#include "timing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* ProgramName = "sleep-accuracy-cli";

// Everything the console twin needs of the terminal and the system it
// measures, as one table: each platform's host file gives the real one,
// NullHost one with nothing to measure by (the way GLFW keeps a null
// platform beside the real ones), and a test's fake starts from it.
struct ConsoleHost {
    // The terminal (host.h).
    bool (*writeOut)(const std::string& utf8, std::string& why);
    void (*writeErr)(const std::string& utf8);
    void (*showBusy)(bool busy);
    std::size_t (*terminalColumns)(bool err); // 0: that stream is no terminal
    bool (*outIsOpen)(); // standard output is there to be written
    void (*endOnInterrupt)(bool stopFirst);
    // The system measured (system.h, timing.h, mechanisms.h).
    const TimingCalls& (*timing)();
    std::span<const SleepMechanism> (*mechanisms)();
    SystemFacts (*readSystemFacts)();
    FineClock (*fineClock)();
    TimerState (*readTimerState)();
    double (*tickStepMs)();
    std::int64_t (*unixSeconds)();
    bool (*holdTimerResolution)(std::uint32_t hundredNs, std::uint32_t& granted100ns, std::string& why);
    bool (*holdTimerSlack)(std::uint64_t nanoseconds, std::string& why);
    void (*releaseTimerSetting)();
    // Where each sleep woke and how busy the system was (system.h).
    std::int32_t (*currentCpu)();
    std::optional<CpuTimes> (*readCpuTimes)();
    std::optional<CpuTimes> (*readCpuTimesOf)(std::uint32_t cpu);
    std::optional<ThreadWaits> (*readThreadWaits)();
    // The measuring thread's scheduling (scheduling.h).
    bool (*pinToCpu)(std::uint32_t cpu, std::string& why);
    std::vector<std::uint32_t> (*usableCpus)();
    // A pinned thread per CPU, all at once (cpu_threads.h); a stand-in that
    // runs them one after another clears `cpusAtOnce`.
    bool (*runOnCpus)(
        std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string& why);
    bool cpusAtOnce;
    bool (*raisePriority)(Priority priority, std::string& why);
    bool (*lockMemory)(std::string& why);
    void (*restoreScheduling)();
    std::string (*priorityDescription)(Priority priority);
    // Busy threads beside the measurement (load.h).
    bool (*startLoad)(
        std::uint32_t threads, std::span<const std::uint32_t> avoidCpus, std::string& where, std::string& why);
    void (*stopLoad)();
};

// The null host (host_null.cpp): every line taken and none shown, sleeps
// that return at once, a tick counter that stands still, and no fine clock,
// timer setting, CPU reading, scheduling or load; each refusal says so.
const ConsoleHost& NullHost();

// Parses the arguments, makes the runs, writes their report; returns the
// exit status.
int RunConsoleTwin(const std::vector<std::string>& arguments, const ConsoleHost& host);
