// The Windows timing calls, each bound by name from its system DLL the first
// time it is called. Each table entry starts as a binder that replaces itself
// with the system function, so later calls go straight to Windows.
#include "timing_win32.h"
#include "timing.h"

#include "optional_function.h"
#include "system_error.h"

#include <windows.h>

#include <mmsystem.h>

#include <stdexcept>
#include <string>

// The table's std::uint32_t stands for DWORD (Sleep, GetTickCount) and for
// UINT and MMRESULT (timeBeginPeriod, timeEndPeriod): same width, same ABI.
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
static_assert(sizeof(UINT) == sizeof(std::uint32_t));
static_assert(sizeof(MMRESULT) == sizeof(std::uint32_t));

namespace {

using SleepCall = decltype(TimingCalls::Sleep);
using TickCall = decltype(TimingCalls::GetTickCount);
using PeriodCall = decltype(TimingCalls::timeBeginPeriod);

struct SystemLibrary {
    const char* name;
    HMODULE module;
    DWORD loadError;
};

[[noreturn]] void FailBinding(const SystemLibrary& library, const char* function, DWORD error)
{
    throw std::runtime_error(
        std::string(library.name) + ": " + function + " cannot be bound (" + SystemErrorText(error) + ")");
}

SystemLibrary& Kernel32()
{
    static SystemLibrary library{"kernel32.dll", GetModuleHandleW(L"kernel32.dll"), GetLastError()};
    return library;
}

SystemLibrary& Winmm()
{
    // From the system folder by full path, so a winmm.dll planted beside the
    // program is never the one loaded.
    static SystemLibrary library = [] {
        wchar_t path[MAX_PATH + 16];
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return SystemLibrary{"winmm.dll", nullptr, GetLastError()};
        }
        lstrcpyW(path + length, L"\\winmm.dll");
        HMODULE module = LoadLibraryW(path);
        return SystemLibrary{"winmm.dll", module, module ? 0 : GetLastError()};
    }();
    return library;
}

template <typename Function>
Function Bind(SystemLibrary& library, const char* function)
{
    if (library.module == nullptr) {
        FailBinding(library, function, library.loadError);
    }
    FARPROC address = GetProcAddress(library.module, function);
    if (address == nullptr) {
        FailBinding(library, function, GetLastError());
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

void TIMING_CALL BindSleep(std::uint32_t milliseconds);
std::uint32_t TIMING_CALL BindGetTickCount();
std::uint32_t TIMING_CALL BindTimeBeginPeriod(std::uint32_t period);
std::uint32_t TIMING_CALL BindTimeEndPeriod(std::uint32_t period);

TimingCalls windowsTiming{
    .Sleep = BindSleep,
    .GetTickCount = BindGetTickCount,
    .timeBeginPeriod = BindTimeBeginPeriod,
    .timeEndPeriod = BindTimeEndPeriod,
};

void TIMING_CALL BindSleep(std::uint32_t milliseconds)
{
    windowsTiming.Sleep = Bind<SleepCall>(Kernel32(), "Sleep");
    windowsTiming.Sleep(milliseconds);
}

std::uint32_t TIMING_CALL BindGetTickCount()
{
    windowsTiming.GetTickCount = Bind<TickCall>(Kernel32(), "GetTickCount");
    return windowsTiming.GetTickCount();
}

std::uint32_t TIMING_CALL BindTimeBeginPeriod(std::uint32_t period)
{
    KeepTimerResolutionWhenHidden();
    windowsTiming.timeBeginPeriod = Bind<PeriodCall>(Winmm(), "timeBeginPeriod");
    return windowsTiming.timeBeginPeriod(period);
}

std::uint32_t TIMING_CALL BindTimeEndPeriod(std::uint32_t period)
{
    windowsTiming.timeEndPeriod = Bind<PeriodCall>(Winmm(), "timeEndPeriod");
    return windowsTiming.timeEndPeriod(period);
}

} // namespace

// Windows 11 may ignore a process's timer resolution request while its window
// is minimised or covered, so a raised run would silently measure an unraised
// timer; the process opts out once, before its first request. Windows 8 and
// later have the call; Windows 10 refuses the flag, and either outcome is fine
// for the measurement.
TimerOptOut KeepTimerResolutionWhenHidden()
{
    static const TimerOptOut outcome = [] {
        struct PowerThrottlingState {
            ULONG Version;
            ULONG ControlMask;
            ULONG StateMask;
        };
        constexpr int ProcessPowerThrottling = 4; // PROCESS_INFORMATION_CLASS
        constexpr ULONG PowerThrottlingCurrentVersion = 1; // PROCESS_POWER_THROTTLING_CURRENT_VERSION
        constexpr ULONG IgnoreTimerResolution = 0x4; // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
        using SetProcessInformationCall = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);

        auto setProcessInformation =
            OptionalFunction<SetProcessInformationCall>(L"kernel32.dll", "SetProcessInformation");
        if (setProcessInformation == nullptr) {
            return TimerOptOut{false, false, 0};
        }
        // The flag in ControlMask with StateMask clear: always honour the request.
        PowerThrottlingState state{PowerThrottlingCurrentVersion, IgnoreTimerResolution, 0};
        const bool succeeded =
            setProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state) != FALSE;
        return TimerOptOut{true, succeeded, succeeded ? 0 : static_cast<std::uint32_t>(GetLastError())};
    }();
    return outcome;
}

const TimingCalls& SystemTiming()
{
    return windowsTiming;
}
