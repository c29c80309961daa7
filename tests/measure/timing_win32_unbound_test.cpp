// The Windows timing layer where winmm.dll cannot be loaded (run with Wine's
// override winmm=d): the failure names the DLL and the function, every time.
#include "timing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

void ExpectBindingError(std::uint32_t(TIMING_CALL* const& call)(std::uint32_t), const char* function)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            call(1);
            ADD_FAILURE() << function << " did not fail";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("winmm.dll"), std::string::npos) << message;
            EXPECT_NE(message.find(function), std::string::npos) << message;
        }
    }
}

TEST(WindowsTimingWithoutWinmm, PeriodCallsFailNamingWhatCannotBeBound)
{
    ExpectBindingError(SystemTiming().timeBeginPeriod, "timeBeginPeriod");
    ExpectBindingError(SystemTiming().timeEndPeriod, "timeEndPeriod");
}

TEST(WindowsTimingWithoutWinmm, Kernel32CallsStillWork)
{
    const std::uint32_t start = SystemTiming().GetTickCount();
    SystemTiming().Sleep(100);
    // The request, give or take the lag of Wine's tick counter under load.
    EXPECT_GE(static_cast<std::int32_t>(SystemTiming().GetTickCount() - start), 50);
}

} // namespace
