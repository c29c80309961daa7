// Load threads on Windows: threads of CreateThread spinning on one flag
// (the shipped compiler's runtime has no std::thread).
#include "load.h"

#include "system_error.h"

#include <windows.h>

#include <vector>

namespace {

// Shared by all load threads; 1 keeps them spinning, 0 ends them.
volatile LONG spinning = 0;
std::vector<HANDLE> running;

DWORD WINAPI Spin(void*)
{
    // Swapping 1 for 1 changes nothing, so this serves as an atomic read of the flag.
    while (InterlockedCompareExchange(&spinning, 1, 1) == 1) { }
    return 0;
}

} // namespace

bool StartLoad(std::uint32_t threads, std::optional<std::uint32_t> avoidCpu, std::string& where, std::string& why)
{
    std::vector<std::uint32_t> cpus;
    if (avoidCpu) {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        // The second bound keeps the shift below within the mask's width.
        for (std::uint32_t cpu = 0; cpu < system.dwNumberOfProcessors && cpu < 8 * sizeof(DWORD_PTR); ++cpu) {
            if (cpu != *avoidCpu) {
                cpus.push_back(cpu);
            }
        }
        // An empty list would otherwise mean unpinned threads further down.
        if (cpus.empty()) {
            why = "--load needs a CPU besides CPU " + std::to_string(*avoidCpu) + ", which measures";
            return false;
        }
    }
    // Comes before any thread is resumed, or Spin would find 0 and return.
    InterlockedExchange(&spinning, 1);
    for (std::uint32_t index = 0; index < threads; ++index) {
        // Made suspended, so that it spins only where it is pinned.
        HANDLE thread = CreateThread(nullptr, 64 * 1024, Spin, nullptr, CREATE_SUSPENDED, nullptr);
        if (thread == nullptr) {
            // Saved first, because the calls in StopLoad may overwrite the last error.
            const DWORD error = GetLastError();
            StopLoad();
            why = "cannot start load thread " + std::to_string(index + 1) + " of " + std::to_string(threads) + " (" +
                SystemErrorText(error) + ")";
            return false;
        }
        if (!cpus.empty()) {
            // Thread n takes entry n modulo the list's size, so the list is reused from its start
            // when threads outnumber CPUs.
            SetThreadAffinityMask(thread, DWORD_PTR{1} << cpus[index % cpus.size()]);
        }
        running.push_back(thread);
        ResumeThread(thread);
    }
    std::string list;
    // Joins neighbours into ranges: 0, 2, 3 becomes "0,2-3".
    for (std::size_t at = 0; at < cpus.size();) {
        std::size_t last = at;
        while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) {
            ++last;
        }
        list += (list.empty() ? "" : ",") + std::to_string(cpus[at]) +
            (last > at ? "-" + std::to_string(cpus[last]) : std::string());
        at = last + 1;
    }
    where = cpus.empty() ? "placed by the system" : "on CPUs " + list;
    return true;
}

void StopLoad()
{
    // Cleared before the waits, which have no time limit.
    InterlockedExchange(&spinning, 0);
    for (HANDLE thread : running) {
        WaitForSingleObject(thread, INFINITE);
        // The handle is needed for the wait, so it is closed only afterwards.
        CloseHandle(thread);
    }
    running.clear();
}
