// The Windows ways of sleeping: Sleep (the classic), a waitable timer with
// a relative due time (Windows 2000), and the high-resolution waitable
// timer of Windows 10 1803 and later, bound by name.
#include "mechanisms.h"

#include "optional_function.h"
#include "system_error.h"
#include "units.h"

#include <windows.h>

#include <stdexcept>

namespace {

std::string Present()
{
    return {};
}

void Nothing()
{
}

thread_local HANDLE timer = nullptr; // each measuring thread its own (--cpus)

constexpr DWORD HighResolutionFlag = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD TimerAllAccess = 0x001F0003; // TIMER_ALL_ACCESS
using CreateTimerExCall = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES*, const wchar_t*, DWORD, DWORD);

// Vista and later have the function; only Windows 10 1803 and later take
// the flag, and refuse it with ERROR_INVALID_PARAMETER before.
HANDLE CreateHighResolutionTimer(DWORD& error)
{
    auto create = OptionalFunction<CreateTimerExCall>(L"kernel32.dll", "CreateWaitableTimerExW");
    if (create == nullptr) {
        error = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    HANDLE made = create(nullptr, nullptr, HighResolutionFlag, TimerAllAccess);
    error = made == nullptr ? GetLastError() : 0;
    return made;
}

[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(std::string(what) + " failed (" + SystemErrorText(GetLastError()) + ")");
}

void OpenWaitableTimer()
{
    timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (timer == nullptr) {
        Fail("CreateWaitableTimerW");
    }
}

void OpenHighResolutionTimer()
{
    DWORD error = 0;
    timer = CreateHighResolutionTimer(error);
    if (timer == nullptr) {
        SetLastError(error);
        Fail("CreateWaitableTimerExW");
    }
}

void CloseTimer()
{
    if (timer != nullptr) {
        CloseHandle(timer);
        timer = nullptr;
    }
}

void WaitForTimer(std::int64_t requestNs, std::int64_t)
{
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(requestNs / 100); // relative, in 100 ns
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        Fail("SetWaitableTimer");
    }
    if (WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) {
        Fail("WaitForSingleObject");
    }
}

std::string HighResolutionMissing()
{
    DWORD error = 0;
    HANDLE probe = CreateHighResolutionTimer(error);
    if (probe == nullptr) {
        return "not available on this system (" +
            (error == ERROR_PROC_NOT_FOUND ? std::string("no CreateWaitableTimerExW before Windows Vista")
                                           : SystemErrorText(error)) +
            ")";
    }
    CloseHandle(probe);
    return {};
}

constexpr SleepMechanism Mechanisms[] = {
    {ClassicMechanism, "Sleep", "Sleep", Present, Nothing, Nothing, nullptr, NanosecondsPerMs, true},
    {"waitable", "CreateWaitableTimerW, relative due time", "the waitable timer", Present, OpenWaitableTimer,
        CloseTimer, WaitForTimer, 100, false, false, true},
    {"high-resolution", "CreateWaitableTimerExW with the high-resolution flag", "the high-resolution waitable timer",
        HighResolutionMissing, OpenHighResolutionTimer, CloseTimer, WaitForTimer, 100},
};

} // namespace

std::span<const SleepMechanism> PlatformMechanisms()
{
    return Mechanisms;
}
