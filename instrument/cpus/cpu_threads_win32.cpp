// Pinned measuring threads on Windows: threads of CreateThread (the shipped
// compiler's runtime has no std::thread), made suspended, pinned by their
// group affinity (beyond 64 CPUs a CPU of another group) and set to the
// creator's priority before any is resumed.
#include "cpu_threads.h"

#include "optional_function.h"
#include "processor_groups_win32.h"
#include "system_error.h"

#include <windows.h>

#include <vector>

namespace {

struct Start {
    const std::function<void(std::size_t)>* work;
    volatile LONG* go;
    std::size_t index;
};

DWORD WINAPI Measure(void* argument)
{
    const Start& start = *static_cast<Start*>(argument);
    if (InterlockedCompareExchange(start.go, 1, 1) == 1) {
        (*start.work)(start.index);
    }
    return 0;
}

// GROUP_AFFINITY of Windows 7, which the Windows 2000 headers lack.
struct GroupAffinity {
    ULONG_PTR mask;
    WORD group;
    WORD reserved[3];
};
using SetThreadGroupAffinityCall = BOOL(WINAPI*)(HANDLE, const GroupAffinity*, GroupAffinity*);

// A CPU numbered across the processor groups (processor_groups_win32.h); on
// a system without groups (before Windows 7) the thread's affinity mask.
bool Pin(HANDLE thread, std::uint32_t cpu, std::string& why)
{
    SetLastError(ERROR_INVALID_PARAMETER); // a CPU beyond every group
    const auto setGroupAffinity =
        OptionalFunction<SetThreadGroupAffinityCall>(L"kernel32.dll", "SetThreadGroupAffinity");
    std::uint16_t group = 0;
    std::uint8_t number = 0;
    if (GroupOfCpu(cpu, group, number)) {
        if (setGroupAffinity != nullptr) {
            const GroupAffinity affinity{ULONG_PTR{1} << number, group, {}};
            if (setGroupAffinity(thread, &affinity, nullptr)) {
                return true;
            }
        } else if (SetThreadAffinityMask(thread, DWORD_PTR{1} << number) != 0) {
            return true;
        }
    }
    why = "cannot pin a measuring thread to CPU " + std::to_string(cpu) + " (" + SystemErrorText(GetLastError()) + ")";
    return false;
}

CRITICAL_SECTION* Shared()
{
    static CRITICAL_SECTION shared;
    static LONG made = 0; // 0 not yet, 1 being made, 2 made
    if (InterlockedCompareExchange(&made, 1, 0) == 0) {
        InitializeCriticalSection(&shared);
        InterlockedExchange(&made, 2);
    }
    while (InterlockedCompareExchange(&made, 2, 2) != 2) {
        Sleep(0);
    }
    return &shared;
}

// Two manual-reset events, a step's and the next's, as Windows 2000 has no
// condition variable. A step's event is reset only as the next is released,
// which needs every thread to have passed it.
HANDLE* StepEvents()
{
    static HANDLE events[2];
    static LONG made = 0;
    if (InterlockedCompareExchange(&made, 1, 0) == 0) {
        events[0] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        events[1] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        InterlockedExchange(&made, 2);
    }
    while (InterlockedCompareExchange(&made, 2, 2) != 2) {
        Sleep(0);
    }
    return events;
}

} // namespace

bool RunOnCpus(std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string& why)
{
    volatile LONG go = 0;
    std::vector<Start> starts(cpus.size());
    std::vector<HANDLE> made;
    bool ready = true;
    const int priority = GetThreadPriority(GetCurrentThread());
    for (std::size_t index = 0; index < cpus.size() && ready; ++index) {
        starts[index] = Start{&work, &go, index};
        HANDLE thread = CreateThread(nullptr, 0, Measure, &starts[index], CREATE_SUSPENDED, nullptr);
        if (thread == nullptr) {
            why = "cannot start a measuring thread on CPU " + std::to_string(cpus[index]) + " (" +
                SystemErrorText(GetLastError()) + ")";
            ready = false;
            break;
        }
        made.push_back(thread);
        ready = Pin(thread, cpus[index], why);
        if (ready && priority != THREAD_PRIORITY_ERROR_RETURN) {
            SetThreadPriority(thread, priority);
        }
    }
    InterlockedExchange(&go, ready ? 1 : 0);
    for (HANDLE thread : made) {
        ResumeThread(thread);
    }
    for (HANDLE thread : made) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return ready;
}

void LockShared()
{
    EnterCriticalSection(Shared());
}

void UnlockShared()
{
    LeaveCriticalSection(Shared());
}

void BeginSteps()
{
    HANDLE* events = StepEvents();
    ResetEvent(events[0]);
    ResetEvent(events[1]);
}

void AwaitStep(std::uint64_t step)
{
    HANDLE event = StepEvents()[step % 2];
    LeaveCriticalSection(Shared());
    WaitForSingleObject(event, INFINITE);
    EnterCriticalSection(Shared());
}

void ReleaseStep(std::uint64_t step)
{
    HANDLE* events = StepEvents();
    ResetEvent(events[(step + 1) % 2]);
    SetEvent(events[step % 2]);
}
