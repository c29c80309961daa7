// The sleep probe and the probe table.
#include "sleep_probe.h"

#include <array>

namespace {

constexpr std::array<SleepProbe, 3> ProbeTable{{
    {1, 1000, "测试1ms精度:", "  >1ms平均精度: "},
    {5, 200, "测试5ms精度:", "  >5ms平均精度: "},
    {50, 20, "测试50ms精度:", "  >50ms平均精度: "},
}};

} // namespace

std::span<const SleepProbe> SleepProbes()
{
    return ProbeTable;
}

std::int32_t ElapsedTicks(std::uint32_t start, std::uint32_t end)
{
    // Unsigned subtraction wraps by definition; the conversion to a signed
    // value is modular since C++20.
    return static_cast<std::int32_t>(end - start);
}

double AverageSleep(std::int32_t elapsed, std::int32_t count)
{
    return static_cast<double>(elapsed) / static_cast<double>(count);
}

double MeasureSleep(std::uint32_t request, std::int32_t count, const TimingCalls& timing)
{
    // Nothing but the loop and the sleeps between the two readings. The table
    // entry is read on every call: on Windows the first call replaces it with
    // the bound system function.
    // Counted down, so no count in the signed range can overflow the counter
    // (an inclusive loop up to INT32_MAX would never end).
    const std::uint32_t start = timing.GetTickCount();
    for (std::int32_t remaining = count; remaining > 0; --remaining) {
        timing.Sleep(request);
    }
    const std::uint32_t end = timing.GetTickCount();
    return AverageSleep(ElapsedTicks(start, end), count);
}
