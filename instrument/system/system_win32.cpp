// What the instrument reads of Windows: the version, the performance
// counter, the timer interval (NtQueryTimerResolution) and the tick step,
// and the interval held for --resolution (NtSetTimerResolution).
#include "system.h"

#include "optional_function.h"
#include "processor_groups_win32.h"
#include "scheduling.h"
#include "system_error.h"
#include "timing.h"
#include "timing_win32.h"
#include "units.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The timer interval held for --resolution, in 100 ns; 0 for none. Read
// by the Ctrl-C handler's thread too.
volatile LONG heldResolution = 0;
using SetTimerResolutionCall = LONG(NTAPI*)(ULONG, BOOLEAN, ULONG*);

} // namespace

namespace {

std::int64_t PerformanceCounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

} // namespace

namespace {

// One entry of GetSystemCpuSetInformation (Windows 10), which the Windows
// 2000 headers lack: a CPU's group, its number there, its core and its
// efficiency class (higher is faster, where the system has classes).
struct CpuSetEntry {
    DWORD size;
    DWORD type; // 0: a CPU set
    DWORD id;
    WORD group;
    BYTE logicalProcessorIndex;
    BYTE coreIndex;
    BYTE lastLevelCacheIndex;
    BYTE numaNodeIndex;
    BYTE efficiencyClass;
    BYTE allFlags;
    DWORD reserved;
    ULONGLONG allocationTag;
};
static_assert(sizeof(CpuSetEntry) == 32);
using CpuSetInformationCall = BOOL(WINAPI*)(void*, ULONG, ULONG*, HANDLE, ULONG);

// Each usable CPU's group; and where the system describes its CPU sets, its
// core's SMT siblings and its efficiency class.
std::vector<CpuFacts> CpuFactsOf(const std::vector<std::uint32_t>& usable)
{
    std::vector<CpuFacts> all;
    for (const std::uint32_t cpu : usable) {
        CpuFacts facts;
        facts.cpu = cpu;
        std::uint16_t group = 0;
        std::uint8_t number = 0;
        if (GroupOfCpu(cpu, group, number)) {
            facts.group = group;
        }
        all.push_back(facts);
    }
    static const auto information =
        OptionalFunction<CpuSetInformationCall>(L"kernel32.dll", "GetSystemCpuSetInformation");
    ULONG length = 0;
    if (information == nullptr) {
        return all;
    }
    information(nullptr, 0, &length, GetCurrentProcess(), 0);
    std::vector<unsigned char> buffer(length);
    if (length == 0 || !information(buffer.data(), length, &length, GetCurrentProcess(), 0)) {
        return all;
    }
    struct Placed {
        std::uint32_t cpu;
        WORD group;
        BYTE core;
        BYTE efficiency;
    };
    std::vector<Placed> placed;
    for (std::size_t at = 0; at + sizeof(CpuSetEntry) <= buffer.size();) {
        CpuSetEntry entry{};
        std::memcpy(&entry, buffer.data() + at, sizeof entry);
        if (entry.size < sizeof(CpuSetEntry) || at + entry.size > buffer.size()) {
            break;
        }
        if (entry.type == 0) {
            placed.push_back({FirstCpuOfGroup(entry.group) + entry.logicalProcessorIndex, entry.group, entry.coreIndex,
                entry.efficiencyClass});
        }
        at += entry.size;
    }
    for (CpuFacts& facts : all) {
        const auto self =
            std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return p.cpu == facts.cpu; });
        if (self == placed.end()) {
            continue;
        }
        facts.efficiencyClass = self->efficiency;
        for (const Placed& other : placed) {
            if (other.group == self->group && other.core == self->core) {
                facts.siblings.push_back(other.cpu);
            }
        }
        std::sort(facts.siblings.begin(), facts.siblings.end());
    }
    return all;
}

} // namespace

SystemFacts ReadSystemFacts()
{
    // RtlGetVersion tells the real version where GetVersionExW, for a
    // program that declares no newer Windows, stops at 6.2.
    struct VersionInfo {
        ULONG size, major, minor, build, platform;
        WCHAR servicePack[128];
    };
    VersionInfo version{sizeof(VersionInfo), 0, 0, 0, 0, {}};
    using RtlGetVersionCall = LONG(WINAPI*)(VersionInfo*);
    auto rtlGetVersion = OptionalFunction<RtlGetVersionCall>(L"ntdll.dll", "RtlGetVersion");
    if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        GetVersionExW(&info);
        version = {sizeof(VersionInfo), info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, 0, {}};
    }
    SystemFacts facts;
    facts.os = "Windows";
    facts.version =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.build);
    facts.architecture = "x86";
    using WineVersionCall = const char*(CDECL*)();
    if (auto wineVersion = OptionalFunction<WineVersionCall>(L"ntdll.dll", "wine_get_version")) {
        facts.wine = wineVersion();
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    facts.cpus = system.dwNumberOfProcessors;
    if (const std::vector<std::uint32_t> usable = UsableCpus(); !usable.empty()) {
        facts.usableCpus = static_cast<unsigned>(usable.size());
        facts.cpuFacts = CpuFactsOf(usable);
    }
    facts.tickCounter = "GetTickCount";
    // The opt-out the first timer request makes, made now so that the
    // report can say what it returned.
    const TimerOptOut optOut = KeepTimerResolutionWhenHidden();
    facts.powerThrottlingOptOut = !optOut.available ? "unavailable"
        : optOut.succeeded                          ? "succeeded"
                                                    : "refused (" + SystemErrorText(optOut.error) + ")";
    facts.powerThrottlingHonoured = version.major > 10 || (version.major == 10 && version.build >= 22000);
    return facts;
}

FineClock SystemFineClock()
{
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        return {nullptr, 0, "QueryPerformanceCounter"};
    }
    return {PerformanceCounterNow, frequency.QuadPart, "QueryPerformanceCounter"};
}

TimerState ReadTimerState()
{
    // Undocumented but in every Windows NT: the timer interval in 100 ns.
    using QueryTimerResolutionCall = LONG(NTAPI*)(ULONG*, ULONG*, ULONG*);
    TimerState state;
    state.kind = TimerState::Kind::Interval;
    auto query = OptionalFunction<QueryTimerResolutionCall>(L"ntdll.dll", "NtQueryTimerResolution");
    ULONG coarsest = 0;
    ULONG finest = 0;
    ULONG current = 0;
    if (query != nullptr && query(&coarsest, &finest, &current) >= 0) {
        state.coarsest100ns = coarsest;
        state.finest100ns = finest;
        state.current100ns = current;
    }
    return state;
}

// GetTickCount moves in steps of the clock interrupt (about 15.6 ms)
// whatever the resolution, and under Wine irregularly: the system's own
// figure (GetSystemTimeAdjustment's increment) where it gives one, and never
// less than the largest step watched over 16 steps or 250 ms, so that what
// depends on it holds from run to run.
double TickStepMs()
{
    DWORD adjustment = 0;
    DWORD increment = 0;
    BOOL disabled = FALSE;
    double stated = 0;
    if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && increment > 0) {
        stated = static_cast<double>(increment) / HundredNsPerMs;
    }
    const TimingCalls& timing = SystemTiming();
    std::uint32_t last = timing.GetTickCount();
    const std::uint32_t started = last;
    std::uint32_t largest = 0;
    int changes = 0;
    while (changes < 17) {
        const std::uint32_t now = timing.GetTickCount();
        if (now != last) {
            // The first change ends a step that began before the watch.
            if (changes > 0) {
                largest = std::max(largest, now - last);
            }
            ++changes;
            last = now;
        }
        if (now - started > 250) {
            break;
        }
    }
    const double watched = largest > 0 ? static_cast<double>(largest) : 1.0;
    return std::max(stated, watched);
}

bool HoldTimerResolution(std::uint32_t hundredNs, std::uint32_t& granted100ns, std::string& why)
{
    // Undocumented but in every Windows NT, like its query.
    auto set = OptionalFunction<SetTimerResolutionCall>(L"ntdll.dll", "NtSetTimerResolution");
    if (set == nullptr) {
        why = "NtSetTimerResolution is not available on this system";
        return false;
    }
    ULONG granted = 0;
    const LONG status = set(hundredNs, TRUE, &granted);
    if (status < 0) {
        why = "NtSetTimerResolution refused it (status 0x" +
            [status] {
                char hex[16];
                const auto value = static_cast<unsigned long>(status);
                const char* digits = "0123456789abcdef";
                for (int at = 7; at >= 0; --at) {
                    hex[7 - at] = digits[(value >> (4 * at)) & 0xF];
                }
                return std::string(hex, 8);
            }() +
            ")";
        return false;
    }
    granted100ns = granted;
    InterlockedExchange(&heldResolution, static_cast<LONG>(hundredNs));
    return true;
}

bool HoldTimerSlack(std::uint64_t, std::string& why)
{
    why = "this platform has no such timer setting"; // the command line refuses it first
    return false;
}

void ReleaseTimerSetting()
{
    const LONG held = InterlockedExchange(&heldResolution, 0);
    if (held != 0) {
        auto set = OptionalFunction<SetTimerResolutionCall>(L"ntdll.dll", "NtSetTimerResolution");
        ULONG current = 0;
        if (set != nullptr) {
            set(static_cast<ULONG>(held), FALSE, &current);
        }
    }
}

std::int64_t UnixSeconds()
{
    // FILETIME counts 100 ns from 1601; msvcrt's time() has a 32-bit time_t
    // here, which ends in 2038.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t since1601 = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    constexpr std::uint64_t From1601To1970 = 116444736000000000ULL;
    return static_cast<std::int64_t>((since1601 - From1601To1970) / 10000000ULL);
}

std::int32_t CurrentCpu()
{
    // Windows 7 and later: the group and the number within it; Vista the
    // number alone, in its one group.
    struct ProcessorNumber {
        WORD group;
        BYTE number;
        BYTE reserved;
    };
    using CurrentProcessorExCall = void(WINAPI*)(ProcessorNumber*);
    using CurrentProcessorCall = DWORD(WINAPI*)();
    static const auto currentEx =
        OptionalFunction<CurrentProcessorExCall>(L"kernel32.dll", "GetCurrentProcessorNumberEx");
    static const auto current = OptionalFunction<CurrentProcessorCall>(L"kernel32.dll", "GetCurrentProcessorNumber");
    if (currentEx != nullptr) {
        ProcessorNumber now{};
        currentEx(&now);
        return static_cast<std::int32_t>(FirstCpuOfGroup(now.group) + now.number);
    }
    return current != nullptr ? static_cast<std::int32_t>(current()) : -1;
}

std::optional<CpuTimes> ReadCpuTimesOf(std::uint32_t)
{
    return std::nullopt; // GetSystemTimes is the system's alone
}

std::optional<ThreadWaits> ReadThreadWaits()
{
    // Windows counts no wait for a CPU of a thread.
    return std::nullopt;
}

// GetSystemTimes (XP SP1 and later): kernel time includes the idle time.

std::optional<CpuTimes> ReadCpuTimes()
{
    using SystemTimesCall = BOOL(WINAPI*)(FILETIME*, FILETIME*, FILETIME*);
    static const auto systemTimes = OptionalFunction<SystemTimesCall>(L"kernel32.dll", "GetSystemTimes");
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    if (systemTimes == nullptr || !systemTimes(&idle, &kernel, &user)) {
        return std::nullopt;
    }
    const auto value = [](const FILETIME& time) {
        return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    CpuTimes times;
    times.stealCounted = false; // Windows keeps no count of a hypervisor's steal
    times.total = value(kernel) + value(user);
    times.busy = times.total >= value(idle) ? times.total - value(idle) : 0;
    // The process's own, in the same 100 ns units; bound by name as
    // GetSystemTimes is, so that no version lacks an import.
    using ProcessTimesCall = BOOL(WINAPI*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);
    static const auto processTimes = OptionalFunction<ProcessTimesCall>(L"kernel32.dll", "GetProcessTimes");
    FILETIME created{};
    FILETIME exited{};
    FILETIME ownKernel{};
    FILETIME ownUser{};
    if (processTimes != nullptr && processTimes(GetCurrentProcess(), &created, &exited, &ownKernel, &ownUser)) {
        times.own = value(ownKernel) + value(ownUser);
    }
    return times;
}
