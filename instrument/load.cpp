// The load's CPUs: every one this program may use but the measuring one.
#include "load.h"

#include "cpu_list.h"
#include "load_threads.h"
#include "scheduling.h"

#include <vector>

// Starts the load on the usable CPUs other than the one to avoid, or leaves placement to the
// system when none is given.
bool StartLoad(std::uint32_t threads, std::optional<std::uint32_t> avoidCpu, std::string& where, std::string& why)
{
    std::vector<std::uint32_t> cpus;
    if (avoidCpu) {
        for (const std::uint32_t cpu : UsableCpus()) {
            if (cpu != *avoidCpu) {
                cpus.push_back(cpu);
            }
        }
        // Must be refused here: StartLoadThreads takes an empty list to mean no pinning.
        if (cpus.empty()) {
            why = "--load needs a CPU besides CPU " + std::to_string(*avoidCpu) + ", which measures";
            return false;
        }
    }
    if (!StartLoadThreads(threads, cpus, why)) {
        return false;
    }
    where = cpus.empty() ? "placed by the system" : "on CPUs " + CpuListText(cpus);
    return true;
}
