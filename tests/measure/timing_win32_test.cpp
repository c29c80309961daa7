// The real Windows timing layer, bound from the system DLLs.
#include "sleep_probe.h"
#include "timing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Null both when the module is not loaded and when it lacks the function. GetModuleHandleW only
// looks a module up, so asking here never loads one.
void* Address(const wchar_t* dll, const char* function)
{
    HMODULE module = GetModuleHandleW(dll);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
}

TEST(WindowsTiming, BindsKernel32OnFirstUseAndThenCallsItDirectly)
{
    const TimingCalls& timing = SystemTiming();
    // Read before Sleep is first called through this table in the process, since that call
    // replaces the pointer. The table is held by reference, so the later check sees the new
    // pointer.
    void* const binder = reinterpret_cast<void*>(timing.Sleep);
    ASSERT_NE(binder, Address(L"kernel32.dll", "Sleep"));

    const std::uint32_t start = timing.GetTickCount();
    timing.Sleep(100);
    const std::int32_t elapsed = ElapsedTicks(start, timing.GetTickCount());

    EXPECT_EQ(reinterpret_cast<void*>(timing.Sleep), Address(L"kernel32.dll", "Sleep"));
    EXPECT_EQ(reinterpret_cast<void*>(timing.GetTickCount), Address(L"kernel32.dll", "GetTickCount"));
    // The request, give or take the tick counter's lag: Wine updates it from
    // another process, which falls behind on a loaded machine.
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 5000);
}

TEST(WindowsTiming, BindsWinmmFromTheSystemFolderOnFirstUse)
{
    const TimingCalls& timing = SystemTiming();
    // Has to precede the first period call, which loads the DLL for the whole process.
    EXPECT_EQ(GetModuleHandleW(L"winmm.dll"), nullptr) << "winmm.dll loaded before its first use";

    EXPECT_EQ(timing.timeBeginPeriod(1), TimerNoError);
    EXPECT_EQ(timing.timeEndPeriod(1), TimerNoError);

    HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    ASSERT_NE(winmm, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(timing.timeBeginPeriod), Address(L"winmm.dll", "timeBeginPeriod"));
    EXPECT_EQ(reinterpret_cast<void*>(timing.timeEndPeriod), Address(L"winmm.dll", "timeEndPeriod"));

    wchar_t system[MAX_PATH];
    wchar_t loaded[MAX_PATH];
    // Zero means failure and would leave the buffer unusable for the comparison below.
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_GT(GetModuleFileNameW(winmm, loaded, MAX_PATH), 0u);
    // Compares only as many characters of the loaded path as the system folder has, ignoring case,
    // so the file name after the folder plays no part.
    EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, loaded, lstrlenW(system), system, -1), CSTR_EQUAL);
}

TEST(WindowsTiming, MeasuresRealSleeps)
{
    const double average = MeasureSleep(5, 40); // 200 ms, so the tick's lag stays small
    EXPECT_GE(average, 3.5);
    EXPECT_LT(average, 100.0);
}

} // namespace
