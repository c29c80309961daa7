// Load threads on Windows: threads of CreateThread spinning on one flag
// (the shipped compiler's runtime has no std::thread).
#include "load.h"
#include "load_threads.h"

#include "system_error.h"

#include <windows.h>

#include <vector>

namespace {

volatile LONG spinning = 0;
std::vector<HANDLE> running;

DWORD WINAPI Spin(void*)
{
    while (InterlockedCompareExchange(&spinning, 1, 1) == 1) { }
    return 0;
}

} // namespace

bool StartLoadThreads(std::uint32_t threads, const std::vector<std::uint32_t>& cpus, std::string& why)
{
    InterlockedExchange(&spinning, 1);
    for (std::uint32_t index = 0; index < threads; ++index) {
        // Made suspended, so that it spins only where it is pinned.
        HANDLE thread = CreateThread(nullptr, 64 * 1024, Spin, nullptr, CREATE_SUSPENDED, nullptr);
        if (thread == nullptr) {
            const DWORD error = GetLastError();
            StopLoad();
            why = "cannot start load thread " + std::to_string(index + 1) + " of " + std::to_string(threads) + " (" +
                SystemErrorText(error) + ")";
            return false;
        }
        if (!cpus.empty()) {
            SetThreadAffinityMask(thread, DWORD_PTR{1} << cpus[index % cpus.size()]);
        }
        running.push_back(thread);
        ResumeThread(thread);
    }
    return true;
}

void StopLoad()
{
    InterlockedExchange(&spinning, 0);
    for (HANDLE thread : running) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    running.clear();
}
