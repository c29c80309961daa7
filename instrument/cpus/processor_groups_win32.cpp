// Processor groups, bound by name (Windows 7 and later).
#include "processor_groups_win32.h"

#include "optional_function.h"

#include <windows.h>

namespace {

using GroupCountCall = WORD(WINAPI*)();
using GroupCpusCall = DWORD(WINAPI*)(WORD);

// Entry points looked up at run time; either may be null, so test before calling.
struct Groups {
    GroupCountCall count;
    GroupCpusCall cpus;
};

// The lookup happens on the first call only; the static keeps it.
const Groups& Bound()
{
    static const Groups groups{OptionalFunction<GroupCountCall>(L"kernel32.dll", "GetActiveProcessorGroupCount"),
        OptionalFunction<GroupCpusCall>(L"kernel32.dll", "GetActiveProcessorCount")};
    return groups;
}

} // namespace

std::uint32_t FirstCpuOfGroup(std::uint16_t group)
{
    const Groups& groups = Bound();
    std::uint32_t first = 0;
    // With groups of 64 and 32 CPUs, group 1 starts at 64 and group 2 at 96.
    for (WORD earlier = 0; groups.cpus != nullptr && earlier < group; ++earlier) {
        first += groups.cpus(earlier);
    }
    return first;
}

bool GroupOfCpu(std::uint32_t cpu, std::uint16_t& group, std::uint8_t& number)
{
    const Groups& groups = Bound();
    if (groups.count == nullptr || groups.cpus == nullptr) {
        group = 0;
        number = static_cast<std::uint8_t>(cpu);
        // A lone group has no more CPUs than an affinity mask has bits.
        return cpu < 8 * sizeof(DWORD_PTR);
    }
    std::uint32_t first = 0;
    for (WORD candidate = 0; candidate < groups.count(); ++candidate) {
        const DWORD count = groups.cpus(candidate);
        // With groups of 64 and 32, CPU 70 fails 70 < 64, then passes 70 < 96 as group 1, number
        // 6.
        if (cpu < first + count) {
            group = candidate;
            number = static_cast<std::uint8_t>(cpu - first);
            return true;
        }
        first += count;
    }
    return false;
}
