// The load's CPUs: every one this program may use but the measuring ones.
#include "load.h"

#include "cpu_list.h"
#include "load_threads.h"

#include <algorithm>
#include <vector>

// Chooses the CPUs left to the load and starts its threads there. FreeCpus keeps the usable CPUs
// that do not measure, in their given order: with 1 measuring and 0 to 2 usable, 0 and 2 are left.
// NoCpuForLoad words the refusal when nothing is left, and StartLoad takes the list it is given
// and describes the placement.
std::vector<std::uint32_t> FreeCpus(std::span<const std::uint32_t> measuring, std::span<const std::uint32_t> usable)
{
    std::vector<std::uint32_t> free;
    for (const std::uint32_t cpu : usable) {
        if (std::find(measuring.begin(), measuring.end(), cpu) == measuring.end()) {
            free.push_back(cpu);
        }
    }
    return free;
}

std::optional<std::string> NoCpuForLoad(std::span<const std::uint32_t> measuring, std::span<const std::uint32_t> usable)
{
    // With no measuring CPU named, nothing is set aside and there is nothing to refuse.
    if (measuring.empty() || !FreeCpus(measuring, usable).empty()) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> listed(measuring.begin(), measuring.end());
    return "--load needs a CPU besides " + CpusText(listed) +
        (listed.size() == 1 ? ", which measures" : ", which measure");
}

bool StartLoad(std::uint32_t threads, std::span<const std::uint32_t> onCpus, std::string& where, std::string& why)
{
    const std::vector<std::uint32_t> cpus(onCpus.begin(), onCpus.end());
    if (!StartLoadThreads(threads, cpus, why)) {
        return false;
    }
    where = cpus.empty() ? "placed by the system" : "on " + CpusText(cpus);
    return true;
}
