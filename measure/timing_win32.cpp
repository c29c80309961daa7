// The Windows timing calls, each bound by name from its system DLL the first
// time it is called. Each table entry starts as a binder that replaces itself
// with the system function, so later calls go straight to Windows.
#include "timing.h"

#include <windows.h>

#include <stdexcept>
#include <string>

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
    throw std::runtime_error(std::string(library.name) + ": " + function +
                             " cannot be bound (system error " + std::to_string(error) + ")");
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

TimingCalls windowsTiming{BindSleep, BindGetTickCount, BindTimeBeginPeriod, BindTimeEndPeriod};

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
    windowsTiming.timeBeginPeriod = Bind<PeriodCall>(Winmm(), "timeBeginPeriod");
    return windowsTiming.timeBeginPeriod(period);
}

std::uint32_t TIMING_CALL BindTimeEndPeriod(std::uint32_t period)
{
    windowsTiming.timeEndPeriod = Bind<PeriodCall>(Winmm(), "timeEndPeriod");
    return windowsTiming.timeEndPeriod(period);
}

} // namespace

const TimingCalls& SystemTiming()
{
    return windowsTiming;
}
