// Pinned measuring threads on Windows: threads of CreateThread (the shipped
// compiler's runtime has no std::thread), made suspended, pinned by their
// affinity (in their processor group beyond 64 CPUs) and set to the
// creator's priority before any is resumed.
#include "cpu_threads.h"

#include "optional_function.h"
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
using GroupCountCall = WORD(WINAPI*)();
using GroupCpusCall = DWORD(WINAPI*)(WORD);

// A CPU numbered across the processor groups, in their order (each group's
// active CPUs one after another, as the system's own tools count them); on a
// system without groups (before Windows 7) the thread's affinity mask.
bool Pin(HANDLE thread, std::uint32_t cpu, std::string& why)
{
    SetLastError(ERROR_INVALID_PARAMETER); // a CPU beyond every group
    const auto setGroupAffinity =
        OptionalFunction<SetThreadGroupAffinityCall>(L"kernel32.dll", "SetThreadGroupAffinity");
    const auto groupCount = OptionalFunction<GroupCountCall>(L"kernel32.dll", "GetActiveProcessorGroupCount");
    const auto groupCpus = OptionalFunction<GroupCpusCall>(L"kernel32.dll", "GetActiveProcessorCount");
    if (setGroupAffinity != nullptr && groupCount != nullptr && groupCpus != nullptr) {
        std::uint32_t first = 0;
        for (WORD group = 0; group < groupCount(); ++group) {
            const DWORD count = groupCpus(group);
            if (cpu < first + count) {
                const GroupAffinity affinity{ULONG_PTR{1} << (cpu - first), group, {}};
                if (setGroupAffinity(thread, &affinity, nullptr)) {
                    return true;
                }
                break;
            }
            first += count;
        }
    } else if (cpu < 8 * sizeof(DWORD_PTR) && SetThreadAffinityMask(thread, DWORD_PTR{1} << cpu) != 0) {
        return true;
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
